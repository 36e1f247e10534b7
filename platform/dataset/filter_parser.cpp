// The parser of filter texts; it builds its tree with TFilterExpr.
#include <cctype>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/filter_expr.h"
#include "platform/dataset/value_compare.h"
#include "platform/dataset/value_text.h"
#include "platform/kernel/text.h"

namespace db {
namespace {

// tkEnd also marks the default Token, which Next leaves in place when only whitespace remains, so
// an empty or fully read text ends with a tkEnd token.
enum TokenKind { tkEnd, tkName, tkString, tkNumber, tkSymbol };

// text holds the content without its quotes or brackets, with doubled quotes already collapsed;
// position is the 1-based offset that every error message reports.
struct Token {
  TokenKind kind = tkEnd;
  std::string text;
  size_t position = 0;  // 1-based
};

// Parentheses and NOTs nest by recursion: a bound keeps a hostile text from using up the stack, and
// lies far beyond what anyone writes by hand.
constexpr int kMaxNesting = 100;

// Bytes at or above 0x80 count as name characters, so non-ASCII names read as identifiers byte by
// byte; Next tests for digits first, so an unquoted name never starts with a digit.
bool IsNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

// Recursive descent over Or, And, Not, Predicate and Operand, with one token of lookahead in
// token_: each Parse method starts on its first token and returns with token_ on the first token
// it did not take. Every node is created in expr_, which owns it.
class Parser {
 public:
  // Reading the first token here means a bad first token, such as an unterminated string, throws
  // from the constructor; text_ is a reference, so the string must outlive the parser.
  Parser(TFilterExpr& expr, const std::string& text) : expr_(expr), text_(text) { Next(); }

  // Whitespace-only text is refused before any parsing; a token left over after the top-level OR,
  // such as the second "1" in "ID = 1 1", is reported as "end of expression expected".
  TExprNode* ParseAll() {
    if (token_.kind == tkEnd) throw EFilterExprError(msg::kExprEmpty);
    TExprNode* root = ParseOr();
    if (token_.kind != tkEnd) Expected("end of expression");
    return root;
  }

 private:
  // Holds either a field (field and fieldNode) or a constant (value); isString marks a quoted
  // constant, the only kind that can compare partially.
  struct Operand {
    TExprNode* fieldNode = nullptr;  // a field
    TField* field = nullptr;
    Variant value;  // a constant (Null for NULL)
    bool isString = false;
    size_t position = 0;
  };

  // For "ID = " the end token sits at position 6: the trailing space is skipped, pos_ becomes 5,
  // and the position is pos_ + 1.
  [[noreturn]] void Expected(const char* what) {
    std::string found = token_.kind == tkEnd ? "end of expression" : "'" + token_.text + "'";
    throw EFilterExprError(FormatText(
        msg::kExprSyntax, {what, found, IntToText(static_cast<int64_t>(token_.position))}));
  }

  // One level deeper for the life of the scope; refused past the bound.
  class Nested {
   public:
    // The depth is raised before the check, so the 101st level throws; the reported position is
    // that of the "(" or NOT that opens it, because Next has not yet run.
    explicit Nested(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > kMaxNesting)
        throw EFilterExprError(
            FormatText(msg::kExprTooDeep, {IntToText(kMaxNesting),
                                           IntToText(static_cast<int64_t>(parser_.token_.position))}));
    }
    ~Nested() { --parser_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  // Keywords match without regard to case through rtl::CompareText, and bracketed names are tkName
  // too, so callers that must tell them apart check quotedName_.
  bool IsKeyword(const char* word) const {
    return token_.kind == tkName && rtl::CompareText(token_.text, word) == 0;
  }
  bool IsSymbol(const char* symbol) const {
    return token_.kind == tkSymbol && token_.text == symbol;
  }

  // Tries quoted string, quoted name, number, bare name and symbol, in that order; quotedName_ is
  // reset for each token, so it only describes the current one.
  void Next() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    token_ = Token{};
    token_.position = pos_ + 1;
    quotedName_ = false;
    if (pos_ >= text_.size()) return;
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    // Inside a string '' stands for one quote ('O''Neil' gives O'Neil); reaching the end of the
    // text throws with the opening quote's position.
    if (c == '\'') {
      token_.kind = tkString;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size())
          throw EFilterExprError(FormatText(msg::kExprUnterminatedString,
                                            {IntToText(static_cast<int64_t>(token_.position))}));
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            token_.text.push_back('\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        token_.text.push_back(text_[pos_++]);
      }
      return;
    }
    // Takes everything up to the first matching closer with no escaping, so such a name cannot
    // contain its closing character; an unclosed "[NAME = 1" reports position 1.
    if (c == '[' || c == '"') {
      char close = c == '[' ? ']' : '"';
      size_t end = text_.find(close, pos_ + 1);
      if (end == std::string::npos)
        throw EFilterExprError(FormatText(msg::kExprUnterminatedName,
                                          {IntToText(static_cast<int64_t>(token_.position))}));
      token_.kind = tkName;
      token_.text = text_.substr(pos_ + 1, end - pos_ - 1);
      quotedName_ = true;
      pos_ = end + 1;
      return;
    }
    // Collects digits and dots without counting the dots, then an optional exponent; ParseOperand
    // validates the result. A sign is never part of the token.
    if (std::isdigit(c) || (c == '.' && pos_ + 1 < text_.size() &&
                            std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      token_.kind = tkNumber;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        token_.text.push_back(text_[pos_++]);
      if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        token_.text.push_back(text_[pos_++]);
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
          token_.text.push_back(text_[pos_++]);
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
          token_.text.push_back(text_[pos_++]);
      }
      return;
    }
    if (IsNameChar(c)) {
      token_.kind = tkName;
      while (pos_ < text_.size() && IsNameChar(static_cast<unsigned char>(text_[pos_])))
        token_.text.push_back(text_[pos_++]);
      return;
    }
    // Two-character symbols come before their one-character prefixes, so "<=" is not read as "<"
    // followed by "=".
    static const char* const kSymbols[] = {"<>", "<=", ">=", "=", "<", ">", "(", ")", "-"};
    for (const char* symbol : kSymbols) {
      size_t n = std::char_traits<char>::length(symbol);
      if (text_.compare(pos_, n, symbol) == 0) {
        token_.kind = tkSymbol;
        token_.text = symbol;
        pos_ += n;
        return;
      }
    }
    // Any other character, such as "?", throws with that character and its position.
    throw EFilterExprError(FormatText(
        msg::kExprInvalidChar,
        {std::string(1, static_cast<char>(c)), IntToText(static_cast<int64_t>(token_.position))}));
  }

