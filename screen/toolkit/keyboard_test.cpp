#include "screen/toolkit/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"
#include "testsupport/scripted_keyboard.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;

// A key script: BIOS codes, with typed text spelled out as the keys that type it.
class Script {
 public:
  Script() = default;
  Script(std::initializer_list<uint16_t> codes) : codes_(codes) {}
  Script& Keys(std::initializer_list<uint16_t> codes) {
    codes_.insert(codes_.end(), codes);
    return *this;
  }
  Script& Type(const std::string& text) {
    for (char c : text) codes_.push_back(platform::BiosKeyForChar(static_cast<uint8_t>(c)));
    return *this;
  }
  void Play() const {
    for (uint16_t code : codes_) TheConsole().TypeKeys({code});
  }

 private:
  std::vector<uint16_t> codes_;
};

Script Typed(const std::string& text) {
  return Script().Type(text);
}

// The options the tests give EditLine.
LineEditOptions ExitOn(const std::string& keys) {
  LineEditOptions options;
  options.ExitKeys = keys;
  return options;
}
LineEditOptions Numeric() {
  LineEditOptions options;
  options.NumericMode = true;
  return options;
}
LineEditOptions NoAutoExit() {
  LineEditOptions options;
  options.NoAutoExit = true;
  return options;
}

class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    TheConsole().Reset();
    StartKeyboard();
  }
  void TearDown() override {
    TheConsole().Reset();
    Keyboard().Reset();
  }

  // Plays `script` into a field of `width` at column 5, row 3 (the headless keyboard answers Esc
  // once the script is used up) with `options` and answers the text EditLine gives; last_ is how
  // it ended.
  std::string Edit(const std::string& initial, int width, const Script& script,
                   const LineEditOptions& options = {}) {
    script.Play();
    last_ = EditLine(initial, kX, kY, width, options);
    return last_.Text;
  }
  static int Beeps() { return TheConsole().BeepCount; }
  // The cursor position inside the field (1 for the first character).
  static int CursorPosition() { return platform::WhereX() - kX + 1; }
  static std::string Shown(int length) { return TheConsole().Text(kX, kY, length); }

  static constexpr int kX = 5;
  static constexpr int kY = 3;
  LineEdit last_;
};

