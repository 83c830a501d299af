// The record conditions of `dbftool dump --where`: a small expression language over the fields of
// a table, parsed once and then tested on each record as it stands in the table's record buffer.
//
//   condition  := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | ( condition ) | value [ op value ]
//   op         := =  <>  #  !=  <  >  <=  >=  $
//   value      := FIELD | 'text' | "text" | number | {YYYY-MM-DD} | .T. | .F.
//
// AND, OR and NOT (also .AND., .OR., .NOT.) and field names are taken in any case. A value alone
// as a factor must be logical (PAID, NOT PAID). Both sides of an op have one kind:
//   text     C fields (and fields of types the engine does not know, as their bytes) and text
//            literals (code page 437; the command line's UTF-8 is converted). = <> < > <= >=
//            compare the texts without their trailing blanks, byte by byte, so case counts;
//            A $ B holds when A contains B, without regard to case (letters a-z and the code
//            page 437 letters that have both cases); an empty B is in every text.
//   number   N and F fields and decimal literals ([sign] digits [. digits]): compared as exact
//            decimal numbers.
//   date     D fields and {YYYY-MM-DD} literals of real dates: compared as dates.
//   logical  L fields (T t Y y true, F f N n false) and .T. .F. (.Y. .N.): = and <> only.
// A field whose bytes hold no value of its kind (a blank or damaged number or date, a logical
// '?' or blank) meets no comparison; NOT of that comparison holds. Memo fields are not compared.
//
// An expression holds at most 1000 fields and values and at most 64 NOT and ( inside each other.
// A wrong expression is a WhereError naming the column (from 1, in characters) where it went
// wrong.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class DbfTable;
}

namespace dbftool {

class WhereError : public std::invalid_argument {
 public:
  WhereError(int column, const std::string& what);
  int Column() const { return column_; }
  // The expression on one line and a caret under the column, each line indented by two blanks.
  static std::string Pointer(const std::string& expression, int column);

 private:
  int column_;
};

class WhereExpression {
 public:
  // Parses `text` (UTF-8). Throws WhereError when it is no condition; field names are checked
  // by Bind.
  explicit WhereExpression(const std::string& text);

  // Resolves the field names against `table` and checks the kinds on both sides of each op.
  // Throws WhereError (at the field or the op) when a name is no field of the table or the kinds
  // do not match. Must be called before Matches, again for another table.
  void Bind(const engine::DbfTable& table);

  // Whether the record in the record buffer of the table given to Bind meets the condition.
  // Reads the buffer only; allocates nothing.
  bool Matches(const engine::DbfTable& table) const;

  enum class Kind : uint8_t { Text, Number, Date, Logical, Memo };
  enum class Op : uint8_t { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Contains };

  // A value: a field (resolved by Bind) or a literal, its text as the comparison reads it
  // (code page 437 text; number text; a date as YYYYMMDD; a logical as T or F).
  struct Value {
    bool IsField = false;
    std::string Name;  // a field's name as typed (code page 437)
    std::string Literal;
    Kind ValueKind = Kind::Text;
    int Column = 0;
    uint32_t Offset = 0;  // the field's bytes in the record buffer
    uint32_t Width = 0;
  };

  struct Node {
    enum class Type : uint8_t { Or, And, Not, Compare, Truth } NodeType = Type::Compare;
    Op Operator = Op::Equal;
    int Column = 0;  // of the op, or of the value for Truth
    int Left = -1;   // node index (Or, And, Not) or value index (Compare, Truth)
    int Right = -1;  // node index (Or, And) or value index (Compare)
  };

 private:
  bool Evaluate(int node, const uint8_t* record) const;

  std::vector<Node> nodes_;
  std::vector<Value> values_;
  int root_ = -1;
  bool bound_ = false;
};

}  // namespace dbftool
