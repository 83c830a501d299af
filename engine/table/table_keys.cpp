// DbfTable: key expressions.
#include "engine/convert/strings.h"
#include "engine/table/dbf_table.h"

namespace engine {

void DbfTable::ParseKey(const std::string& expression, KeyDescriptor& key) {
  BuiltInParseKey(expression, key);
}

std::string DbfTable::BuildKey(KeyDescriptor key) {
  return BuiltInBuildKey(key);
}

// Splits the expression at plus signs and stores the field number of each term in the slot of that
// term, summing the widths. A bare first field whose type is not 'C' gives the key its type and
// ends the loop: in SEQ+NOM with a numeric SEQ, NOM is never looked up.
void DbfTable::BuiltInParseKey(const std::string& expression, KeyDescriptor& key) {
  key = KeyDescriptor{};
  std::string rest = expression;
  int index = 0;
  while (!rest.empty() && index < KeyDescriptor::kMaxTerms && key.KeyType == 'C') {
    std::string::size_type plus = rest.find('+');
    // One-based position of the plus, or one past the end when there is none. NOM+ATTR gives 4:
    // the term is the first 3 characters and the rest starts at index 4.
    std::string::size_type p = plus == std::string::npos ? rest.size() + 1 : plus + 1;
    std::string term = UpperCase(TrimLeft(TrimRight(Substring(rest, 1, static_cast<int>(p - 1)))));
    rest = TrimLeft(p >= rest.size() ? std::string() : rest.substr(p));
    if (!term.empty()) {
      bool wrapped = false;
      if (term.rfind("STR(", 0) == 0) {
        term.erase(0, 4);
        wrapped = true;
      } else if (term.rfind("DTOC(", 0) == 0 || term.rfind("DTOS(", 0) == 0) {
        term.erase(0, 5);
        wrapped = true;
      }
      if (wrapped) term = term.substr(0, term.find(')'));
      const FieldDescriptor* field = FindField(term);
      if (field == nullptr) {
        Error(table_error::kBadKeyField, table_info::kKey);
      } else {
        // A wrapped field counts as text, so the key stays 'C' and more terms may follow.
        if (!wrapped && field->Type() != 'C' && index == 0) {
          key.KeyType = field->Type();
          key.Decimals = field->Decimals();
        }
        key.TotalLength = static_cast<uint16_t>(key.TotalLength + field->Width());
        key.FieldNumbers[static_cast<std::size_t>(index)] = static_cast<uint16_t>(field->Number());
      }
    }
    ++index;
  }
}

std::string DbfTable::BuiltInBuildKey(const KeyDescriptor& key) {
  std::string text;
  for (uint16_t number : key.FieldNumbers) {
    // Field number 0 ends the list.
    if (number == 0) break;
    text += GetTextByNumber(static_cast<FieldNo>(number));
  }
  return text.substr(0, 255);
}

}  // namespace engine
