#include "engine/base/string_collection.h"

namespace engine {
namespace {

TextLine* NewLine(uint8_t ending, const std::string& text) {
  return new TextLine{ending, text.substr(0, 255)};
}

}  // namespace

int32_t StringCollection::TextSize() const {
  int32_t size = 0;
  for (int i = 0; i < Count(); ++i) {
    if (const TextLine* line = Items()[i]) size += static_cast<int32_t>(line->Text.size()) + 2;
  }
  return size;
}

void StringCollection::AddLine(uint8_t ending, const std::string& text) {
  TextLine* line = NewLine(ending, text);
  int before = Count();
  Add(line);
  if (Count() == before) delete line;  // refused: the line was not taken
}

void StringCollection::InsertLine(uint8_t ending, const std::string& text, int index) {
  TextLine* line = NewLine(ending, text);
  int before = Count();
  InsertAt(index, line);
  if (Count() == before) delete line;
}

}  // namespace engine
