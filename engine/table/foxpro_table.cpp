// DbfTable: the tables of the FoxPro family (opened for the whole family): their structure, their
// fields by kind, and their .FPT memos.
#include <algorithm>

#include "engine/base/byte_coding.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_table.h"
#include "platform/dos_errors.h"
#include "platform/files.h"

namespace engine {

// Connects a table's raw descriptors and record buffer to a FoxProRecord, which decodes and
// encodes the fields. ReadFoxProStructure has to run first: it builds that decoder, aligns the
// public field numbers with it and, where memos are wanted, opens the .FPT file. The by-number
// methods then translate a 1-based field number into the decoder's 0-based index over the current
// record; without a decoder they fall back to plain text handling. AssignAutoIncrement advances
// counters on disk and records their former bytes, which PutBackAutoIncrement can write back.
void DbfTable::ReadFoxProStructure(const std::string& base, const std::string& tableExtension) {
  foxpro_ = std::make_unique<FoxProRecord>(version_, rawDescriptors_);
  const int hidden = foxpro_->NullFlagsIndex();
  if (hidden >= 0 && static_cast<std::size_t>(hidden) < fields_.size()) {
    // The null-flags column is hidden from callers, and the rest are renumbered without a gap,
    // because field n is looked up as index n - 1 in the decoder too.
    fields_.erase(fields_.begin() + hidden);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      fields_[i].SetNumber(static_cast<FieldNo>(i + 1));
    }
  }
  foxTexts_.assign(fields_.size(), std::string());
  dbcBacklink_.clear();
  if (IsVisualFoxPro(version_)) {
    // Header, descriptors and one terminator byte: 5 descriptors give 32 + 160 + 1 = 193. The raw
    // descriptors still include the hidden column, so the offset stays right after the erase
    // above.
    const int64_t room = 32 + 32 * static_cast<int64_t>(rawDescriptors_.size()) + 1;
    if (room + static_cast<int64_t>(kDbcBacklinkSize) <= headerLength_) {
      std::vector<uint8_t> bytes(kDbcBacklinkSize, 0);
      Open(1);
      if (IsOpen()) {
        DiskFile::ReadAt(room, bytes.data(), static_cast<uint16_t>(bytes.size()));
        // A short read leaves only the bytes that really arrived for decoding.
        bytes.resize(Transferred());
        DiskFile::Close();
      }
      dbcBacklink_ = engine::DbcBacklink(bytes);
    }
  }
  const bool memoFields = std::any_of(foxpro_->Fields().begin(), foxpro_->Fields().end(),
                                      [](const FoxProField& f) { return f.IsMemo(); });
  if (withoutMemoFile_ || !memoFields) return;
  fpt_ = std::make_unique<FptMemoFile>(base, FptExtensionOf(tableExtension));
  // The callback captures this object, so the memo file must not call it after the table is gone.
  fpt_->SetLinkedBlocks(
      [this](BlockNo from, std::vector<BlockNo>& linked) { return LinkedFptBlocks(from, linked); });
}

bool DbfTable::LinkedFptBlocks(BlockNo from, std::vector<BlockNo>& linked) {
  return ForEachRecordOnDisk([&](std::span<const uint8_t> record) {
    for (std::size_t i = 0; i < foxpro_->Fields().size(); ++i) {
      const auto b = static_cast<BlockNo>(foxpro_->MemoBlock(record, i));
      // Block 0 means the field has no memo. Blocks are added as met, so the list is unsorted and
      // may repeat.
      if (b != 0 && b >= from) linked.push_back(b);
    }
  });
}

std::string DbfTable::FieldText(const FieldDescriptor& field) const {
  if (!foxpro_) return RawText(field);
  const auto index = static_cast<std::size_t>(field.Number() - 1);
  const FoxProRecord::Value v =
      foxpro_->Get(std::span<const uint8_t>(record_.data(), recordLength_), index);
  return v.Is == FoxProRecord::Value::kText ? v.Text : std::string();
}

std::string_view DbfTable::FoxProTextView(FieldNo n) {
  lastField_ = &fields_[static_cast<std::size_t>(n - 1)];
  // The view returned points into this field's own slot: views of different fields can coexist,
  // but reading the same field again may invalidate the earlier one. The number is not
  // range-checked here.
  std::string& text = foxTexts_[static_cast<std::size_t>(n - 1)];
  text = FieldText(*lastField_);
  return text;
}

FoxProFieldFacts DbfTable::FieldFacts(FieldNo n) const {
  if (!foxpro_ || n < 1 || n > NumFields() ||
      static_cast<std::size_t>(n) > foxpro_->Fields().size()) {
    FoxProFieldFacts facts;
    facts.Type = FieldType(n);
    return facts;
  }
  return foxpro_->Fields()[static_cast<std::size_t>(n - 1)].Facts;
}

