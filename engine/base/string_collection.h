// StringCollection: a collection of owned text lines, the form in which memo text is held.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/collection.h"

namespace engine {

// How a line of text ended.
constexpr uint8_t kHardLineEnd = 13;   // a carriage return typed or stored
constexpr uint8_t kSoftLineEnd = 141;  // a word wrap (8Dh)

// One line: how it ended and its text (code page 437, at most 255 characters).
struct TextLine {
  uint8_t Ending;
  std::string Text;
};

class StringCollection : public Collection<TextLine> {
 public:
  StringCollection(int capacity, int growBy) : Collection<TextLine>(capacity, growBy) {}

  // The size of the text when every line is stored with a two-byte line end: the sum over all
  // non-null lines of their length + 2.
  int32_t TextSize() const;

  // Appends a new line (the text is cut to 255 characters).
  void AddLine(uint8_t ending, const std::string& text);

  // Inserts a new line before the line at `index` (0 to Count(); otherwise Error(213, 0)).
  void InsertLine(uint8_t ending, const std::string& text, int index);
};

}  // namespace engine
