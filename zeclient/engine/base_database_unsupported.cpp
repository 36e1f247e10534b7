// TttBaseDatabase: the operations the base database does not carry out. The client database
// overrides the ones the server does; the rest answer 0x3001, most of them after the box naming
// the operation.
#include <string>

#include "zeclient/engine/base_database.h"

namespace ze {

// Answers the BDE-style database operations that the base database does not carry out itself.
// Unsupported and UnsupportedQuiet put "TttBaseDatabase." before the operation name and hand it to
// NotSupported or NotSupportedQuiet, and each operation returns that result unchanged. Every
// virtual operation here ignores its arguments and goes through one of the two helpers, and
// FormFullName is the only one that takes the quiet path. OpenTable and OpenTableList also null
// the cursor they would have returned, while the other operations with an out parameter leave it
// as the caller set it.
TzeResult TttBaseDatabase::Unsupported(std::string_view operation) {
  return NotSupported("TttBaseDatabase." + std::string(operation));
}

// Builds the same prefixed name as Unsupported; the two helpers differ only in which list-item
// call receives it.
TzeResult TttBaseDatabase::UnsupportedQuiet(std::string_view operation) {
  return NotSupportedQuiet("TttBaseDatabase." + std::string(operation));
}

TzeResult TttBaseDatabase::AcqPersistTableLock(const char*, const char*) {
  return Unsupported("AcqPersistTableLock");
}
// The transaction handle is not written, so a caller must test the result before passing the
// handle to EndTran.
TzeResult TttBaseDatabase::BeginTran(uint32_t, void*&) { return Unsupported("BeginTran"); }
TzeResult TttBaseDatabase::CopyTable(bool, const char*, const char*, const char*) {
  return Unsupported("CopyTable");
}
TzeResult TttBaseDatabase::CreateInMemTable(const char*, uint16_t, const uint8_t*,
                                            TttBaseTable*&) {
  return Unsupported("CreateInMemTable");
}
TzeResult TttBaseDatabase::CreateTable(bool, const CRTblDesc&) {
  return Unsupported("CreateTable");
}
TzeResult TttBaseDatabase::CreateTempTable(const CRTblDesc&, TttBaseTable*&) {
  return Unsupported("CreateTempTable");
}
TzeResult TttBaseDatabase::DeleteTable(const char*, const char*) {
  return Unsupported("DeleteTable");
}
TzeResult TttBaseDatabase::DoRestructure(uint16_t, const CRTblDesc&, const char*, const char*,
                                         const char*, bool) {
  return Unsupported("DoRestructure");
}
TzeResult TttBaseDatabase::EndTran(void*, uint32_t) { return Unsupported("EndTran"); }
// The one operation here that answers through UnsupportedQuiet, so the caller gets the
// not-supported result without the named box that the other operations raise.
TzeResult TttBaseDatabase::FormFullName(const char*, const char*, char*) {
  return UnsupportedQuiet("FormFullName");
}
TzeResult TttBaseDatabase::OpenFamilyList(const char*, const char*, TttBaseTable*&) {
  return Unsupported("OpenFamilyList");
}
TzeResult TttBaseDatabase::OpenFieldList(const char*, const char*, bool, TttBaseTable*&) {
  return Unsupported("OpenFieldList");
}
TzeResult TttBaseDatabase::OpenFunctionList(uint32_t, TttBaseTable*&) {
  return Unsupported("OpenFunctionList");
}
TzeResult TttBaseDatabase::OpenFunctionArgList(const char*, uint16_t, TttBaseTable*&) {
  return Unsupported("OpenFunctionArgList");
}
TzeResult TttBaseDatabase::OpenIndexList(const char*, const char*, TttBaseTable*&) {
  return Unsupported("OpenIndexList");
}
TzeResult TttBaseDatabase::OpenRintList(const char*, const char*, TttBaseTable*&) {
  return Unsupported("OpenRintList");
}
TzeResult TttBaseDatabase::OpenSecurityList(const char*, const char*, TttBaseTable*&) {
  return Unsupported("OpenSecurityList");
}
TzeResult TttBaseDatabase::OpenSPList(bool, bool, const char*, TttBaseTable*&) {
  return Unsupported("OpenSPList");
}
TzeResult TttBaseDatabase::OpenSPParamList(const char*, bool, uint16_t, TttBaseTable*&) {
  return Unsupported("OpenSPParamList");
}
TzeResult TttBaseDatabase::OpenTable(const char*, const char*, const char*, const char*, uint16_t,
                                     uint32_t, uint32_t, uint32_t, bool, const uint8_t*,
                                     TttBaseTable*& cursor) {
  // Cleared before answering, so a caller that tests the cursor rather than the result sees no
  // table; OpenTableList does the same, but the other list openers leave the caller's variable as
  // it was.
  cursor = nullptr;
  return Unsupported("OpenTable");
}
TzeResult TttBaseDatabase::OpenTableList(bool, bool, const char*, TttBaseTable*& cursor) {
  cursor = nullptr;
  return Unsupported("OpenTableList");
}
TzeResult TttBaseDatabase::OpenVchkList(const char*, const char*, TttBaseTable*&) {
  return Unsupported("OpenVchkList");
}
TzeResult TttBaseDatabase::PackTable(TttBaseTable*, const char*, const char*, bool) {
  return Unsupported("PackTable");
}
// QAlloc, QPrepareExt and QPrepareProc leave the statement handle untouched, just as QExecDirect
// and QExecProcDirect leave their cursor.
TzeResult TttBaseDatabase::QAlloc(uint32_t, uintptr_t&) { return Unsupported("QAlloc"); }
TzeResult TttBaseDatabase::QExecDirect(uint32_t, const char*, TttBaseTable*&) {
  return Unsupported("QExecDirect");
}
TzeResult TttBaseDatabase::QExecProcDirect(const char*, uint16_t, const uint8_t*, const uint8_t*,
                                           TttBaseTable*&) {
  return Unsupported("QExecProcDirect");
}
TzeResult TttBaseDatabase::QPrepareExt(uint32_t, const char*, uint16_t, uintptr_t&) {
  return Unsupported("QPrepareExt");
}
TzeResult TttBaseDatabase::QPrepareProc(const char*, uint16_t, const uint8_t*, const uint8_t*,
                                        uintptr_t&) {
  return Unsupported("QPrepareProc");
}
TzeResult TttBaseDatabase::RegenIndex(TttBaseTable*, const char*, const char*, const char*,
                                      const char*, uint16_t) {
  return Unsupported("RegenIndex");
}
TzeResult TttBaseDatabase::RelPersistTableLock(const char*, const char*) {
  return Unsupported("RelPersistTableLock");
}
TzeResult TttBaseDatabase::RenameTable(const char*, const char*, const char*) {
  return Unsupported("RenameTable");
}
TzeResult TttBaseDatabase::SortTable(const char*, const char*, TttBaseTable*, const char*,
                                     TttBaseTable*&) {
  return Unsupported("SortTable");
}

}  // namespace ze