TEST_F(KeyboardTest, StartUpClearsTheFlags) {
  KeyboardState& k = Keyboard();
  k.LastKey = 68;
  k.ExtendedKey = true;
  StartKeyboard();
  EXPECT_EQ(k.LastKey, 0);
  EXPECT_FALSE(k.ExtendedKey);
  // An EditLine without options then edits plain text: F1 does not end it, a letter is taken
  // without a beep, and typing past the end ends the field.
  EXPECT_EQ(Edit("AB", 2, Typed("x").Keys({key::kF1}).Type("y")), "xy");
  EXPECT_FALSE(last_.Escaped);
  EXPECT_EQ(last_.Key, 'y');
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(KeyboardTest, GetKeyGivesCharacterCodesAndScanCodes) {
  TheConsole().TypeKeys({platform::BiosKeyForChar('a'), key::kF10, key::kEnter});
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_FALSE(Keyboard().ExtendedKey);
  EXPECT_EQ(GetKey(), 68);
  EXPECT_TRUE(Keyboard().ExtendedKey);
  EXPECT_EQ(Keyboard().LastKey, 68);
  WaitKey();
  EXPECT_EQ(Keyboard().LastKey, 13);
  EXPECT_FALSE(Keyboard().ExtendedKey);
}

// Every key is one read of the console's keys, whatever reads them: an extended key gives its
// scan code at once, and a key read without GetKey is not seen by it.
TEST_F(KeyboardTest, GetKeyReadsEachKeyOnceFromTheConsolesKeys) {
  TheConsole().TypeKeys({key::kF1, platform::BiosKeyForChar('x'), key::kHome, key::kCtrlPgUp,
                         key::kDown, key::kUp, key::kEnter});
  const struct {
    uint8_t Code;
    bool Extended;
  } expected[] = {{0x3B, true}, {'x', false}, {0x47, true}, {0x84, true}, {0x50, true}};
  for (const auto& e : expected) {
    EXPECT_EQ(GetKey(), e.Code);
    EXPECT_EQ(Keyboard().ExtendedKey, e.Extended) << int(e.Code);
  }
  EXPECT_EQ(platform::ReadKey(), key::kUp);
  EXPECT_EQ(GetKey(), 13);
  EXPECT_FALSE(Keyboard().ExtendedKey);
  EXPECT_EQ(GetKey(), 27);  // the empty script answers Esc
}

TEST_F(KeyboardTest, WarningBeepRingsOnce) {
  WarningBeep();
  EXPECT_EQ(Beeps(), 1);
}

struct EditCase {
  const char* Name;
  std::string Initial;
  int Width;
  Script Keys;
  std::string Result;
  int Beeps = 0;
};

TEST_F(KeyboardTest, EditingInTextMode) {
  const std::vector<EditCase> cases = {
      {"Enter keeps the text", "ABC", 10, {key::kEnter}, "ABC"},
      {"the first character replaces the text", "ABC", 10, Typed("X").Keys({key::kEnter}), "X"},
      {"after a cursor key typing inserts", "ABC", 10, Script{key::kRight}.Type("X"), "AXBC"},
      {"End then typing appends", "ABC", 10, Script{key::kEnd}.Type("X"), "ABCX"},
      {"Home after End", "ABC", 10, Script{key::kEnd, key::kHome}.Type("X"), "XABC"},
      {"Left stops at the first position", "ABC", 10, Script{key::kLeft, key::kLeft}.Type("X"),
       "XABC"},
      {"Right stops after the last character", "ABC", 10,
       Script{key::kRight, key::kRight, key::kRight, key::kRight, key::kRight}.Type("X"), "ABCX"},
      {"Left after Right", "ABC", 10, Script{key::kRight, key::kRight, key::kLeft}.Type("X"),
       "AXBC"},
      {"Ins switches to overwrite", "ABC", 10, Script{key::kIns, key::kRight}.Type("X"), "AXC"},
      {"Ins twice inserts again", "ABC", 10, Script{key::kIns, key::kIns, key::kRight}.Type("X"),
       "AXBC"},
      {"overwrite past the end appends", "ABC", 10, Script{key::kIns, key::kEnd}.Type("XY"),
       "ABCXY"},
      {"Backspace at the end", "ABC", 10, Script{key::kEnd, key::kBackspace}, "AB"},
      {"Backspace on the first position", "ABC", 10, Script{key::kBackspace}.Type("X"), "XABC"},
      {"Backspace deletes before the cursor", "ABC", 10,
       Script{key::kRight, key::kRight, key::kBackspace}.Type("X"), "AXC"},
      {"Backspace in overwrite mode", "ABC", 10,
       Script{key::kIns, key::kEnd, key::kBackspace, key::kBackspace}.Type("X"), "AX"},
      {"Del deletes under the cursor", "ABC", 10, Script{key::kDel}, "BC"},
      {"Del in the middle", "ABC", 10, Script{key::kRight, key::kDel}.Type("X"), "AXC"},
      {"Del at the end does nothing", "ABC", 10, Script{key::kEnd, key::kDel}, "ABC"},
      {"Del in overwrite mode", "ABC", 10, Script{key::kIns, key::kDel, key::kDel}, "C"},
      {"keys the editor does not know", "ABC", 10,
       Script{key::kF1, key::kF2, key::kCtrlY, key::kShiftF10, key::kCtrlPgUp}.Type("X"), "XABC"},
      {"editing an empty text", "", 10, Typed("AB").Keys({key::kLeft}).Type("X"), "AXB"},
      {"an insertion into a full field drops the last character", "ABC", 3,
       Script{key::kRight}.Type("X").Keys({key::kEnter}), "AXB", 1},
      {"characters inserted one after the other keep their order", "ABCD", 4,
       Script{key::kRight}.Type("XY").Keys({key::kEnter}), "AXYB", 2},
      {"the last free position ends the field", "AB", 3, Script{key::kEnd}.Type("XY"), "ABX"},
      {"a typed O in the last free position ends the field", "AB", 3, Script{key::kEnd}.Type("OY"),
       "ABO"},
      {"an insertion on the last position ends the field", "ABC", 3, Script{key::kEnd}.Type("XY"),
       "ABX", 1},
      {"overwriting the last position ends the field", "ABC", 3,
       Script{key::kIns, key::kEnd}.Type("XY"), "ABX"},
      {"End on a full field stays on the last position", "ABC", 3,
       Script{key::kEnd, key::kIns}.Type("X"), "ABX"},
      {"typing a whole field ends it", "ABC", 3, Typed("XYZW"), "XYZ"},
      {"a field of width 1 ends on one character", "N", 1, Typed("yz"), "y"},
  };
  for (const EditCase& c : cases) {
    SetUp();
    Script keys = c.Keys;
    keys.Keys({key::kEnter});  // ends the cases that do not end by themselves
    EXPECT_EQ(Edit(c.Initial, c.Width, keys), c.Result) << c.Name;
    EXPECT_FALSE(last_.Escaped) << c.Name;
    EXPECT_EQ(Beeps(), c.Beeps) << c.Name;
  }
}

TEST_F(KeyboardTest, EveryCallStartsInInsertModeOnTheFirstPosition) {
  EXPECT_EQ(Edit("ABC", 10, Script{key::kIns, key::kEnter}), "ABC");
  EXPECT_FALSE(last_.InsertMode);
  EXPECT_EQ(Edit("ABC", 10, Script{key::kRight}.Type("X").Keys({key::kEnter})), "AXBC");
  EXPECT_TRUE(last_.InsertMode);
  // The first-key rule is armed again.
  EXPECT_EQ(Edit("ABC", 10, Typed("Q").Keys({key::kEnter})), "Q");
}

TEST_F(KeyboardTest, TheKeysThatEndTheField) {
  struct KeyCase {
    uint16_t Code;
    uint8_t LastKey;
    bool Extended;
  };
  const std::vector<KeyCase> cases = {
      {key::kEnter, 13, false}, {key::kTab, 9, false},      {key::kShiftTab, 15, true},
      {key::kUp, 72, true},     {key::kDown, 80, true},     {key::kPgUp, 73, true},
      {key::kPgDn, 81, true},   {key::kCtrlEnd, 117, true}, {key::kCtrlHome, 119, true},
      {0x180F, 15, false},  // Ctrl-O: the code of Shift-Tab
  };
  for (const KeyCase& c : cases) {
    SetUp();
    EXPECT_EQ(Edit("ABC", 10, Script{key::kEnd}.Type("D").Keys({c.Code}).Type("z")), "ABCD")
        << c.Code;
    EXPECT_EQ(Keyboard().LastKey, c.LastKey) << c.Code;
    EXPECT_EQ(Keyboard().ExtendedKey, c.Extended) << c.Code;
    EXPECT_EQ(last_.Key, c.LastKey) << c.Code;  // the result names the key as well
    EXPECT_EQ(last_.ExtendedKey, c.Extended) << c.Code;
    EXPECT_FALSE(last_.Escaped) << c.Code;
    // The field ended on that key: the rest of the script is still there.
    EXPECT_EQ(GetKey(), 'z') << c.Code;
  }
}

TEST_F(KeyboardTest, ExitKeysEndTheFieldAndAreClearedAfterwards) {
  for (uint16_t code : {key::kF1, key::kF9, key::kF10}) {
    SetUp();
    EXPECT_EQ(Edit("ABC", 10, Script{key::kEnd}.Type("D").Keys({code}), ExitOn(";CD")), "ABCD")
        << code;
    EXPECT_EQ(Keyboard().LastKey, code >> 8);
    EXPECT_TRUE(Keyboard().ExtendedKey);
    // The exit keys held for that edit only: the next one, without options, goes on to the Enter.
    EXPECT_EQ(Edit("ABC", 10, Script{code, key::kEnter}), "ABC") << code;
    EXPECT_EQ(last_.Key, 13) << code;
  }
  // Without ExitKeys the function keys do nothing: the field goes on to the Enter.
  EXPECT_EQ(Edit("ABC", 10, Script{key::kF1, key::kF10}.Type("X").Keys({key::kEnter})), "XABC");
  EXPECT_EQ(Keyboard().LastKey, 13);
  // F2 is not among the exit keys.
  EXPECT_EQ(Edit("ABC", 10, Script{key::kF2, key::kEnter}, ExitOn(";CD")), "ABC");
  EXPECT_EQ(Keyboard().LastKey, 13);
  // The exit keys are compared with extended keys only: a typed ';' (code 59, as F1) is text.
  EXPECT_EQ(Edit("", 10, Typed(";C").Keys({key::kEnter}), ExitOn(";CD")), ";C");
  // ExitKeys also ends the field on a key that would otherwise edit.
  EXPECT_EQ(
      Edit("ABC", 10, Script{key::kEnd, key::kHome}, ExitOn(std::string(1, static_cast<char>(71)))),
      "ABC");
  EXPECT_EQ(Keyboard().LastKey, 71);
  EXPECT_EQ(CursorPosition(), 4);
}

TEST_F(KeyboardTest, EscAmongTheExitKeysEndsTheFieldWithTheEditedText) {
  EXPECT_EQ(Edit("ABC", 10, Typed("XY").Keys({key::kEsc}), ExitOn("\x1b")), "XY");
  EXPECT_FALSE(last_.Escaped);
  EXPECT_EQ(Keyboard().LastKey, 27);
  EXPECT_FALSE(Keyboard().ExtendedKey);
  // For that edit only: the next one, without options, is abandoned by the Esc.
  EXPECT_EQ(Edit("ABC", 10, Typed("XY").Keys({key::kEsc})), "ABC");
  EXPECT_TRUE(last_.Escaped);
}

TEST_F(KeyboardTest, EscAbandonsTheEdit) {
  EXPECT_EQ(Edit("ABC", 10, Typed("XY").Keys({key::kEsc})), "ABC");
  EXPECT_TRUE(last_.Escaped);
  EXPECT_EQ(last_.AbandonedText, "XY");
  EXPECT_EQ(Keyboard().LastKey, 27);
  // An abandoned edit leaves no exit keys behind: F1 does not end the next edit.
  EXPECT_EQ(Edit("ABC", 10, Script{key::kF1, key::kEnter}), "ABC");
  EXPECT_EQ(last_.Key, 13);

  EXPECT_EQ(Edit("ABC", 10, Script{key::kEsc}, ExitOn(";CD")), "ABC");
  EXPECT_TRUE(last_.Escaped);
  EXPECT_EQ(last_.AbandonedText, "ABC");
  // Nor the exit keys it had: F10 does not end the next edit.
  EXPECT_EQ(Edit("ABC", 10, Script{key::kF10, key::kEnter}), "ABC");
  EXPECT_EQ(last_.Key, 13);

  // The next edit starts with Escaped cleared.
  EXPECT_EQ(Edit("ABC", 10, Script{key::kEnter}), "ABC");
  EXPECT_FALSE(last_.Escaped);
}

TEST_F(KeyboardTest, EachColourPairTakesItsOwnSlots) {
  SetColours(1, 2, 3, 4, 5);
  struct Case {
    void (*use)();
    uint8_t attribute;
  } cases[] = {
      {UseNormalColours, 0x31},
      {UseHighlightColours, 0x32},
      {UseInputColours, 0x54},
  };
  for (const Case& c : cases) {
    platform::SetTextAttribute(0);
    c.use();
    EXPECT_EQ(platform::TextAttribute(), c.attribute);
  }
}

TEST_F(KeyboardTest, TheFieldIsShownPaddedInTheCurrentColours) {
  platform::SetTextAttribute(0x71);
  EXPECT_EQ(Edit("AB", 6, Script{key::kRight}), "AB");  // ends on the Esc of the empty script
  EXPECT_EQ(Shown(7), std::string("AB    ") + ' ');
  for (int col = kX; col < kX + 6; ++col) EXPECT_EQ(TheConsole().At(col, kY).Attr, 0x71) << col;
  EXPECT_EQ(TheConsole().At(kX + 6, kY).Attr, platform::kStartAttribute);
  EXPECT_EQ(platform::WhereY(), kY);
  EXPECT_EQ(CursorPosition(), 2);
}

TEST_F(KeyboardTest, TheFieldStandsInTheOutputWindow) {
  platform::SetWindow(11, 6, 70, 20);
  TheConsole().TypeKeys({key::kEnd});
  EXPECT_EQ(EditLine("XYZ", 2, 3, 5).Text, "XYZ");
  EXPECT_EQ(TheConsole().Text(12, 8, 5), "XYZ  ");
  EXPECT_EQ(TheConsole().CursorX, 15);
  EXPECT_EQ(TheConsole().CursorY, 8);
}

TEST_F(KeyboardTest, AFieldWiderThanItsRowIsShownThroughAView) {
  // 20 characters from column 71: ten cells are left on the row.
  std::vector<std::string> seen;
  std::vector<uint16_t> keys = testsupport::KeysFor("abcdefghijklmno");
  keys.insert(keys.end(), {key::kHome, key::kEnd, key::kLeft, key::kEnter});
  testsupport::ScriptKeys(keys, [&seen](const platform::Console& c) {
    seen.push_back(std::to_string(c.CursorX) + "|" + c.Text(71, kY, 10) + "|" +
                   c.Text(1, kY + 1, 5));
  });
  EXPECT_EQ(EditLine("", 71, kY, 20).Text, "abcdefghijklmno");
  ASSERT_EQ(seen.size(), 19u);
  EXPECT_EQ(seen[0], "71|          |     ");
  EXPECT_EQ(seen[9], "80|abcdefghi |     ");   // nine typed, the cursor on the last cell
  EXPECT_EQ(seen[15], "80|ghijklmno |     ");  // the view follows the cursor
  EXPECT_EQ(seen[16], "71|abcdefghij|     ");  // Home
  EXPECT_EQ(seen[17], "80|ghijklmno |     ");  // End: after the last character
  EXPECT_EQ(seen[18], "79|ghijklmno |     ");  // Left inside the view leaves it where it is
  EXPECT_EQ(TheConsole().Text(1, kY + 1, 5), "     ");
}

TEST_F(KeyboardTest, TheKeyThatEndsTheFieldDoesNotRedrawIt) {
  EXPECT_EQ(Edit("AB", 3, Script{key::kEnd}.Type("X")), "ABX");
  EXPECT_EQ(Shown(3), "AB ");
}

TEST_F(KeyboardTest, CursorPositions) {
  struct CursorCase {
    const char* Name;
    std::string Initial;
    int Width;
    Script Keys;
    int Position;
  };
  const std::vector<CursorCase> cases = {
      {"start", "ABC", 10, {}, 1},
      {"End", "ABC", 10, {key::kEnd}, 4},
      {"End on a full field", "ABC", 3, {key::kEnd}, 3},
      {"Home", "ABC", 10, {key::kEnd, key::kHome}, 1},
      {"Right past the end", "ABC", 10, {key::kRight, key::kRight, key::kRight, key::kRight}, 4},
      {"Left", "ABC", 10, {key::kEnd, key::kLeft}, 3},
      {"Backspace", "ABC", 10, {key::kEnd, key::kBackspace}, 3},
      {"typing", "ABC", 10, Typed("XY"), 3},
      {"an insertion into a full field", "ABCD", 4, Script{key::kRight}.Type("X"), 3},
  };
  for (const CursorCase& c : cases) {
    SetUp();
    Edit(c.Initial, c.Width, c.Keys);
    EXPECT_EQ(CursorPosition(), c.Position) << c.Name;
  }
}

TEST_F(KeyboardTest, NoAutoExitKeepsTheCursorOnTheLastPosition) {
  const LineEditOptions noAutoExit = NoAutoExit();
  EXPECT_EQ(Edit("AB", 3, Script{key::kEnd}.Type("X").Keys({key::kRight, key::kRight}), noAutoExit),
            "AB");
  EXPECT_EQ(Keyboard().LastKey, 27);  // only the Esc of the empty script ended it
  EXPECT_EQ(last_.AbandonedText, "ABX");
  EXPECT_EQ(CursorPosition(), 3);

  EXPECT_EQ(Edit("ABC", 3, Script{key::kEnd}.Type("X").Keys({key::kEnter}), noAutoExit), "ABX");
  EXPECT_EQ(Beeps(), 1);

  // Width 1: one character no longer ends the field; the next one takes its place.
  EXPECT_EQ(Edit("N", 1, Typed("yz").Keys({key::kEnter}), noAutoExit), "z");
  EXPECT_EQ(Keyboard().LastKey, 13);
  // The caller's setting stays: the next edit given it keeps the cursor as well.
  EXPECT_EQ(Edit("N", 1, Typed("y"), noAutoExit), "N");
  EXPECT_TRUE(last_.Escaped);  // only the Esc of the empty script ended it
  EXPECT_EQ(last_.AbandonedText, "y");
}

TEST_F(KeyboardTest, RightOnTheLastCharacterOfAFullFieldEndsIt) {
  EXPECT_EQ(Edit("ABC", 3, Script{key::kRight, key::kRight, key::kRight, key::kRight}), "ABC");
  EXPECT_EQ(Keyboard().LastKey, 77);
  EXPECT_TRUE(Keyboard().ExtendedKey);
  EXPECT_FALSE(last_.Escaped);
}

TEST_F(KeyboardTest, AFieldOfWidthOne) {
  EXPECT_EQ(Edit("Y", 1, Script{key::kEnter}), "Y");
  EXPECT_EQ(Edit("Y", 1, Typed("n")), "n");
  EXPECT_EQ(Keyboard().LastKey, 'n');
  EXPECT_EQ(Edit("Y", 1, Script{key::kRight}), "Y");  // Right goes past the end at once
  EXPECT_EQ(Keyboard().LastKey, 77);
  EXPECT_EQ(Edit("", 1, Typed("o")), "o");
  EXPECT_EQ(Edit("Y", 1, Script{key::kEsc}), "Y");
  EXPECT_TRUE(last_.Escaped);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(KeyboardTest, NumericModeTurnsTheTextIntoItsPicture) {
  const LineEditOptions numeric = Numeric();
  EXPECT_EQ(Edit("12/05/1990", 10, Typed("3"), numeric), "12/05/1990");  // ended by the Esc
  EXPECT_EQ(last_.AbandonedText, "3 /  /    ");
  EXPECT_EQ(CursorPosition(), 2);
  EXPECT_EQ(Shown(10), "3 /  /    ");

  Edit("12/05/1990", 10, Typed("31"), numeric);
  EXPECT_EQ(last_.AbandonedText, "31/  /    ");
  EXPECT_EQ(CursorPosition(), 4);

  EXPECT_EQ(Edit("12/05/1990", 10, Typed("31121999"), numeric), "31/12/1999");
  EXPECT_EQ(Keyboard().LastKey, '9');  // the last digit ended the field
  EXPECT_FALSE(last_.Escaped);
  EXPECT_FALSE(last_.InsertMode);
  // The caller's setting stays: the next edit given it is numeric as well (a letter is refused).
  EXPECT_EQ(Edit("12/05/1990", 10, Typed("a").Keys({key::kEnter}), numeric), "12/05/1990");
  EXPECT_EQ(Beeps(), 1);

  EXPECT_EQ(Edit("1999.12.31", 10, Typed("2024").Keys({key::kEnter}), numeric), "2024.  .  ");
  EXPECT_EQ(Edit("  /  /  ", 8, Typed("0102").Keys({key::kEnter}), numeric), "01/02/  ");
}

TEST_F(KeyboardTest, NumericModeRefusesWhatIsNoDigit) {
  const LineEditOptions numeric = Numeric();
  EXPECT_EQ(Edit("12/05/1990", 10, Typed("a/ ").Keys({key::kEnter}), numeric), "12/05/1990");
  EXPECT_EQ(Beeps(), 3);
  // A refused first key disarms the first-key rule: the digit then overwrites.
  EXPECT_EQ(Edit("12/05/1990", 10, Typed("x7").Keys({key::kEnter}), numeric), "72/05/1990");
  // Ins and Del do nothing; typing overwrites.
  EXPECT_EQ(
      Edit("12/05/1990", 10, Script{key::kIns, key::kDel}.Type("7").Keys({key::kEnter}), numeric),
      "72/05/1990");
  EXPECT_FALSE(last_.InsertMode);
  EXPECT_EQ(Edit("12/05/1990", 10, Script{key::kRight, key::kDel, key::kEnter}, numeric),
            "12/05/1990");
}

TEST_F(KeyboardTest, NumericModeBackspaceBlanksTheDigitUnderTheCursor) {
  struct BackspaceCase {
    const char* Name;
    std::string Initial;
    Script Keys;
    std::string Text;
    int Position;
  };
  const std::vector<BackspaceCase> cases = {
      {"on the first digit", "12/05/1990", {key::kBackspace}, " 2/05/1990", 1},
      {"on the second digit", "12/05/1990", {key::kRight, key::kBackspace}, "1 /05/1990", 1},
      {"after a picture character",
       "12/05/1990",
       {key::kRight, key::kRight, key::kRight, key::kBackspace},
       "12/ 5/1990",
       2},
      {"twice",
       "12/05/1990",
       {key::kRight, key::kRight, key::kRight, key::kBackspace, key::kBackspace},
       "1 / 5/1990",
       1},
      {"on a picture character",
       "12/05/1990",
       {key::kRight, key::kRight, key::kBackspace},
       "12/05/1990",
       2},
      {"past the end", "12/05/1990", {key::kEnd, key::kBackspace}, "12/05/1990", 10},
      {"at the end", "12/05/1990", {key::kEnd, key::kLeft, key::kBackspace}, "12/05/199 ", 9},
      // A picture character on the first position does not push the cursor out of the field.
      {"picture on the first position", "/12", {key::kRight, key::kBackspace}, "/ 2", 1},
  };
  for (const BackspaceCase& c : cases) {
    SetUp();
    Edit(c.Initial, 12, c.Keys, Numeric());
    EXPECT_EQ(last_.AbandonedText, c.Text) << c.Name;
    EXPECT_EQ(CursorPosition(), c.Position) << c.Name;
    EXPECT_EQ(Beeps(), 0) << c.Name;
  }
  // The next digit goes into the first position of the field, not before it.
  SetUp();
  EXPECT_EQ(
      Edit("/12", 3, Script{key::kRight, key::kBackspace}.Type("5").Keys({key::kEnter}), Numeric()),
      "5 2");
}

TEST_F(KeyboardTest, NumericModeTypingJumpsOverPictureCharacters) {
  // After a cursor key the text stays as it is and each digit overwrites.
  Edit("12/05/1990", 10, Script{key::kRight}.Type("9"), Numeric());
  EXPECT_EQ(last_.AbandonedText, "19/05/1990");
  EXPECT_EQ(CursorPosition(), 4);
}

TEST_F(KeyboardTest, NumericTypingOnAPictureCharacterOverwritesIt) {
  // The cursor stands on a picture character only when moved there; a digit then takes its place
  // (the date check of the caller refuses the text afterwards).
  Edit("12/05/1990", 10, Script{key::kRight, key::kRight}.Type("5"), Numeric());
  EXPECT_EQ(last_.AbandonedText, "12505/1990");
}

TEST_F(KeyboardTest, NumericPictureCoversTextsLongerThanTen) {
  Edit("1234-5678-9012", 14, Typed("5"), Numeric());
  EXPECT_EQ(last_.AbandonedText, "5   -    -    ");
}

TEST_F(KeyboardTest, WidthsOutsideTheEditorsRange) {
  // A width of 0 or less counts as 1.
  EXPECT_EQ(Edit("", 0, Typed("a")), "a");
  EXPECT_EQ(Edit("", -4, Typed("b")), "b");
  Edit("", 0, Typed("a").Keys({key::kEnd, key::kLeft}), NoAutoExit());
  EXPECT_EQ(CursorPosition(), 1);
  EXPECT_EQ(Beeps(), 0);
  // A width above 255 counts as 255: the text never grows past that.
  std::string full(255, 'x');
  EXPECT_EQ(Edit(full, 300, Script{key::kEnd}.Type("y")), std::string(254, 'x') + "y");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(Edit(full, 300, Script{key::kRight}.Type("y").Keys({key::kEnter})),
            "xy" + std::string(253, 'x'));
  EXPECT_EQ(Beeps(), 2);
  // An initial text longer than 255 characters is edited as its first 255, and given back whole
  // when the edit is abandoned.
  std::string longer = full + "tail";
  EXPECT_EQ(Edit(longer, 255, Script{key::kEnter}), full);
  EXPECT_EQ(Edit(longer, 255, Script{key::kEsc}), longer);
}

TEST_F(KeyboardTest, AnInitialTextLongerThanTheFieldIsNotCut) {
  EXPECT_EQ(Edit("ABCDEF", 3, Script{key::kHome, key::kLeft, key::kEnter}), "ABCDEF");
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(Shown(4), "ABC ");
  // An insertion lengthens it: the last character falls off.
  EXPECT_EQ(Edit("ABCDEF", 3, Script{key::kRight}.Type("X").Keys({key::kEnter})), "AXBCDE");
  EXPECT_EQ(Beeps(), 1);
  // The cursor stays in the field.
  EXPECT_EQ(Edit("ABCDEF", 3, Script{key::kEnd, key::kDel, key::kEnter}), "ABDEF");
}

}  // namespace
}  // namespace screen
