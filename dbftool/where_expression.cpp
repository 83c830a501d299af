/*
 * Turns the text of a record condition into a tree and tests that tree against the raw bytes of a
 * table's record buffer. The constructor splits the text into tokens, and a recursive descent
 * parser appends to two flat vectors, nodes and values, which refer to each other by index. Bind
 * must follow: it gives the field values their kind, offset and width from a table and rejects
 * operators whose sides do not fit. Matches then walks the tree from the root, reading fields as
 * views of the buffer. Errors of syntax and of binding are both thrown as WhereError with a
 * column.
 */
#include "dbftool/where_expression.h"

#include <algorithm>
#include <cstddef>

#include "dbftool/table_encoding.h"
#include "engine/convert/dates.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_table.h"
#include "engine/table/field_descriptor.h"

namespace dbftool {

WhereError::WhereError(int column, const std::string& what)
    : std::invalid_argument("column " + std::to_string(column) + ": " + what), column_(column) {}

std::string WhereError::Pointer(const std::string& expression, int column) {
  // The caret line repeats the two blanks of indentation and adds column - 1 more, so column 16
  // puts 17 blanks before the caret. A column below 1 is taken as 1, because a negative count
  // would become a huge size_t.
  return "  " + expression + "\n  " +
         std::string(static_cast<std::size_t>(std::max(column, 1) - 1), ' ') + "^";
}

namespace {

using Kind = WhereExpression::Kind;
using Op = WhereExpression::Op;
using Node = WhereExpression::Node;
using Value = WhereExpression::Value;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a text";
    case Kind::Number:
      return "a number";
    case Kind::Date:
      return "a date";
    case Kind::Logical:
      return "a logical value";
    case Kind::Memo:
      return "a memo";
  }
  return "a value";
}

struct Token {
  // Operator has a meaning for Compare tokens and LiteralKind for Literal tokens; the other types
  // leave both at their defaults.
  enum class Type : uint8_t { End, Open, Close, Compare, And, Or, Not, Field, Literal };
  Type TokenType = Type::End;
  std::size_t Position = 0;  // byte offset in the expression
  Op Operator = Op::Equal;
  Kind LiteralKind = Kind::Text;
  std::string Text;  // a field's name, a literal's value
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so accented letters can stand in a
  // name. The cast matters where char is signed: such bytes would be negative and fail the test.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || u >= 0x80;
}
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}

// Splits the expression into tokens; a character that starts no token is a WhereError.
class Tokenizer {
 public:
  explicit Tokenizer(const std::string& text) : text_(text) {}

