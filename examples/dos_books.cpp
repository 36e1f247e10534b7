/*
 * Holds the sample MS-DOS books as data: each TBookTable gives a path below the drive root, a
 * column layout and rows of UTF-8 text cells, with kDeleted marking a row to be deleted after it
 * is written. Column layouts are given as name, dBASE type letter, width and optional decimals.
 * The shared layouts come from helper functions that return a fresh vector for each table that
 * uses them. Cells follow their layout's column order, and a row may stop early: the writer fills
 * only the cells given, leaving the remaining fields blank. The writer checks every cell against
 * its column before writing, so a value wider than its column fails the whole table with
 * std::invalid_argument.
 */
#include "examples/dos_books.h"

namespace examples {
namespace {

// The layouts that each company's tables share.
std::vector<TColumn> CostCentreColumns() { return {{"CODCUS", 'N', 3}, {"NOMCUS", 'C', 30}}; }

// Fourteen columns, and each chart row supplies all fourteen cells in this order. DEPRE is numeric
// with two decimals, so its cell is parsed as a decimal number, and the digits, sign and point
// must fit six places: "20.00" takes five.
std::vector<TColumn> ChartColumns() {
  return {{"CODORD", 'C', 10}, {"NOME1", 'C', 10}, {"NOME2", 'C', 30}, {"NOME3", 'C', 30},
          {"NOME4", 'C', 30},  {"NOME5", 'C', 30}, {"GR", 'C', 1},     {"CODSEQ", 'C', 5},
          {"GRP", 'C', 2},     {"GRPORD", 'C', 4}, {"DEVCR", 'C', 1},  {"CORRE", 'C', 1},
          {"DEPRE", 'N', 6, 2}, {"VICCUS", 'C', 1}};
}

// SDANT is 15 wide with two decimals, so the sign counts toward the width: "-12480.90" takes 9 of
// the 15 places. CODCUS has no decimals and is parsed as a whole number.
std::vector<TColumn> BalanceColumns() {
  return {{"CODSEQ", 'C', 5}, {"CODCUS", 'N', 3}, {"SDANT", 'N', 15, 2}};
}

// CODSEQ values name chart rows by their own CODSEQ (for example "00010" is "Máquinas e
// Equipamentos C" in CGPL001). CODCUS names a cost centre by its number. DESCRICAO's 40-place
// limit is measured on the text after conversion from UTF-8, not on its UTF-8 bytes.
std::vector<TColumn> AssetColumns() {
  return {{"CODBEM", 'C', 6},     {"CODSEQ", 'C', 5},      {"CODCUS", 'N', 3},
          {"DESCRICAO", 'C', 40}, {"REFERENCIA", 'C', 10}, {"SDANT", 'N', 15, 2}};
}

// Customers and suppliers: CODFO is the MS-DOS code; MICRO S marks a small business.
std::vector<TColumn> PersonColumns() {
  return {{"CODFO", 'N', 5}, {"NOMEF", 'C', 40}, {"NICGC", 'C', 18},
          {"NIEST", 'C', 15}, {"SIGLA", 'C', 2}, {"MICRO", 'C', 1}};
}

}  // namespace

// Every call returns the same vector, built on the first call and never destroyed. Cells are
// stored as text whatever their column type; the writer turns each into a number, date, logical or
// OEM text when it fills the field.
const std::vector<TBookTable>& DosBooks() {
  // Paths use forward slashes and are resolved below the drive root by the writer, which creates
  // each table's parent directories itself, so the order of the entries does not matter for
  // directories. Entries with a memo column ('M', as OBS in CGEM) also get a memo file. Memo cells
  // are not measured against their width, so the long note of company 001 fits.
  static const auto* books = new std::vector<TBookTable>{
      // ==== Accounting (CONTABIL) ====
      {"CONTABIL/MENSAL/CGEM.DBF",
       {{"CODEM", 'C', 3}, {"NOMEE", 'C', 40}, {"E3", 'C', 1}, {"ENDER", 'C', 40},
        {"COMPL", 'C', 20}, {"BAIRR", 'C', 20}, {"ESTAD", 'C', 2}, {"IESTA", 'C', 15},
        {"INCGC", 'C', 18}, {"NUCEP", 'C', 9}, {"DATEX", 'C', 4}, {"OBS", 'M', 10}},
       {
           {{"001", "Padaria Pão Quente Ltda", "N", "Rua São Bento, 120", "Loja 2", "Centro",
             "SP", "110.042.490.114", "12.345.678/0001-95", "01010-000", "0197",
             "Cliente desde março de 1991. Balanço anual em dezembro; a folha de pagamento é "
             "feita fora do escritório."}},
           {{"002", "Açougue Irmãos Gonçalves Ltda", "S", "Av. Brig. Luís Antônio, 2500", "",
             "Bela Vista", "SP", "111.223.334.115", "23.456.789/0001-10", "01318-002", "0398"}},
           {{"003", "Livraria Esperança Ltda", "N", "Rua Augusta, 901", "", "Consolação", "SP",
             "112.998.776.110", "34.998.112/0001-07", "01305-100", "0595",
             "Encerrou as atividades em 1998."},
            kDeleted},
       }},

      // Cost centres: the code is a number; the conversion writes it in three digits and adds
      // the default centre 000.
      {"CONTABIL/MENSAL/EMP001/CGCC001.DBF",
       CostCentreColumns(),
       {
           {{"1", "Administração"}},
           {{"2", "Produção"}},
           {{"3", "Vendas e Expedição"}},
       }},

      // Chart of accounts, five levels (GR). An account's order code CODORD sorts it under its
      // parent; level-5 accounts share their parent's code and are told apart by name (NOME5).
      // The rows are not in order: the conversion sorts them. A level-5 name ending in " C" with
      // a depreciation rate (DEPRE) marks a depreciable asset.
      {"CONTABIL/MENSAL/EMP001/CGPL001.DBF",
       ChartColumns(),
       {
           // CODORD  NOME1       NOME2                 NOME3           NOME4
           //         NOME5                             GR   CODSEQ   GRP  GRPORD DC  CO DEPRE  VC
           {{"1", "ATIVO", "", "", "", "", "1", "00001", "01", "0001", "D", "N", "0.00", "N"}},
           {{"3", "RECEITAS", "", "", "", "", "1", "00018", "03", "0001", "C", "N", "0.00", "N"}},
           {{"31", "", "RECEITA BRUTA", "", "", "", "2", "00019", "03", "0002", "C", "N", "0.00",
             "N"}},
           {{"311", "", "", "VENDAS", "", "", "3", "00020", "03", "0003", "C", "N", "0.00",
             "N"}},
           {{"3111", "", "", "", "VENDAS DE PRODUTOS", "", "4", "00021", "03", "0004", "C", "N",
             "0.00", "N"}},
           {{"3111", "", "", "", "", "Vendas à Vista", "5", "00022", "03", "0005", "C", "N",
             "0.00", "S"}},
           {{"11", "", "ATIVO CIRCULANTE", "", "", "", "2", "00002", "01", "0002", "D", "N",
             "0.00", "N"}},
           {{"111", "", "", "DISPONÍVEL", "", "", "3", "00003", "01", "0003", "D", "N", "0.00",
             "N"}},
           {{"1111", "", "", "", "CAIXA E BANCOS", "", "4", "00004", "01", "0004", "D", "N",
             "0.00", "N"}},
           {{"1111", "", "", "", "", "Caixa Geral", "5", "00005", "01", "0005", "D", "N", "0.00",
             "N"}},
           {{"1111", "", "", "", "", "Banco do Brasil S.A.", "5", "00006", "01", "0006", "D", "N",
             "0.00", "N"}},
           {{"12", "", "ATIVO PERMANENTE", "", "", "", "2", "00007", "01", "0007", "D", "N",
             "0.00", "N"}},
           {{"121", "", "", "IMOBILIZADO", "", "", "3", "00008", "01", "0008", "D", "S", "0.00",
             "N"}},
           {{"1211", "", "", "", "BENS EM OPERAÇÃO", "", "4", "00009", "01", "0009", "D", "S",
             "0.00", "N"}},
           {{"1211", "", "", "", "", "Máquinas e Equipamentos C", "5", "00010", "01", "0010",
             "D", "S", "10.00", "S"}},
           {{"1211", "", "", "", "", "Veículos C", "5", "00011", "01", "0011", "D", "S", "20.00",
             "S"}},
           {{"2", "PASSIVO", "", "", "", "", "1", "00012", "02", "0001", "C", "N", "0.00", "N"}},
           {{"21", "", "PASSIVO CIRCULANTE", "", "", "", "2", "00013", "02", "0002", "C", "N",
             "0.00", "N"}},
           {{"211", "", "", "FORNECEDORES", "", "", "3", "00014", "02", "0003", "C", "N", "0.00",
             "N"}},
           {{"2111", "", "", "", "FORNECEDORES NACIONAIS", "", "4", "00015", "02", "0004", "C",
             "N", "0.00", "N"}},
           {{"2111", "", "", "", "", "Moinho São Jorge S.A.", "5", "00016", "02", "0005", "C",
             "N", "0.00", "N"}},
       }},

      // Balances brought forward, per account (CODSEQ) and cost centre.
      {"CONTABIL/MENSAL/EMP001/CGVL001.DBF",
       BalanceColumns(),
       {
           {{"00005", "1", "1250.00"}},
           {{"00006", "1", "48730.15"}},
           {{"00010", "2", "95800.00"}},
           {{"00011", "3", "42500.00"}},
           {{"00016", "2", "-12480.90"}},
       }},

      // Fixed assets. The conversion numbers them afresh (CODBEM, REFERENCIA); the sold one is
      // deleted and stays behind.
      {"CONTABIL/MENSAL/EMP001/CGIM001.DBF",
       AssetColumns(),
       {
           {{"1", "00010", "2", "Forno turbo a gás, 10 esteiras", "NF 4410", "18500.00"}},
           {{"2", "00010", "2", "Cilindro laminador", "NF 3120", "3200.00"}, kDeleted},
           {{"3", "00010", "2", "Masseira espiral 25 kg", "NF 10233", "9800.00"}},
           {{"4", "00011", "3", "Caminhão baú 3/4", "NF 887", "42500.00"}},
       }},

      {"CONTABIL/MENSAL/EMP002/CGCC002.DBF",
       CostCentreColumns(),
       {
           {{"1", "Balcão"}},
           {{"2", "Câmara Fria"}},
       }},
      {"CONTABIL/MENSAL/EMP002/CGPL002.DBF",
       ChartColumns(),
       {
           {{"1", "ATIVO", "", "", "", "", "1", "00001", "01", "0001", "D", "N", "0.00", "N"}},
           {{"11", "", "ATIVO CIRCULANTE", "", "", "", "2", "00002", "01", "0002", "D", "N",
             "0.00", "N"}},
           {{"111", "", "", "DISPONÍVEL", "", "", "3", "00003", "01", "0003", "D", "N", "0.00",
             "N"}},
           {{"1111", "", "", "", "CAIXA E BANCOS", "", "4", "00004", "01", "0004", "D", "N",
             "0.00", "N"}},
           {{"1111", "", "", "", "", "Caixa", "5", "00005", "01", "0005", "D", "N", "0.00", "S"}},
           {{"2", "PASSIVO", "", "", "", "", "1", "00006", "02", "0001", "C", "N", "0.00", "N"}},
           {{"21", "", "PASSIVO CIRCULANTE", "", "", "", "2", "00007", "02", "0002", "C", "N",
             "0.00", "N"}},
           {{"211", "", "", "FORNECEDORES", "", "", "3", "00008", "02", "0003", "C", "N", "0.00",
             "N"}},
           {{"2111", "", "", "", "FORNECEDORES NACIONAIS", "", "4", "00009", "02", "0004", "C",
             "N", "0.00", "N"}},
           {{"2111", "", "", "", "", "Frigorífico Boi Bravo S.A.", "5", "00010", "02", "0005",
             "C", "N", "0.00", "N"}},
       }},
      {"CONTABIL/MENSAL/EMP002/CGVL002.DBF",
       BalanceColumns(),
       {
           {{"00005", "1", "3870.40"}},
           {{"00010", "2", "-8215.00"}},
       }},
      {"CONTABIL/MENSAL/EMP002/CGIM002.DBF",
       AssetColumns(),
       {
           {{"1", "00005", "2", "Câmara frigorífica 12 m³", "NF 5120", "27300.00"}},
           {{"2", "00005", "1", "Balança eletrônica", "NF 5188", "1450.00"}},
       }},

      // ==== Fiscal books (LFISCAL) ====
      // LUCRO: tax regime letter; PROCE: head office (MATRIZ) or branch; DATEX: month and year
      // the company came to the office.
      {"LFISCAL/MENSAL/LFEM.DBF",
       {{"CODEM", 'C', 3}, {"NOMEE", 'C', 40}, {"LUCRO", 'C', 1}, {"PROCE", 'C', 6},
        {"ENDER", 'C', 40}, {"BAIRR", 'C', 20}, {"INFAZ", 'C', 4}, {"ESTAD", 'C', 2},
        {"IESTA", 'C', 15}, {"ESPERA3", 'C', 6}, {"INCGC", 'C', 18}, {"NUCEP", 'C', 9},
        {"DATEX", 'C', 4}, {"JUNTA", 'C', 12}, {"SDCRI", 'N', 12, 2}, {"SDCRI2", 'N', 12, 2}},
       {
           {{"001", "Padaria Pão Quente Ltda", "P", "MATRIZ", "Rua São Bento, 120", "Centro",
             "0011", "SP", "110.042.490.114", "120", "12.345.678/0001-95", "01010-000", "0696",
             "35212345678", "1250.40", "0.00"}},
           {{"002", "Açougue Irmãos Gonçalves Ltda", "M", "FILIAL",
             "Av. Brig. Luís Antônio, 2500", "Bela Vista", "0012", "SP", "111.223.334.115",
             "2500", "23.456.789/0001-10", "01318-002", "1198", "35298765432", "312.75",
             "48.10"}},
       }},
      {"LFISCAL/MENSAL/PAREMPLF.DBF",
       {{"CGAINSC", 'C', 12}, {"CGAORDE", 'C', 6}, {"CGADIGI", 'C', 2}, {"CODATIV", 'C', 8},
        {"CODAEST", 'C', 8}, {"TAB_20", 'C', 4}, {"COD_21", 'C', 4}, {"ITEM_22", 'C', 4},
        {"ALIQ_23", 'N', 6, 2}, {"EMP_24", 'C', 4}, {"ESP_3", 'C', 1}},
       {
           {{"1234567", "0042", "7", "1091-1", "1091101", "01", "101", "3", "18.00", "001",
             "S"}},
       }},
      {"LFISCAL/MENSAL/EMP001/LFCL001.DBF",
       PersonColumns(),
       {
           {{"7", "Supermercado Boa Esperança Ltda", "34.567.890/0001-21", "112.334.556.117",
             "SP", "N"}},
           {{"12", "Lanchonete do Zé", "45.678.901/0001-32", "ISENTO", "SP", "S"}},
           {{"3", "Confeitaria Doce Ilusão", "56.789.012/0001-43", "0624456670018", "MG",
             "S"}},
       }},
      {"LFISCAL/MENSAL/EMP001/LFFO001.DBF",
       PersonColumns(),
       {
           {{"7", "Moinho São Jorge S.A.", "67.890.123/0001-54", "113.556.778.119", "SP", "N"}},
           {{"15", "Laticínios Serra Azul Ltda", "78.901.234/0001-65", "0627789900027", "MG",
             "S"}},
           {{"22", "Distribuidora de Açúcar União", "89.012.345/0001-76", "114.667.889.110",
             "SP", "N"}},
       }},
      {"LFISCAL/MENSAL/EMP002/LFCL002.DBF",
       PersonColumns(),
       {
           {{"1", "Churrascaria Gaúcha Ltda", "90.123.456/0001-87", "115.778.990.111", "SP",
             "N"}},
           {{"2", "Restaurante Sabor Caseiro", "01.234.567/0001-98", "ISENTO", "SP", "S"}},
       }},
      {"LFISCAL/MENSAL/EMP002/LFFO002.DBF",
       PersonColumns(),
       {
           {{"4", "Frigorífico Boi Bravo S.A.", "12.987.654/0001-09", "116.889.001.112", "SP",
             "N"}},
       }},
  };
  return *books;
}

// WriteDosBooks creates these after writing the tables. Without this list EMP003 would not exist,
// because no table lies in it.
const std::vector<std::string_view>& DosEmptyDirectories() {
  // Also built once and never destroyed, so the string_views it holds point at literals that live
  // for the whole program.
  static const auto* directories = new std::vector<std::string_view>{
      "CONTABIL/MENSAL/EMP003",
  };
  return *directories;
}

}  // namespace examples
