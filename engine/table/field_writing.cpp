/*
 * Decides whether a field can be written from text, by turning the table's version into a writer
 * family and looking up the field's letter in that family.
 */
#include "engine/table/field_writing.h"

#include <string_view>

#include "engine/table/dbf_table.h"

namespace engine {

bool TypeWritableFromText(char letter, table_format::Family writer) {
  constexpr std::string_view kTextKinds = "CNFDLM";
  if (letter == '\0' || kTextKinds.find(letter) == std::string_view::npos) return false;
  // A listed letter can still be absent from the family or stored in binary there, as M is in
  // Visual FoxPro, so both must be checked.
  const table_format::FieldTypeFacts* facts = table_format::FindFieldType(letter, writer);
  return facts != nullptr && facts->Stored == table_format::Storage::kText;
}

bool FieldWritableFromText(const DbfTable& table, FieldNo n) {
  const table_format::VersionFacts* version = table_format::FindVersion(table.Version());
  const table_format::Family writer =
      version != nullptr ? version->Writer : table_format::Family::kDbase3;
  return TypeWritableFromText(table.FieldType(n), writer);
}

}  // namespace engine
