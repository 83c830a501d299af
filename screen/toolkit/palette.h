// The colours of the screens: the sixteen colour numbers of the text screen by name, and the
// colours each screen is drawn in. Every screen takes its colours from here.
#pragma once

#include <cstdint>

namespace screen::palette {

// Colour numbers (0-7 also as backgrounds).
inline constexpr uint8_t kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
                         kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9,
                         kLightGreen = 10, kLightCyan = 11, kLightRed = 12, kLightMagenta = 13,
                         kYellow = 14, kWhite = 15;

// The five colour slots of the list, the form and the memo screens (SetColours).
struct ColourSlots {
  uint8_t NormalFore, HighlightFore, Background, InputFore, InputBack;
};
inline constexpr ColourSlots kTableScreens = {kYellow, kLightCyan, kBlue, kBlue, kLightGrey};

// The cursor row on a terminal without colours: black on light grey, shown in reverse video.
inline constexpr uint8_t kCursorRowWithoutColours = kLightGrey << 4 | kBlack;

// The screen behind the programs' windows: white on black.
inline constexpr uint8_t kProgramFore = kWhite, kProgramBack = kBlack;
// The scan's progress window of catalog: yellow on blue.
inline constexpr uint8_t kProgressFore = kYellow, kProgressBack = kBlue;
// The warning window of purge: red on light grey.
inline constexpr uint8_t kWarningFore = kRed, kWarningBack = kLightGrey;

}  // namespace screen::palette
