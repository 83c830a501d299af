#include "engine/base/string_collection.h"

#include <memory>

namespace engine {
namespace {

std::unique_ptr<TextLine> NewLine(uint8_t ending, const std::string& text) {
  return std::make_unique<TextLine>(TextLine{ending, text.substr(0, 255)});
}

}  // namespace

int32_t StringCollection::TextSize() const {
  int32_t size = 0;
  for (int i = 0; i < Count(); ++i) {
    if (const TextLine* line = Items()[i]) size += static_cast<int32_t>(line->Text.size()) + 2;
  }
  return size;
}

// A refused insertion (its Error may return, or not return at all) leaves the line with its owner
// here, so it is freed on every path; a line that was taken is released to the collection.
void StringCollection::AddLine(uint8_t ending, const std::string& text) {
  std::unique_ptr<TextLine> line = NewLine(ending, text);
  int before = Count();
  Add(line.get());
  if (Count() > before) (void)line.release();  // the collection owns it now
}

void StringCollection::InsertLine(uint8_t ending, const std::string& text, int index) {
  std::unique_ptr<TextLine> line = NewLine(ending, text);
  int before = Count();
  InsertAt(index, line.get());
  if (Count() > before) (void)line.release();  // the collection owns it now
}

}  // namespace engine
