// DbfTable: field lookup, typed and textual field access, and memo fields.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/convert/dates.h"
#include "engine/convert/numbers.h"
#include "engine/convert/strings.h"
#include "engine/table/dbase7_fields.h"
#include "engine/table/dbf_table.h"
#include "platform/ascii.h"

namespace engine {
namespace {

// These two differ only in case: small letters show a field that links no memo, capitals one that
// does.
const char* const kNoMemoText = "---memo---";
const char* const kMemoText = "---MEMO---";

// The .FPT memo type of a memo field's memos.
uint32_t MemoTypeOf(char fieldType) {
  // M fields and the W fields that MemoFieldReadable lets through both end in the default, the
  // text type.
  switch (fieldType) {
    case 'P':
      return fpt_type::kPicture;
    case 'G':
      return fpt_type::kObject;
    default:
      return fpt_type::kText;
  }
}

// Puts the first block of a memo just written into its field when it is not the old one.
void PutMemoBlock(uint8_t* record, const FieldDescriptor& field, BlockNo old, BlockNo written) {
  // An unchanged number leaves the field's bytes alone. Otherwise the copy takes as many bytes as
  // the fitted text has, so fitting it to the field's width is what keeps it out of the next
  // field.
  if (written == old) return;
  std::string fitted = RightJustify(IntToText(written, 10), field.Width());
  std::copy(fitted.begin(), fitted.end(), record + field.Offset());
}

}  // namespace

// The first block number that a memo field holds: its digits after leading blanks, read as a
// 32-bit number so that memo files beyond 32767 blocks keep working. 0 for a blank field, and for
// anything that is not a block number at all.
BlockNo MemoBlockOf(const std::string& raw) {
  return static_cast<BlockNo>(table_format::TextPointerBlock(raw));
}

// Field numbers start at 1, the vector at 0: field 1 is fields_[0]. Being const, this leaves
// lastField_ alone, which suits the queries about a field's shape below.
const FieldDescriptor* DbfTable::Field(FieldNo n) const {
  if (n < 1 || n > NumFields()) return nullptr;
  return &fields_[static_cast<std::size_t>(n - 1)];
}

// As Field, but remembers the field found in lastField_. A number out of range leaves the field
// remembered before, whereas a name that is not found sets lastField_ to null.
const FieldDescriptor* DbfTable::FieldAt(FieldNo n) {
  if (n < 1 || n > NumFields()) return nullptr;
  lastField_ = &fields_[static_cast<std::size_t>(n - 1)];
  return lastField_;
}

// The name as given, cut to 255 characters, with its trailing blanks dropped, is compared with
// each field's Name() letter by letter, a-z taken as A-Z: UpperCase and TrimRight of the name
// equal to the field's name, without making either text.
const FieldDescriptor* DbfTable::FindField(const std::string& name) const {
  // The cut comes before the trimming, so blanks at the end of the first 255 characters go too.
  // "name  " gets length 4 and finds NAME; a name of blanks only gets length 0.
  std::size_t length = std::min<std::size_t>(name.size(), kMaxTextLength);
  while (length > 0 && name[length - 1] == ' ') --length;
  for (const FieldDescriptor& field : fields_) {
    const std::string_view own = field.Name();
    if (own.size() != length) continue;
    std::size_t i = 0;
    while (i < length) {
      // Only the given name is raised to capitals; the field's own name is compared as it stands.
      // Of two fields with the same name the first one is found.
      if (platform::AsciiUpper(name[i]) != own[i]) break;
      ++i;
    }
    if (i == length) return &field;
  }
  return nullptr;
}

// An unknown name is reported and gives null. A wrong type is reported too, but the field is still
// returned, so where Error comes back the caller goes on to read or write it.
const FieldDescriptor* DbfTable::TypedField(const std::string& name, char type) {
  lastField_ = FindField(name);
  if (lastField_ == nullptr) {
    Error(table_error::kNoSuchField, table_info::kField);
    return nullptr;
  }
  // A floating field (F, dBASE IV) holds its number as numeric text, as N does.
  bool numeric = type == 'N' && lastField_->Type() == 'F';
  if (lastField_->Type() != type && !numeric) {
    Error(table_error::kWrongFieldType, table_info::kField);
  }
  return lastField_;
}

std::string DbfTable::RawText(const FieldDescriptor& field) const {
  if (IsBinaryField(field)) {
    return dbase7::FieldText(field.Type(),
                             std::span(record_.data() + field.Offset(), field.Width()));
  }
  // The stored bytes at their full width, padding included; the fitting done by PutText is not
  // undone here.
  return std::string(reinterpret_cast<const char*>(record_.data()) + field.Offset(), field.Width());
}

// Takes the first of three ways that applies: FoxPro's own coding, dBASE 7's binary form, or plain
// characters fitted to the width. Only the record buffer is changed; the typed and display setters
// all end here.
void DbfTable::PutText(const FieldDescriptor& field, const std::string& text) {
  if (foxpro_ && static_cast<std::size_t>(field.Number()) <= foxpro_->Fields().size()) {
    const auto index = static_cast<std::size_t>(field.Number() - 1);
    const FoxProField& coded = foxpro_->Fields()[index];
    if (coded.BinaryCoded || coded.Facts.VarLength()) {
      // Put answers with a text, and one that is not empty is a refusal, reported as a wrong type.
      // Either way the field is done with: the character forms below would spoil a coded field.
      if (!foxpro_->Put(std::span<uint8_t>(record_.data(), recordLength_), index, text).empty()) {
        Error(table_error::kWrongFieldType, table_info::kField);
      }
      return;
    }
    // A text written into a nullable field is its value: the field is null no more.
    foxpro_->MarkNotNull(std::span<uint8_t>(record_.data(), recordLength_), index);
  }
  if (IsBinaryField(field)) {
    // A text that is no value of the type leaves the field as it was.
    (void)dbase7::ParseFieldText(field.Type(), TrimRight(TrimLeft(text)),
                                 std::span(record_.data() + field.Offset(), field.Width()));
    return;
  }
  // Characters, dates and logicals start at the left, the rest end at the right. In a field 8
  // wide, "Ann" as C is followed by five blanks, while "12.5" as N has four blanks before it.
  char type = field.Type();
  bool leftAligned = type == 'C' || type == 'D' || type == 'L';
  uint8_t* out = record_.data() + field.Offset();
  if (leftAligned) {  // as PadRight, straight into the buffer: a field is at most 255 wide
    std::size_t width = field.Width();
    // A text too long loses its end: of 10 characters in a field 8 wide the first 8 are kept, and
    // the fill then covers 0 bytes.
    std::size_t kept = std::min(text.size(), width);
    std::memcpy(out, text.data(), kept);
    std::memset(out + kept, ' ', width - kept);
    return;
  }
  std::string fitted = RightJustify(text, field.Width());
  std::copy(fitted.begin(), fitted.end(), out);
}

// Answers 0 for a number out of range, which a field without decimals gives as well; FieldType
// tells the two apart, with its '\0' for no field.
uint8_t DbfTable::FieldDecimals(FieldNo n) const {
  const FieldDescriptor* f = Field(n);
  return f ? f->Decimals() : 0;
}

uint16_t DbfTable::FieldWidth(FieldNo n) const {
  const FieldDescriptor* f = Field(n);
  return f ? f->Width() : 0;
}

std::string DbfTable::FieldName(FieldNo n) const {
  const FieldDescriptor* f = Field(n);
  return f ? std::string(f->Name()) : std::string();
}

char DbfTable::FieldType(FieldNo n) const {
  const FieldDescriptor* f = Field(n);
  return f ? f->Type() : '\0';
}

// Here and in the pairs below, the form by name checks the field's type through TypedField; the
// form by number takes a field of whatever type and converts its text as it is. No field gives 0,
// as does a text that is no date.
int32_t DbfTable::GetDateByName(const std::string& name) {
  const FieldDescriptor* f = TypedField(name, 'D');
  return f ? TextToDayOrZero(FieldText(*f)) : 0;
}

int32_t DbfTable::GetDateByNumber(FieldNo n) {
  const FieldDescriptor* f = FieldAt(n);
  return f ? TextToDayOrZero(FieldText(*f)) : 0;
}

void DbfTable::PutDateByName(const std::string& name, int32_t day) {
  if (const FieldDescriptor* f = TypedField(name, 'D')) PutText(*f, DayToRecordText(day));
}

void DbfTable::PutDateByNumber(FieldNo n, int32_t day) {
  if (const FieldDescriptor* f = FieldAt(n)) PutText(*f, DayToRecordText(day));
}

// Text access suits every type, so there is no type check, and an unknown name is not reported:
// the answer is empty and lastField_ is null.
std::string DbfTable::GetTextByName(const std::string& name) {
  lastField_ = FindField(name);
  return lastField_ ? FieldText(*lastField_) : std::string();
}

std::string DbfTable::GetTextByNumber(FieldNo n) {
  const FieldDescriptor* f = FieldAt(n);
  return f ? FieldText(*f) : std::string();
}

// A name that is not found stores nothing and reports nothing, unlike the typed setters by name.
void DbfTable::PutTextByName(const std::string& name, const std::string& text) {
  lastField_ = FindField(name);
  if (lastField_) PutText(*lastField_, text);
}

void DbfTable::PutTextByNumber(FieldNo n, const std::string& text) {
  if (const FieldDescriptor* f = FieldAt(n)) PutText(*f, text);
}

bool DbfTable::GetLogicalByName(const std::string& name) {
  const FieldDescriptor* f = TypedField(name, 'L');
  return f ? TextToLogical(FieldText(*f)) : false;
}

bool DbfTable::GetLogicalByNumber(FieldNo n) {
  const FieldDescriptor* f = FieldAt(n);
  return f ? TextToLogical(FieldText(*f)) : false;
}

void DbfTable::PutLogicalByName(const std::string& name, bool value) {
  if (const FieldDescriptor* f = TypedField(name, 'L')) PutText(*f, LogicalToText(value));
}

void DbfTable::PutLogicalByNumber(FieldNo n, bool value) {
  if (const FieldDescriptor* f = FieldAt(n)) PutText(*f, LogicalToText(value));
}

// Asking for N lets floating fields (F) through as well, since TypedField accepts them for it.
double DbfTable::GetNumberByName(const std::string& name) {
  const FieldDescriptor* f = TypedField(name, 'N');
  return f ? TextToReal(FieldText(*f)) : 0.0;
}

double DbfTable::GetNumberByNumber(FieldNo n) {
  const FieldDescriptor* f = FieldAt(n);
  return f ? TextToReal(FieldText(*f)) : 0.0;
}

void DbfTable::PutNumberByName(const std::string& name, double value) {
  if (const FieldDescriptor* f = TypedField(name, 'N')) {
    // The number is formatted with the field's own width and decimals, so the same value can be
    // stored as different texts in two fields.
    PutText(*f, RealToText(value, f->Width(), f->Decimals()));
  }
}

void DbfTable::PutNumberByNumber(FieldNo n, double value) {
  if (const FieldDescriptor* f = FieldAt(n))
    PutText(*f, RealToText(value, f->Width(), f->Decimals()));
}

namespace {

std::string DisplayText(char type, const std::string& raw) {
  std::string trimmed = TrimRight(raw);
  switch (type) {
    case 'D': {
      // A blank date, or one that gives no day above 0, is shown as zeros, in the same length as
      // the dates shown with the present century setting.
      if (TextToDayOrZero(trimmed) > 0) return DayToDisplayText(TextToDayOrZero(trimmed));
      return DateState().CenturyOn ? "00/00/0000" : "00/00/00";
    }
    case 'N':
    case 'F':
      return TrimLeft(trimmed);
    case 'L':
      return TextToLogical(trimmed) ? "T" : "F";
    case 'M':
      // This compares texts, not numbers: an empty field and "0" are not above "0" and show no
      // memo, while "17" is. Only M comes here; the other memo types fall to the default and show
      // their trimmed text.
      return TrimLeft(trimmed) <= std::string("0") ? kNoMemoText : kMemoText;
    default:
      return trimmed;
  }
}

}  // namespace

std::string DbfTable::GetDisplayByName(const std::string& name) {
  lastField_ = FindField(name);
  return lastField_ ? DisplayText(lastField_->Type(), FieldText(*lastField_)) : std::string();
}

std::string DbfTable::GetDisplayByNumber(FieldNo n) {
  const FieldDescriptor* f = FieldAt(n);
  return f ? DisplayText(f->Type(), FieldText(*f)) : std::string();
}

namespace {

// A date goes from its typed form to a day number and from there to the record's form; other types
// pass unchanged.
std::string StoredForm(char type, const std::string& text) {
  return type == 'D' ? DayToRecordText(TextToDay(text)) : text;
}

}  // namespace

void DbfTable::PutDisplayByName(const std::string& name, const std::string& text) {
  lastField_ = FindField(name);
  if (lastField_ == nullptr) return;
  // Only a date has a display form that differs from what PutText takes; a number typed as text is
  // merely justified to the width.
  if (lastField_->Type() != 'D') {
    PutText(*lastField_, text);  // stored as displayed, without a copy
    return;
  }
  PutText(*lastField_, StoredForm(lastField_->Type(), text));
}

void DbfTable::PutDisplayByNumber(FieldNo n, const std::string& text) {
  const FieldDescriptor* f = FieldAt(n);
  if (f == nullptr) return;
  if (f->Type() != 'D') {
    PutText(*f, text);  // stored as displayed, without a copy
    return;
  }
  PutText(*f, StoredForm(f->Type(), text));
}

void DbfTable::InsertMemoLine(int16_t lineNo, const std::string& text) {
  if (memo_) memo_->StoreLine(static_cast<int16_t>(lineNo - 1), text);
}

bool DbfTable::MemoFieldReadable(int info) {
  const char type = lastField_ == nullptr ? '\0' : lastField_->Type();
  const bool memoField = type == 'M' || (foxpro_ && (type == 'G' || type == 'P' || type == 'W'));
  if (!memoField) {
    Error(table_error::kWrongFieldType, info);
    return false;
  }
  if (!memo_ && !fpt_) {
    Error(table_error::kNoMemoFile, info);
    return false;
  }
  return true;
}

void DbfTable::LoadMemo(const std::string& name) {
  lastField_ = FindField(name);
  if (!MemoFieldReadable(table_info::kLoadMemo)) return;
  if (!memo_) {  // the lines of the memo editor are the .DBT's
    Error(table_error::kNoMemoFile, table_info::kLoadMemo);
    return;
  }
  memo_->ReadMemo(MemoBlockOf(FieldText(*lastField_)));
}

void DbfTable::StoreMemo(const std::string& name, EndLinking linking) {
  lastField_ = FindField(name);
  if (!MemoFieldReadable(table_info::kStoreMemo)) return;
  if (!memo_) {
    Error(table_error::kNoMemoFile, table_info::kStoreMemo);
    return;
  }
  const FieldDescriptor& field = *lastField_;
  // Taken before PutMemoBlock overwrites the field, because NoteStoredMemo keeps the former text.
  std::string oldText = RawText(field);
  BlockNo old = MemoBlockOf(oldText);
  BlockNo written = memo_->WriteMemo(old, linking);
  // The new number goes into the record buffer only; the record on disk links the old memo until
  // it is written.
  PutMemoBlock(RecordBuffer(), field, old, written);
  NoteStoredMemo(field, oldText, old, written);
}

std::string DbfTable::LoadMemoBytes(const std::string& name) {
  lastField_ = FindField(name);
  if (!MemoFieldReadable(table_info::kLoadMemo)) return std::string();
  // A .FPT goes before a .DBT here, as in StoreMemoBytes. After an error the answer is an empty
  // text, the same as for an empty memo, so only the reported error tells them apart.
  if (fpt_) return fpt_->ReadMemo(MemoBlockOf(FieldText(*lastField_))).Bytes;
  return memo_->ReadMemoBytes(MemoBlockOf(FieldText(*lastField_)));
}

void DbfTable::StoreMemoBytes(const std::string& name, std::string_view bytes, EndLinking linking) {
  lastField_ = FindField(name);
  if (!MemoFieldReadable(table_info::kStoreMemo)) return;
  const FieldDescriptor& field = *lastField_;
  std::string oldText = RawText(field);
  // The number is read from the field's text form, as the loading functions do, while oldText
  // keeps what RawText gives for the note.
  BlockNo old = MemoBlockOf(FieldText(field));
  BlockNo written = 0;
  if (fpt_) {
    written = fpt_->WriteMemo(old, MemoTypeOf(field.Type()), bytes);
    // FoxPro's fields get the number through foxpro_, which may code it otherwise than as digits.
    // This counts on foxpro_ being set whenever fpt_ is.
    if (written != old) {
      foxpro_->PutMemoBlock(std::span<uint8_t>(record_.data(), recordLength_),
                            static_cast<std::size_t>(field.Number() - 1),
                            static_cast<uint32_t>(written));
    }
  } else {
    written = memo_->WriteMemoBytes(old, bytes, linking);
    PutMemoBlock(RecordBuffer(), field, old, written);
  }
  NoteStoredMemo(field, oldText, old, written);
}

void DbfTable::NoteStoredMemo(const FieldDescriptor& field, const std::string& oldText, BlockNo old,
                              BlockNo written) {
  // Keeps one entry per field for the record in the buffer: the block stored last, and the text
  // and block that the field had before the first store.
  if (written == old) return;  // rewritten in place (first format), or nothing written
  // Fields are told apart by the address of their descriptor, so the entries hold only as long as
  // fields_ is not rebuilt or moved.
  auto same = std::find_if(storedMemos_.begin(), storedMemos_.end(),
                           [&field](const StoredMemo& m) { return m.Field == &field; });
  if (same == storedMemos_.end()) {
    storedMemos_.push_back({&field, written, oldText, old});
    return;
  }
  // Stored again before the record was written: the memo stored before is linked by no record.
  if (memo_ && same->Block != 0) (void)memo_->GiveBackBlocks(same->Block);
  if (fpt_ && same->Block != 0) (void)fpt_->GiveBackBlocks(same->Block);
  // OldText and OldBlock stay as first noted, since they describe the memo that the record had
  // before. With 5 in the field, a store to 9 notes 9 over 5; a second store to 12 gives back 9
  // and leaves 12 over 5.
  same->Block = written;
  // The field was empty before the first store and is empty again, so nothing is left to note. Had
  // it linked block 5, the entry would stay, with Block 0.
  if (written == 0 && same->OldBlock == 0) storedMemos_.erase(same);
}

// An error also answers kFits, so the result speaks of the memo's fit only when no error was
// reported.
MemoFit DbfTable::LoadMemoChecked(const std::string& name) {
  lastField_ = FindField(name);
  if (!MemoFieldReadable(table_info::kLoadMemo)) return MemoFit::kFits;
  if (!memo_) {
    Error(table_error::kNoMemoFile, table_info::kLoadMemo);
    return MemoFit::kFits;
  }
  return memo_->ReadMemoChecked(MemoBlockOf(FieldText(*lastField_)));
}

}  // namespace engine