  // The loop is left-associative, so "a or b or c" gives ((a OR b) OR c). It adds no nesting
  // level, so long flat chains are bounded only by the encoded size that GetFilterData checks.
  TExprNode* ParseOr() {
    TExprNode* left = ParseAnd();
    while (IsKeyword("or")) {
      Next();
      left = expr_.NewNode(enOperator, coOR, Variant(), left, ParseAnd());
    }
    return left;
  }

  TExprNode* ParseAnd() {
    TExprNode* left = ParseNot();
    while (IsKeyword("and")) {
      Next();
      left = expr_.NewNode(enOperator, coAND, Variant(), left, ParseNot());
    }
    return left;
  }

  // A bracketed [not] is a field name, not the keyword. Each NOT costs one level; in "not (" pairs
  // the 51st NOT reaches level 101, at position (51 - 1) * 5 + 1 = 251.
  TExprNode* ParseNot() {
    if (IsKeyword("not") && !quotedName_) {
      Nested nested(*this);
      Next();
      return expr_.NewNode(enOperator, coNOT, Variant(), ParseNot(), nullptr);
    }
    return ParsePredicate();
  }

  TExprNode* ParsePredicate() {
    if (IsSymbol("(")) {
      Nested nested(*this);
      Next();
      TExprNode* inner = ParseOr();
      if (!IsSymbol(")")) Expected("')'");
      Next();
      return inner;
    }
    Operand left = ParseOperand();
    // The field check comes after IS [NOT] NULL has been read, so "1 IS NULL" fails with "needs a
    // field". The Null constant makes NewCompareNode build a blank test.
    if (IsKeyword("is")) {
      Next();
      bool negate = false;
      if (IsKeyword("not")) {
        negate = true;
        Next();
      }
      if (!IsKeyword("null")) Expected("NULL");
      Next();
      if (left.field == nullptr) throw EFilterExprError(msg::kExprNoField);
      return expr_.NewCompareNode(*left.field, negate ? coNE : coEQ, Variant::Null());
    }
    TCANOperator op = coNOTDEFINED;
    if (token_.kind == tkSymbol) {
      if (token_.text == "=")
        op = coEQ;
      else if (token_.text == "<>")
        op = coNE;
      else if (token_.text == "<")
        op = coLT;
      else if (token_.text == ">")
        op = coGT;
      else if (token_.text == "<=")
        op = coLE;
      else if (token_.text == ">=")
        op = coGE;
    }
    // No comparison symbol follows, so the operand must be a Boolean field; a lone constant gives
    // "a comparison expected" and a lone NAME gives "not of type Boolean".
    if (op == coNOTDEFINED) {
      // A Boolean field alone is the condition "field is true".
      if (left.field == nullptr) Expected("a comparison");
      if (left.field->DataType() != ftBoolean)
        throw EFilterExprError(FormatText(msg::kExprNotBoolean, {left.field->FieldName()}));
      return expr_.NewCompareNode(*left.field, coEQ, Variant(true));
    }
    Next();
    Operand right = ParseOperand();
    if (left.field == nullptr && right.field == nullptr) throw EFilterExprError(msg::kExprNoField);
    // Ordering operators are mirrored while = and <> are kept, so "5 < ID" becomes ID > 5.
    if (left.field == nullptr) {
      // Keep the field first: the comparison is read from the field's side.
      std::swap(left, right);
      switch (op) {
        case coLT:
          op = coGT;
          break;
        case coGT:
          op = coLT;
          break;
        case coLE:
          op = coGE;
          break;
        case coGE:
          op = coLE;
          break;
        default:
          break;
      }
    }
    if (right.field != nullptr) return CompareFields(left, op, right);
    // Only = or <> against a text field with a quoted constant qualifies. Only a final "*" is
    // stripped: 'Jo*' compares the two leading characters "Jo", and a "*" elsewhere stays literal.
    bool partial = false;
    if (right.isString && (op == coEQ || op == coNE) &&
        (expr_.Options() & foNoPartialCompare) == 0 && IsTextFieldType(left.field->DataType())) {
      std::string text = right.value.AsString();
      if (!text.empty() && text.back() == '*') {
        text.pop_back();
        right.value = Variant(text);
        partial = true;
      }
    }
    // The constant is converted to the field's kind here, which is where "ID = 'x'" and "ID > 1.5"
    // fail; partial is set only after the node is built.
    TExprNode* node = expr_.NewCompareNode(*left.field, op, right.value);
    if (partial) node->partial = true;
    return node;
  }

