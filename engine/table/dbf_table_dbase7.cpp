// DbfTable: what dBASE 7 tables have of their own: binary fields, the field properties structure
// of the header, autoincrement values handed out under the append region.
#include <algorithm>
#include <array>

#include "engine/base/byte_coding.h"
#include "engine/table/dbase7_fields.h"
#include "engine/table/dbase7_header.h"
#include "engine/table/dbf_table.h"
#include "platform/dos_errors.h"
#include "platform/files.h"

namespace engine {

bool DbfTable::IsBinaryField(const FieldDescriptor& field) const {
  return field.Binary;
}

void DbfTable::BlankBinaryFields() {
  if (!IsDbase7()) return;
  for (const FieldDescriptor& field : fields_) {
    if (!IsBinaryField(field)) continue;
    std::fill_n(record_.begin() + field.Offset(), field.Width(), uint8_t{0});
  }
}

bool DbfTable::ValidateDbase7Header(int64_t terminator) {
  if (terminator < 0) {  // the properties structure would have no start
    badTableNote_ = "no descriptor terminator 0Dh before the end of the header";
    return false;
  }
  dbase7::FieldProperties properties = dbase7::ReadFieldProperties(
      headerBytes_, static_cast<std::size_t>(terminator) + 1, headerLength_);
  if (properties.Damage.empty()) return true;
  badTableNote_ = properties.Damage;
  return false;
}

int DbfTable::AssignAutoincrements() {
  if (!IsDbase7()) return platform::dos::kOk;
  const table_format::DescriptorLayout& layout = table_format::LayoutOf(form_);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldDescriptor& field = fields_[i];
    if (field.Type() != '+' || field.Width() < dbase7::kLongSize) continue;
    std::span<uint8_t> bytes(record_.data() + field.Offset(), field.Width());
    const bool blank = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }) ||
                       std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == ' '; });
    if (!blank) continue;
    // The descriptor as the file holds it now: another station's append may have moved it on.
    const uint64_t at = layout.FirstAt + i * layout.Size + dbase7::kNextAutoincrementAt;
    std::array<uint8_t, 4> stored{};
    std::size_t got = 0;
    int rc = platform::ReadBytes(Handle(), at, stored.data(), stored.size(), got);
    if (rc != platform::dos::kOk) return rc;
    if (got < stored.size()) return platform::dos::kReadFault;
    uint32_t next = std::max<uint32_t>(U32At(stored.data()), 1);
    // A value past what an I field holds cannot be handed out: the append is refused.
    if (next > 0x7FFFFFFFu) return table_error::kBadRecordNumber;
    std::array<uint8_t, 4> after{};
    PutU32(after.data(), next + 1);
    std::size_t put = 0;
    rc = platform::WriteBytes(Handle(), at, after.data(), after.size(), put);
    if (rc == platform::dos::kOk && put < after.size()) rc = platform::dos::kDiskWriteError;
    if (rc != platform::dos::kOk) return rc;
    std::copy(after.begin(), after.end(), headerBytes_.begin() + static_cast<std::ptrdiff_t>(at));
    dbase7::EncodeLong(static_cast<int32_t>(next), bytes);
  }
  return platform::dos::kOk;
}

}  // namespace engine
