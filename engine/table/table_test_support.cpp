/*
 * Builds table files for tests: DbfCreator lays down an empty table from a list of fields, and
 * rows go in afterwards through an open DbfTable.
 */
#include "engine/table/table_test_support.h"

#include "engine/table/dbf_creator.h"

namespace testsupport {

void CreateTable(const std::string& name, const std::vector<FieldSpec>& fields, MemoFormat format) {
  // Shared by both branches below, as the two memo formats need different DbfCreator constructors.
  auto add = [&](engine::DbfCreator& creator) {
    for (const FieldSpec& f : fields) {
      creator.AddField(f.Name, f.Type, static_cast<int16_t>(f.Width),
                       static_cast<int16_t>(f.Decimals));
    }
    creator.Done();
  };
  if (format == MemoFormat::Second) {
    engine::DbfCreator creator(engine::InitMemo8B, name);
    add(creator);
  } else {
    engine::DbfCreator creator(name);
    add(creator);
  }
}

const std::vector<FieldSpec>& CatalogueFields() {
  static const std::vector<FieldSpec> fields = {
      {"NOM", 'C', 12}, {"ATTR", 'C', 4}, {"CHEMIN", 'C', 79}};
  return fields;
}

void CreateCatalogue(const std::string& name) {
  CreateTable(name, CatalogueFields());
}

void AppendRows(engine::DbfTable& table, const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    // Blanking first keeps the previous row's text out of fields that a shorter row does not set.
    table.BlankRecord();
    for (std::size_t i = 0; i < row.size(); ++i) {
      table.PutTextByNumber(static_cast<int16_t>(i + 1), row[i]);
    }
    table.AppendRecord();
  }
}

}  // namespace testsupport
