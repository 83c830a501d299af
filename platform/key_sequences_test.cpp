/*
 * Checks what DecodeKeySequence answers for whole, unknown, unfinished, broken and foreign input.
 * The tables leave out the leading Esc, which Esc() puts back, so each expected length counts one
 * byte more than the text shown. Length is checked beside the kind because it tells where the next
 * key begins. The last test runs the list of CommonKeySequences through the same decoder, so the
 * two cannot drift apart.
 */
#include "platform/key_sequences.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace platform {
namespace {

using Kind = KeySequence::Kind;

std::string Esc(const std::string& rest) {
  return "\x1b" + rest;
}

// The second number less 1 is a set of bits. In "[1;6H" 6 - 1 = 5 is Shift with Ctrl, and Ctrl
// wins, giving Ctrl-Home. In "[21;5~" 21 is F10, nine steps of 0x100 above F1, so its Ctrl code is
// 0x5E00 + 0x0900 = 0x6700.
TEST(KeySequenceTest, TheVariantsOfTheKeysDecodeToTheirBiosCodes) {
  struct Case {
    std::string rest;  // after the Esc
    uint16_t bios;
  } cases[] = {
      // Home and End: VT220, rxvt, xterm (normal and application mode).
      {"[1~", key::kHome},
      {"[7~", key::kHome},
      {"[H", key::kHome},
      {"OH", key::kHome},
      {"[4~", key::kEnd},
      {"[8~", key::kEnd},
      {"[F", key::kEnd},
      {"OF", key::kEnd},
      {"[2~", key::kIns},
      {"[3~", key::kDel},
      {"[5~", key::kPgUp},
      {"[6~", key::kPgDn},
      {"[A", key::kUp},
      {"OB", key::kDown},
      {"[C", key::kRight},
      {"OD", key::kLeft},
      {"[Z", key::kShiftTab},
      // F1 to F12.
      {"OP", key::kF1},
      {"OQ", 0x3C00},
      {"OR", 0x3D00},
      {"OS", 0x3E00},
      {"[11~", key::kF1},
      {"[12~", 0x3C00},
      {"[13~", 0x3D00},
      {"[14~", 0x3E00},
      {"[15~", 0x3F00},
      {"[17~", 0x4000},
      {"[18~", 0x4100},
      {"[19~", 0x4200},
      {"[20~", key::kF9},
      {"[21~", key::kF10},
      {"[23~", 0x8500},
      {"[24~", 0x8600},
      {"[[A", key::kF1},
      {"[[E", 0x3F00},
      // xterm's modifiers: Shift (2), Alt (3), Ctrl (5), Ctrl-Shift (6).
      {"[1;5H", key::kCtrlHome},
      {"[1;5F", key::kCtrlEnd},
      {"[5;5~", key::kCtrlPgUp},
      {"[6;5~", key::kCtrlPgDn},
      {"[1;6H", key::kCtrlHome},
      {"[1;2H", key::kHome},
      {"[1;2F", key::kEnd},
      {"[21;2~", key::kShiftF10},
      {"[1;2P", 0x5400},
      {"[1;3H", 0x9700},
      {"[21;5~", 0x6700},
      {"[1;5D", 0x7300},
      {"O5H", key::kCtrlHome},
      // rxvt's modifiers.
      {"[7^", key::kCtrlHome},
      {"[8^", key::kCtrlEnd},
      {"[5^", key::kCtrlPgUp},
      {"[6^", key::kCtrlPgDn},
      // The keypad in application mode types its characters.
      {"OM", key::kEnter},
      {"Op", BiosKeyForChar('0')},
      {"Oy", BiosKeyForChar('9')},
      {"Ok", BiosKeyForChar('+')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Esc " + c.rest);
    const std::string bytes = Esc(c.rest);
    KeySequence k = DecodeKeySequence(bytes);
    EXPECT_EQ(k.What, Kind::kKey);
    EXPECT_EQ(k.Bios, c.bios);
    EXPECT_EQ(k.Length, bytes.size());
    // What follows the sequence is not part of it.
    KeySequence followed = DecodeKeySequence(bytes + "x\x1b[A");
    EXPECT_EQ(followed.What, Kind::kKey);
    EXPECT_EQ(followed.Length, bytes.size());
  }
}

// Each is well formed but names no key: 10 and 16 are gaps in the numbering, the 7 of "[1;7H"
// means Alt with Ctrl, a letter takes no first number above 1 ("[2H"), and a keypad key takes no
// modifier ("O2M").
TEST(KeySequenceTest, ACompleteSequenceOfNoKeyIsDroppedWhole) {
  const std::string cases[] = {
      "[99~",     "[200~",     "[201~", "[0~",  "[10~",  "[16~", "[25~",     "[1;7H",
      "[1;9H",    "[1;5;1H",   "[2H",   "[?1h", "[>0c",  "[1 q", "[<0;1;2M", "[M",
      "[38:5:1m", "[9999999~", "Oz",    "O2M",  "[1;3Z", "[9^",  "[[Z",      "[I",
  };
  for (const std::string& rest : cases) {
    SCOPED_TRACE("Esc " + rest);
    const std::string bytes = Esc(rest);
    // The text after the sequence must stay out of Length, or typed characters would be lost with
    // it.
    KeySequence k = DecodeKeySequence(bytes + "abc");
    EXPECT_EQ(k.What, Kind::kDropped);
    EXPECT_EQ(k.Length, bytes.size());
  }
}

// "[12 " ends in an intermediate byte and still lacks its final one; "[[" may yet become F1 to F5.
TEST(KeySequenceTest, TheBeginningOfASequenceWaitsForMore) {
  for (const std::string rest : {"[", "[1", "[1;", "[1;5", "[20", "[12 ", "O", "O5", "[["}) {
    SCOPED_TRACE("Esc " + rest);
    EXPECT_EQ(DecodeKeySequence(Esc(rest)).What, Kind::kPartial);
  }
  // A sequence that never ends is dropped as far as it came.
  const std::string runaway = Esc("[" + std::string(kMaxKeySequence, '1'));
  // With Esc and '[' this is 34 bytes, past the limit of 32, so the answer changes from kPartial
  // to kDropped; otherwise a reader would wait for more without end.
  KeySequence k = DecodeKeySequence(runaway);
  EXPECT_EQ(k.What, Kind::kDropped);
  EXPECT_EQ(k.Length, runaway.size());
}

// The length stops before the offending byte: "[1\r" gives 3 for Esc, '[' and '1'. 0x7F lies just
// past 0x7E, the last byte that can end a sequence.
TEST(KeySequenceTest, ABrokenSequenceIsDroppedUpToTheByteThatBrokeIt) {
  struct Case {
    std::string rest;
    std::size_t length;  // Esc included
  } cases[] = {
      {"[1\r", 3},     // Enter stays a key of its own
      {"[\x1b[A", 2},  // so does the next sequence
      {"[12\x7f", 4}, {"O\t", 2}, {"[[\x01", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Esc " + c.rest);
    KeySequence k = DecodeKeySequence(Esc(c.rest));
    EXPECT_EQ(k.What, Kind::kDropped);
    EXPECT_EQ(k.Length, c.length);
  }
}

TEST(KeySequenceTest, WhatIsNoSequenceIsLeftToTheCaller) {
  // The split literals keep a hex digit out of the escape: "\x1ba" would be read as one number.
  for (const std::string bytes : {"\x1b",
                                  "\x1b"
                                  "a",
                                  "\x1b\x1b", "[A", "",
                                  "\x1b"
                                  "1"}) {
    EXPECT_EQ(DecodeKeySequence(bytes).What, Kind::kNone);
  }
}

TEST(KeySequenceTest, EveryCommonSequenceIsAKey) {
  // The floor keeps the loop below from passing on an empty list.
  EXPECT_GE(CommonKeySequences().size(), 40u);
  for (const std::string& s : CommonKeySequences()) {
    SCOPED_TRACE(s.substr(1));
    KeySequence k = DecodeKeySequence(s);
    EXPECT_EQ(k.What, Kind::kKey);
    EXPECT_EQ(k.Length, s.size());
  }
}

}  // namespace
}  // namespace platform