bool DbfTable::IsNullByNumber(FieldNo n) const {
  if (!foxpro_ || n < 1 || n > NumFields()) return false;
  return foxpro_
             ->Get(std::span<const uint8_t>(record_.data(), recordLength_),
                   static_cast<std::size_t>(n - 1))
             .Is == FoxProRecord::Value::kNull;
}

std::string DbfTable::InvalidValueByNumber(FieldNo n) const {
  if (!foxpro_ || n < 1 || n > NumFields()) return std::string();
  FoxProRecord::Value v = foxpro_->Get(std::span<const uint8_t>(record_.data(), recordLength_),
                                       static_cast<std::size_t>(n - 1));
  return v.Is == FoxProRecord::Value::kInvalid ? v.Text : std::string();
}

std::string DbfTable::PutValueByNumber(FieldNo n, std::optional<std::string_view> text) {
  const FieldDescriptor* f = FieldAt(n);
  if (f == nullptr) return "no such field";
  if (!foxpro_) {
    // An absent text stands for null, which a table without the decoder cannot store; an empty
    // text is still a value.
    if (!text) return "is not nullable";
    PutText(*f, std::string(*text));
    return std::string();
  }
  return foxpro_->Put(std::span<uint8_t>(record_.data(), recordLength_),
                      static_cast<std::size_t>(n - 1), text);
}

FptMemo DbfTable::LoadTypedMemo(const std::string& name) {
  lastField_ = FindField(name);
  FptMemo memo;
  if (!MemoFieldReadable(table_info::kLoadMemo)) return memo;
  if (fpt_) return fpt_->ReadMemo(MemoBlockOf(FieldText(*lastField_)));
  // On this path only the bytes are filled in; the memo's other members keep their defaults.
  memo.Bytes = memo_->ReadMemoBytes(MemoBlockOf(FieldText(*lastField_)));
  return memo;
}

void DbfTable::AssignAutoIncrement(std::vector<KeptAutoNext>& kept) {
  const std::span<uint8_t> record(record_.data(), recordLength_);
  for (std::size_t i = 0; i < foxpro_->Fields().size(); ++i) {
    const FoxProField& f = foxpro_->Fields()[i];
    if (!f.Facts.AutoIncrement() || !f.BinaryCoded || f.Facts.Type != 'I') continue;
    KeptAutoNext k;
    // The position follows the descriptor's index on disk, not the loop index. With FirstAt and
    // Size both 32, descriptor 2 gives 32 + 64 + 19 = 115.
    k.Offset = table_format::kLayout32.FirstAt +
               static_cast<int64_t>(f.DescriptorIndex) * table_format::kLayout32.Size + 19;
    std::size_t got = 0;
    if (!IoStep(platform::ReadBytes(Handle(), static_cast<uint64_t>(k.Offset), k.Bytes.data(),
                                    k.Bytes.size(), got),
                info::kReadAt)) {
      return;
    }
    if (got < k.Bytes.size()) {
      IoStep(platform::dos::kReadFault, info::kReadAt);
      return;
    }
    // The record takes the counter as it stood before the step: a stored 7 with step 1 puts 7 in
    // the record and 8 in the header.
    const auto value = static_cast<int32_t>(U32At(k.Bytes.data()));
    (void)foxpro_->Put(record, i, std::to_string(value));
    std::array<uint8_t, 4> next{};
    PutU32(next.data(), static_cast<uint32_t>(value) + f.Facts.AutoStep);
    // Kept before the write, so that even a failed or partial write can be undone.
    kept.push_back(k);
    WriteAt(k.Offset, next.data(), static_cast<uint16_t>(next.size()));
    if (LastError() != platform::dos::kOk) return;
    // The copy in memory follows only once the disk write has succeeded.
    std::copy(next.begin(), next.end(),
              rawDescriptors_[static_cast<std::size_t>(f.DescriptorIndex)].begin() + 19);
  }
}

int DbfTable::PutBackAutoIncrement(const std::vector<KeptAutoNext>& kept) {
  int rc = platform::dos::kOk;
  for (const KeptAutoNext& k : kept) {
    std::size_t put = 0;
    int wrc = platform::WriteBytes(Handle(), static_cast<uint64_t>(k.Offset), k.Bytes.data(),
                                   k.Bytes.size(), put);
    if (wrc == platform::dos::kOk && put < k.Bytes.size()) wrc = platform::dos::kDiskWriteError;
    // The first error is the one returned, yet the loop goes on so that the remaining counters are
    // still restored.
    if (rc == platform::dos::kOk) rc = wrc;
  }
  return rc;
}

}  // namespace engine