  // The 1-based column, in characters, of byte offset `position` (past the end: one after the
  // last character).
  int Column(std::size_t position) const {
    int column = 1;
    for (std::size_t i = 0; i < position && i < text_.size(); ++i) {
      // UTF-8 continuation bytes have the form 10xxxxxx and do not count. In "NOM = 'é' AND" the
      // end is at byte offset 14, but é takes two bytes, so its column is 14 and not 15.
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    if (position > text_.size()) ++column;
    return column;
  }

  // The list ends with an End token placed at the end of the text. The parser relies on it: it can
  // look at the next token without a bounds check, and an error at the end still has a column.
  // Read either moves at_ forward or throws, so the loop ends.
  std::vector<Token> Tokens() {
    std::vector<Token> tokens;
    while (true) {
      while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
      Token token;
      token.Position = at_;
      if (at_ >= text_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      Read(token);
      tokens.push_back(std::move(token));
    }
  }

 private:
  [[noreturn]] void Fail(std::size_t position, const std::string& what) const {
    throw WhereError(Column(position), what);
  }

  // Gives '\0' past the end, so that looking one or two characters ahead needs no length check.
  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  void Read(Token& token) {
    const char c = text_[at_];
    const std::size_t start = at_;
    auto compare = [&](Op op, std::size_t length) {
      token.TokenType = Token::Type::Compare;
      token.Operator = op;
      at_ += length;
    };
    switch (c) {
      case '(':
        token.TokenType = Token::Type::Open;
        ++at_;
        return;
      case ')':
        token.TokenType = Token::Type::Close;
        ++at_;
        return;
      case '=':
        // Both = and == mean Equal; the length passed on makes sure the second = is not read as
        // another operator.
        return compare(Op::Equal, At(at_ + 1) == '=' ? 2 : 1);
      case '#':
        return compare(Op::NotEqual, 1);
      case '$':
        return compare(Op::Contains, 1);
      case '!':
        // A ! without = leaves the switch, matches none of the later tests and ends as an
        // unexpected character.
        if (At(at_ + 1) == '=') return compare(Op::NotEqual, 2);
        break;
      case '<':
        // The two-character operators are tried before the plain <, otherwise <= would be split
        // into < and =.
        if (At(at_ + 1) == '>') return compare(Op::NotEqual, 2);
        if (At(at_ + 1) == '=') return compare(Op::LessEqual, 2);
        return compare(Op::Less, 1);
      case '>':
        if (At(at_ + 1) == '=') return compare(Op::GreaterEqual, 2);
        return compare(Op::Greater, 1);
      case '\'':
      case '"': {
        // A text runs to the next quote of the same sort and there is no escape, so "it's" is one
        // text, while a text with both sorts of quote cannot be written as one literal.
        const std::size_t end = text_.find(c, at_ + 1);
        if (end == std::string::npos) Fail(start, std::string("this text has no closing ") + c);
        token.TokenType = Token::Type::Literal;
        token.LiteralKind = Kind::Text;
        // Converted here, once, to the encoding of the table's text, so that Evaluate can compare
        // the literal directly with record bytes.
        token.Text = CurrentTableText().FromUtf8Replacing(
            std::string_view(text_).substr(at_ + 1, end - at_ - 1));
        at_ = end + 1;
        return;
      }
      case '{':
        return ReadDate(token);
      case '.':
        if (IsDigit(At(at_ + 1))) return ReadNumber(token);
        return ReadDotted(token);
      default:
        break;
    }
    // A sign starts a number only when a digit, or a point and a digit, follows: -3 and +.5 are
    // numbers, a lone - is an unexpected character. The language has no arithmetic, so a sign
    // cannot mean anything else.
    if (IsDigit(c) || ((c == '-' || c == '+') &&
                       (IsDigit(At(at_ + 1)) || (At(at_ + 1) == '.' && IsDigit(At(at_ + 2)))))) {
      return ReadNumber(token);
    }
    if (IsNameStart(c)) {
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
      std::string word = text_.substr(start, at_ - start);
      const std::string upper = engine::UpperCase(word);
      // The bare words are operators in any case, so a field called AND, OR or NOT cannot be named
      // in an expression.
      if (upper == "AND") {
        token.TokenType = Token::Type::And;
      } else if (upper == "OR") {
        token.TokenType = Token::Type::Or;
      } else if (upper == "NOT") {
        token.TokenType = Token::Type::Not;
      } else {
        token.TokenType = Token::Type::Field;
        token.Text = CurrentTableText().FromUtf8Replacing(word);
      }
      return;
    }
    Fail(start, std::string("unexpected character ") + c);
  }

  // [sign] digits [. digits], or [sign] . digits.
  void ReadNumber(Token& token) {
    const std::size_t start = at_;
    if (text_[at_] == '-' || text_[at_] == '+') ++at_;
    while (IsDigit(At(at_))) ++at_;
    if (At(at_) == '.') {
      ++at_;
      if (!IsDigit(At(at_))) Fail(at_, "a digit was expected after the decimal point");
      while (IsDigit(At(at_))) ++at_;
    }
    // Without this check 12abc would become the number 12 followed by a field abc, and 1.2.3 would
    // become 1.2 and .3; the error would then appear later and say less.
    if (IsNameChar(At(at_)) || At(at_) == '.') Fail(at_, "a number was expected to end here");
    token.TokenType = Token::Type::Literal;
    token.LiteralKind = Kind::Number;
    token.Text = text_.substr(start, at_ - start);
  }

  // {YYYY-MM-DD}, a real date.
  void ReadDate(Token& token) {
    const std::size_t start = at_;
    const std::size_t end = text_.find('}', at_);
    if (end == std::string::npos) Fail(start, "this date has no closing }");
    // Blanks just inside the braces are dropped, so { 2000-02-29 } is accepted.
    std::string inside = engine::TrimRight(engine::TrimLeft(text_.substr(at_ + 1, end - at_ - 1)));
    bool form = inside.size() == 10 && inside[4] == '-' && inside[7] == '-';
    // The && skips the indexing once form is false, so a string of another length than 10 is not
    // read at these positions.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) form = form && IsDigit(inside[i]);
    if (!form) Fail(start, "a date is written {YYYY-MM-DD}");
    const auto number = [&](std::size_t from, std::size_t length) {
      return static_cast<uint16_t>(std::stoi(inside.substr(from, length)));
    };
    // The arguments are month, day and year: 2024-13-01 has the right form but fails here because
    // of month 13.
    if (!engine::IsValidDate(number(5, 2), number(8, 2), number(0, 4))) {
      Fail(start, "{" + inside + "} is no date of the calendar");
    }
    token.TokenType = Token::Type::Literal;
    token.LiteralKind = Kind::Date;
    // The hyphens go, 2000-02-29 becoming 20000229, the eight-digit layout that IsDateText expects
    // of fields as well.
    token.Text = inside.substr(0, 4) + inside.substr(5, 2) + inside.substr(8, 2);
    at_ = end + 1;
  }

  // .T. .F. .Y. .N. .AND. .OR. .NOT., in any case.
  void ReadDotted(Token& token) {
    const std::size_t start = at_;
    std::size_t end = at_ + 1;
    while (end < text_.size() && IsNameChar(text_[end])) ++end;
    const std::string word = engine::UpperCase(text_.substr(at_ + 1, end - at_ - 1));
    // The closing point is required, so .T at the end of the text is refused, as is a point with
    // no word after it.
    if (At(end) != '.' || word.empty()) Fail(start, "unexpected character .");
    at_ = end + 1;
    if (word == "T" || word == "Y" || word == "F" || word == "N") {
      token.TokenType = Token::Type::Literal;
      token.LiteralKind = Kind::Logical;
      // The four spellings shrink to T and F, which LogicalOf reads in the same way as a field's
      // byte.
      token.Text = word == "T" || word == "Y" ? "T" : "F";
    } else if (word == "AND") {
      token.TokenType = Token::Type::And;
    } else if (word == "OR") {
      token.TokenType = Token::Type::Or;
    } else if (word == "NOT") {
      token.TokenType = Token::Type::Not;
    } else {
      Fail(start, "." + word + ". is neither .T., .F., .AND., .OR. nor .NOT.");
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// Recursive descent over the tokens, building the nodes and values of the expression.
class Parser {
 public:
  Parser(const Tokenizer& tokenizer, std::vector<Token> tokens, std::vector<Node>& nodes,
         std::vector<Value>& values)
      : tokenizer_(tokenizer), tokens_(std::move(tokens)), nodes_(nodes), values_(values) {}

  // Condition stops at the first token it cannot use. Anything but End there is an error, and a
  // stray ) gets its own message since it is the likeliest slip to explain precisely.
  int Whole() {
    if (Peek().TokenType == Token::Type::End) Fail("a condition was expected");
    const int root = Condition();
    if (Peek().TokenType == Token::Type::Close) Fail("this ) closes no (");
    if (Peek().TokenType != Token::Type::End) Fail("AND, OR or the end was expected");
    return root;
  }

 private:
  const Token& Peek() const { return tokens_[next_]; }
  // End is never taken: the callers check the type of a token first, so next_ stays inside the
  // vector.
  const Token& Take() { return tokens_[next_++]; }
  int ColumnOf(const Token& token) const { return tokenizer_.Column(token.Position); }
  [[noreturn]] void Fail(const std::string& what) const {
    throw WhereError(ColumnOf(Peek()), what);
  }

  // Returns an index and not a pointer, because a later push_back may move the nodes. Operands are
  // added before the node that joins them, so the root is the last one added.
  int Add(Node node) {
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Each Term gathers its ANDs before an OR is looked for, which makes AND bind tighter: A OR B
  // AND C becomes Or(A, And(B, C)). Chains group to the left, A OR B OR C being Or(Or(A, B), C),
  // so Evaluate tests operands in the order written.
  int Condition() {
    int left = Term();
    while (Peek().TokenType == Token::Type::Or) {
      const int column = ColumnOf(Take());
      const int right = Term();
      left = Add({Node::Type::Or, Op::Equal, column, left, right});
    }
    return left;
  }

  int Term() {
    int left = Factor();
    while (Peek().TokenType == Token::Type::And) {
      const int column = ColumnOf(Take());
      const int right = Factor();
      left = Add({Node::Type::And, Op::Equal, column, left, right});
    }
    return left;
  }

  int Factor() {
    const Token& token = Peek();
    if (token.TokenType == Token::Type::Not || token.TokenType == Token::Type::Open) {
      // Tested before the token is taken, so the error points at the NOT or ( that is one too
      // many: with 65 times "NOT " that is column 64 * 4 + 1 = 257.
      if (depth_ == kMaxDepth) {
        Fail("more than " + std::to_string(kMaxDepth) + " NOT and ( inside each other");
      }
      ++depth_;
      int inner = -1;
      if (token.TokenType == Token::Type::Not) {
        const int column = ColumnOf(Take());
        // The operand is a whole factor, comparison included, so NOT QTY = 0 negates the
        // comparison and not the field.
        inner = Add({Node::Type::Not, Op::Equal, column, Factor(), -1});
      } else {
        Take();
        // Parentheses add no node of their own; the index of the inner condition is handed on, and
        // the grouping lives in the shape of the tree.
        inner = Condition();
        if (Peek().TokenType != Token::Type::Close) Fail("a ) was expected");
        Take();
      }
      // Depth counts what is open at the moment, so conditions in parentheses side by side do not
      // add up.
      --depth_;
      return inner;
    }
    const int left = ValueOperand();
    if (Peek().TokenType != Token::Type::Compare) {
      // A value with no operator after it becomes a Truth node. Whether it is logical cannot be
      // told yet for a field, so Bind checks that.
      return Add(
          {Node::Type::Truth, Op::Equal, values_[static_cast<std::size_t>(left)].Column, left, -1});
    }
    const Token& op = Take();
    const int column = ColumnOf(op);
    const int right = ValueOperand();
    return Add({Node::Type::Compare, op.Operator, column, left, right});
  }

  int ValueOperand() {
    const Token& token = Peek();
    if (values_.size() == kMaxValues) {
      Fail("more than " + std::to_string(kMaxValues) + " fields and values");
    }
    Value value;
    value.Column = ColumnOf(token);
    if (token.TokenType == Token::Type::Field) {
      value.IsField = true;
      value.Name = token.Text;
    } else if (token.TokenType == Token::Type::Literal) {
      // A literal has its kind from the start, while a field keeps the default kind until Bind
      // looks it up.
      value.Literal = token.Text;
      value.ValueKind = token.LiteralKind;
    } else {
      Fail(token.TokenType == Token::Type::End ? "a value was expected at the end"
                                               : "a field or a value was expected");
    }
    Take();
    values_.push_back(std::move(value));
    return static_cast<int>(values_.size()) - 1;
  }

  // Bounds that keep the parse and each record's test shallow and short.
  static constexpr int kMaxDepth = 64;
  // This also limits the recursion of Evaluate: 1000 values joined by AND make 999 nodes nested on
  // the left, which kMaxDepth does not count.
  static constexpr std::size_t kMaxValues = 1000;

  const Tokenizer& tokenizer_;
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  int depth_ = 0;
  std::vector<Node>& nodes_;
  std::vector<Value>& values_;
};

Kind KindOfField(char type) {
  switch (type) {
    case 'N':
    case 'F':
      return Kind::Number;
    case 'D':
      return Kind::Date;
    case 'L':
      return Kind::Logical;
    case 'M':
      return Kind::Memo;
    default:
      return Kind::Text;  // C, and types the engine does not know: their bytes
  }
}

std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A decimal number as written: its sign, the digits before the point without leading zeros and
// the digits after it without trailing zeros (zero: both empty, not negative).
struct Decimal {
  bool Negative = false;
  // Both parts are views of the text passed to ReadDecimal and are valid only as long as that text
  // is.
  std::string_view Whole;
  std::string_view Fraction;
};

// Reads [blanks] [sign] digits [. digits] [blanks], at least one digit; false for anything else.
bool ReadDecimal(std::string_view text, Decimal& number) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = TrimmedRight(text);
  number = Decimal{};
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    number.Negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // One side of the point may be empty, so "5." and ".5" are numbers, but a blank field, a lone
  // sign or a lone point is not. A second point lands in the fraction and fails the digit test
  // below.
  if (whole.empty() && fraction.empty()) return false;
  for (char c : whole) {
    if (!IsDigit(c)) return false;
  }
  for (char c : fraction) {
    if (!IsDigit(c)) return false;
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  number.Whole = whole;
  number.Fraction = fraction;
  // Makes -0.00 equal to 0; otherwise CompareDecimals would order them by their signs.
  if (whole.empty() && fraction.empty()) number.Negative = false;
  return true;
}

// Works on the digits, so no value is rounded or overflows. With leading zeros gone, the longer
// whole part is the larger: 12345.67 exceeds 1000 by five digits to four. Whole parts of equal
// length compare as text.
int CompareDecimals(const Decimal& a, const Decimal& b) {
  if (a.Negative != b.Negative) return a.Negative ? -1 : 1;
  int magnitude = 0;
  if (a.Whole.size() != b.Whole.size()) {
    magnitude = a.Whole.size() < b.Whole.size() ? -1 : 1;
  } else if (int c = a.Whole.compare(b.Whole); c != 0) {
    magnitude = c < 0 ? -1 : 1;
  } else {
    const std::size_t length = std::max(a.Fraction.size(), b.Fraction.size());
    for (std::size_t i = 0; i < length && magnitude == 0; ++i) {
      // A missing digit counts as 0, so 3.5 against 3.45 is settled at the first place, 5 to 4,
      // whatever the lengths.
      const char x = i < a.Fraction.size() ? a.Fraction[i] : '0';
      const char y = i < b.Fraction.size() ? b.Fraction[i] : '0';
      if (x != y) magnitude = x < y ? -1 : 1;
    }
  }
  // Signs are equal here, and among negatives the larger magnitude is the smaller number: -12.25
  // is below -3.
  return a.Negative ? -magnitude : magnitude;
}

// Eight digits of a real date.
bool IsDateText(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  const auto number = [&](std::size_t from, std::size_t length) {
    uint16_t n = 0;
    for (std::size_t i = from; i < from + length; ++i) {
      n = static_cast<uint16_t>(n * 10 + (text[i] - '0'));
    }
    return n;
  };
  return engine::IsValidDate(number(4, 2), number(6, 2), number(0, 4));
}

// 1 true, 0 false, -1 no value.
int LogicalOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return -1;
  switch (text.front()) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return 1;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return 0;
    default:
      return -1;
  }
}

// Takes the sign of a three-way comparison of left with right, so the kinds can share one reading
// of the operators.
bool Holds(Op op, int order) {
  switch (op) {
    case Op::Equal:
      return order == 0;
    case Op::NotEqual:
      return order != 0;
    case Op::Less:
      return order < 0;
    case Op::Greater:
      return order > 0;
    case Op::LessEqual:
      return order <= 0;
    case Op::GreaterEqual:
      return order >= 0;
    case Op::Contains:
      // Not reached for a bound expression: Evaluate handles $ on texts itself, and Bind refuses
      // it for other kinds.
      return false;
  }
  return false;
}

int Sign(int c) {
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

WhereExpression::WhereExpression(const std::string& text) {
  Tokenizer tokenizer(text);
  // The whole text is split before parsing starts, so a bad character is reported ahead of an
  // earlier grammar error: "AND @" fails at column 5, not 1.
  std::vector<Token> tokens = tokenizer.Tokens();
  Parser parser(tokenizer, std::move(tokens), nodes_, values_);
  root_ = parser.Whole();
}

void WhereExpression::Bind(const engine::DbfTable& table) {
  // Cleared first and set again on the last line, so that after a throw, even when an earlier Bind
  // had succeeded, Matches returns false and does not use half-updated offsets.
  bound_ = false;
  for (Value& value : values_) {
    if (!value.IsField) continue;
    const engine::FieldDescriptor* field = table.FindField(value.Name);
    if (field == nullptr) {
      throw WhereError(value.Column,
                       "the table has no field " + CurrentTableText().ForMessage(value.Name));
    }
    value.ValueKind = KindOfField(field->Type());
    value.Offset = field->Offset();
    value.Width = field->Width();
    if (value.ValueKind == Kind::Memo) {
      throw WhereError(value.Column, CurrentTableText().ForMessage(value.Name) +
                                         " is a memo field: memos are not compared");
    }
  }
  // Runs after the loop over the values because it needs the kinds of the fields. Or, And and Not
  // are skipped: the parser gives them nodes as operands, never bare values.
  for (const Node& node : nodes_) {
    if (node.NodeType == Node::Type::Truth) {
      const Kind kind = values_[static_cast<std::size_t>(node.Left)].ValueKind;
      if (kind != Kind::Logical) {
        throw WhereError(node.Column, std::string(KindName(kind)) +
                                          " is no condition: compare it with =, <>, <, >, $");
      }
    } else if (node.NodeType == Node::Type::Compare) {
      const Kind left = values_[static_cast<std::size_t>(node.Left)].ValueKind;
      const Kind right = values_[static_cast<std::size_t>(node.Right)].ValueKind;
      // Comes before the general test of kinds so that QTY $ '3' gets the message about $; the
      // kind named is that of the first side that is not a text.
      if (node.Operator == Op::Contains && (left != Kind::Text || right != Kind::Text)) {
        throw WhereError(node.Column, "$ looks for a text in a text, not in " +
                                          std::string(KindName(left != Kind::Text ? left : right)));
      }
      if (left != right) {
        throw WhereError(node.Column, std::string(KindName(left)) + " cannot be compared with " +
                                          KindName(right));
      }
      // Both kinds are equal by now, so looking at the left one is enough.
      if (left == Kind::Logical && node.Operator != Op::Equal && node.Operator != Op::NotEqual) {
        throw WhereError(node.Column, "logical values compare with = and <> only");
      }
    }
  }
  bound_ = true;
}

// The caller first brings the wanted record into the table's buffer. The offsets used are those of
// the table last given to Bind, so a table with another layout needs a new Bind.
bool WhereExpression::Matches(const engine::DbfTable& table) const {
  if (!bound_) return false;
  return Evaluate(root_, table.RecordBuffer());
}

bool WhereExpression::Evaluate(int index, const uint8_t* record) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  auto bytes = [&](int value) {
    const Value& v = values_[static_cast<std::size_t>(value)];
    if (!v.IsField) return std::string_view(v.Literal);
    // A view of the buffer itself, padding included, with Offset counted from the buffer's start;
    // trimming is left to the comparison of each kind.
    return std::string_view(reinterpret_cast<const char*>(record) + v.Offset, v.Width);
  };
  switch (node.NodeType) {
    case Node::Type::Or:
      return Evaluate(node.Left, record) || Evaluate(node.Right, record);
    case Node::Type::And:
      return Evaluate(node.Left, record) && Evaluate(node.Right, record);
    case Node::Type::Not:
      // There is no third state: on a blank QTY the test QTY = 0 is false, so NOT QTY = 0 is true.
      return !Evaluate(node.Left, record);
    case Node::Type::Truth:
      return LogicalOf(bytes(node.Left)) == 1;
    case Node::Type::Compare:
      break;
  }
  const std::string_view left = bytes(node.Left);
  const std::string_view right = bytes(node.Right);
  // The left kind stands for both sides, since Bind let no mixed comparison through.
  switch (values_[static_cast<std::size_t>(node.Left)].ValueKind) {
    case Kind::Text:
      if (node.Operator == Op::Contains) return engine::ContainsIgnoringCase(left, right);
      // Trimming makes a field padded to its width equal to the shorter literal. The bytes compare
      // as unsigned, so accented letters sort after the ASCII ones.
      return Holds(node.Operator, Sign(TrimmedRight(left).compare(TrimmedRight(right))));
    case Kind::Number: {
      Decimal a, b;
      // Returns before the operator is looked at, so a blank number fails <> as well as =.
      if (!ReadDecimal(left, a) || !ReadDecimal(right, b)) return false;
      return Holds(node.Operator, CompareDecimals(a, b));
    }
    case Kind::Date:
      if (!IsDateText(left) || !IsDateText(right)) return false;
      // With year, month and day in fixed widths, byte order is calendar order: 19991231 comes
      // before 20000101.
      return Holds(node.Operator, Sign(left.compare(right)));
    case Kind::Logical: {
      const int a = LogicalOf(left), b = LogicalOf(right);
      if (a < 0 || b < 0) return false;
      return Holds(node.Operator, a - b);
    }
    case Kind::Memo:
      return false;
  }
  return false;
}

}  // namespace dbftool