  // Families of comparable types: 1 text, 2 numeric, 3 Boolean, 4 date and time. Every other type
  // shares 5, so two fields of unlisted types pass the check as the same kind.
  static int KindOf(TFieldType type) {
    switch (type) {
      case ftString:
      case ftFixedChar:
      case ftMemo:
      case ftFmtMemo:
        return 1;
      case ftBoolean:
        return 3;
      case ftDate:
      case ftTime:
      case ftDateTime:
        return 4;
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
      case ftFloat:
      case ftCurrency:
      case ftBCD:
        return 2;
      default:
        return 5;
    }
  }

  // ID (integer) = AMOUNT (float) passes because both are kind 2, while NAME = ID fails and names
  // the right-hand field. Field pairs never compare partially, and only a text left field takes
  // the case-insensitive flag.
  TExprNode* CompareFields(const Operand& left, TCANOperator op, const Operand& right) {
    if (KindOf(left.field->DataType()) != KindOf(right.field->DataType()))
      throw EFilterExprError(FormatText(msg::kExprTypeMismatch, {right.field->FieldName()}));
    TExprNode* node = expr_.NewNode(enOperator, op, Variant(), left.fieldNode, right.fieldNode);
    node->caseInsensitive =
        (expr_.Options() & foCaseInsensitive) != 0 && IsTextFieldType(left.field->DataType());
    return node;
  }

  // Constants stay untyped here; "12" stays an int64 and "2.5" a double until NewCompareNode
  // converts them to the field's kind.
  Operand ParseOperand() {
    Operand operand;
    operand.position = token_.position;
    if (token_.kind == tkString) {
      operand.value = Variant(token_.text);
      operand.isString = true;
      Next();
      return operand;
    }
    bool negative = false;
    // A minus is accepted only before a number, so "-ID" is a syntax error; the sign is applied
    // after the number is read.
    if (IsSymbol("-")) {
      negative = true;
      Next();
      if (token_.kind != tkNumber) Expected("a number");
    }
    if (token_.kind == tkNumber) {
      int64_t whole;
      double real;
      if (TextToInt64(token_.text, whole))
        operand.value = Variant(negative ? -whole : whole);
      else if (TextToFloat(token_.text, real))
        operand.value = Variant(negative ? -real : real);
      else
        Expected("a number");
      Next();
      return operand;
    }
    if (token_.kind != tkName) Expected("a field name or a constant");
    // A bracketed [null], [true] or [false] is read as a field name.
    if (!quotedName_) {
      if (IsKeyword("null")) {
        operand.value = Variant::Null();
        Next();
        return operand;
      }
      if (IsKeyword("true") || IsKeyword("false")) {
        operand.value = Variant(IsKeyword("true"));
        Next();
        return operand;
      }
    }
    // An unknown name raises the dataset's "Field ... not found" error, as the tests show, so
    // field is set from here on.
    operand.field = expr_.DataSet().FieldByName(token_.text);
    operand.fieldNode = expr_.NewFieldNode(*operand.field);
    Next();
    return operand;
  }

  TFilterExpr& expr_;
  const std::string& text_;
  size_t pos_ = 0;
  Token token_;
  bool quotedName_ = false;
  int depth_ = 0;
};

}  // namespace

// All the work happens in the constructor: parse, then encode. GetFilterData refuses trees over 64
// KB, which is what stops long OR chains.
TExprParser::TExprParser(TDataSet& dataSet, const std::string& text, TFilterOptions options)
    : expr_(std::make_unique<TFilterExpr>(dataSet, options)) {
  Parser parser(*expr_, text);
  root_ = parser.ParseAll();
  filterData_ = expr_->GetFilterData(root_);
}

TExprParser::~TExprParser() = default;

}  // namespace db
