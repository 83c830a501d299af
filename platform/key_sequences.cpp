#include "platform/key_sequences.h"

#include "platform/screen.h"

namespace platform {
namespace {

constexpr char kEscape = '\x1b';

// The BIOS codes of a key: plain (and with Shift where the PC gives the same code), with Shift,
// with Ctrl, with Alt; 0 where the PC has none.
struct KeyCodes {
  uint16_t Plain, Shift, Ctrl, Alt;
};

constexpr KeyCodes kHome{0x4700, 0x4700, 0x7700, 0x9700};
constexpr KeyCodes kEnd{0x4F00, 0x4F00, 0x7500, 0x9F00};
constexpr KeyCodes kPgUp{0x4900, 0x4900, 0x8400, 0x9900};
constexpr KeyCodes kPgDn{0x5100, 0x5100, 0x7600, 0xA100};
constexpr KeyCodes kIns{0x5200, 0x5200, 0x9200, 0xA200};
constexpr KeyCodes kDel{0x5300, 0x5300, 0x9300, 0xA300};
constexpr KeyCodes kUp{0x4800, 0x4800, 0x8D00, 0x9800};
constexpr KeyCodes kDown{0x5000, 0x5000, 0x9100, 0xA000};
constexpr KeyCodes kLeft{0x4B00, 0x4B00, 0x7300, 0x9B00};
constexpr KeyCodes kRight{0x4D00, 0x4D00, 0x7400, 0x9D00};
constexpr KeyCodes kCentre{0x4C00, 0x4C00, 0x8F00, 0};
constexpr KeyCodes kBackTab{0x0F00, 0x0F00, 0, 0};
constexpr KeyCodes kNoKey{0, 0, 0, 0};

// F1 to F12 (n from 1).
KeyCodes FunctionKey(int n) {
  if (n == 11) return {0x8500, 0x8700, 0x8900, 0x8B00};
  if (n == 12) return {0x8600, 0x8800, 0x8A00, 0x8C00};
  const auto step = static_cast<uint16_t>((n - 1) << 8);
  return {static_cast<uint16_t>(0x3B00 + step), static_cast<uint16_t>(0x5400 + step),
          static_cast<uint16_t>(0x5E00 + step), static_cast<uint16_t>(0x6800 + step)};
}

// The key of a final letter (Esc [ 1 ; m x, or Esc O x), or no key.
KeyCodes LetterKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'E':
      return kCentre;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final - 'P' + 1);
    case 'Z':
      return kBackTab;
    default:
      return kNoKey;
  }
}

// The key of Esc [ n ~ (VT220 and rxvt numbering), or no key.
KeyCodes TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return FunctionKey(n - 10);
  if (n >= 17 && n <= 21) return FunctionKey(n - 11);
  if (n == 23 || n == 24) return FunctionKey(n - 12);
  return kNoKey;
}

// The code of `key` with xterm's modifier parameter m (1 + Shift 1, Alt 2, Ctrl 4): Ctrl (with or
// without Shift), Alt or Shift alone; 0 for other combinations and for keys without that code.
uint16_t WithModifier(const KeyCodes& key, int m) {
  if (m < 1 || m > 16) return 0;
  const int bits = m - 1;
  const bool shift = (bits & 1) != 0, alt = (bits & 2) != 0, ctrl = (bits & 4) != 0;
  if ((bits & ~7) != 0 || (ctrl && alt)) return 0;
  if (ctrl) return key.Ctrl;
  if (alt) return shift ? 0 : key.Alt;
  if (shift) return key.Shift;
  return key.Plain;
}

KeySequence Key(uint16_t bios, std::size_t length) {
  if (bios == 0) return KeySequence{KeySequence::Kind::kDropped, 0, length};
  return KeySequence{KeySequence::Kind::kKey, bios, length};
}
KeySequence Dropped(std::size_t length) {
  return KeySequence{KeySequence::Kind::kDropped, 0, length};
}
KeySequence Partial() {
  return KeySequence{KeySequence::Kind::kPartial, 0, 0};
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsFinal(char c) {
  return c >= 0x40 && c <= 0x7E;
}

// The numbers of a parameter text of digits and ';' (an empty number is 0); false for any other
// parameter (a private marker such as '?', '<' or '>', a ':' sub-parameter).
bool Numbers(std::string_view text, std::vector<int>& numbers) {
  numbers.assign(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (IsDigit(c)) {
      int& n = numbers.back();
      if (n > 9999) return false;
      n = n * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// Esc [ parameters intermediates final.
KeySequence Csi(std::string_view bytes) {
  // The Linux console's F1 to F5: Esc [ [ A to Esc [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return Partial();
    if (bytes[3] >= 'A' && bytes[3] <= 'E') return Key(FunctionKey(bytes[3] - 'A' + 1).Plain, 4);
    return Dropped(IsFinal(bytes[3]) ? 4 : 3);
  }
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t parametersEnd = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == bytes.size()) return i >= kMaxKeySequence ? Dropped(i) : Partial();
  const char final = bytes[i];
  if (!IsFinal(final)) return Dropped(i);  // the byte that broke the sequence stands alone
  const std::size_t length = i + 1;
  std::vector<int> numbers;
  if (parametersEnd != i || !Numbers(bytes.substr(2, parametersEnd - 2), numbers)) {
    return Dropped(length);  // intermediates or private parameters: no key
  }
  const int modifier = numbers.size() >= 2 ? numbers[1] : 1;
  if (numbers.size() > 2) return Dropped(length);
  if (final == '~') return Key(WithModifier(TildeKey(numbers[0]), modifier), length);
  // rxvt: Esc [ n ^ with Ctrl.
  if (final == '^' && numbers.size() == 1) return Key(TildeKey(numbers[0]).Ctrl, length);
  if (numbers[0] > 1) return Dropped(length);
  return Key(WithModifier(LetterKey(final), modifier), length);
}

// The keypad in application mode: Esc O M for Enter, Esc O j to Esc O y for * + , - . / 0 to 9,
// typed as those characters.
uint16_t KeypadKey(char final) {
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (final == 'M') return BiosKeyForChar('\r');
  if (final < 'j' || final > 'y') return 0;
  return BiosKeyForChar(static_cast<uint8_t>(kKeypad[static_cast<std::size_t>(final - 'j')]));
}

// Esc O final, or Esc O modifier final (as older xterms send a modified key).
KeySequence Ss3(std::string_view bytes) {
  std::size_t i = 2;
  int modifier = 1;
  if (i < bytes.size() && IsDigit(bytes[i])) {
    modifier = bytes[i] - '0';
    ++i;
  }
  if (i == bytes.size()) return Partial();
  const char final = bytes[i];
  if (!IsFinal(final)) return Dropped(i);
  const std::size_t length = i + 1;
  if (uint16_t keypad = KeypadKey(final); keypad != 0) {
    return modifier == 1 ? Key(keypad, length) : Dropped(length);
  }
  return Key(WithModifier(LetterKey(final), modifier), length);
}

}  // namespace

KeySequence DecodeKeySequence(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != kEscape) return KeySequence{};
  if (bytes[1] == '[') return Csi(bytes);
  if (bytes[1] == 'O') return Ss3(bytes);
  return KeySequence{};
}

const std::vector<std::string>& CommonKeySequences() {
  static const std::vector<std::string> sequences = [] {
    std::vector<std::string> s;
    auto csi = [&s](const std::string& rest) { s.push_back("\x1b[" + rest); };
    auto ss3 = [&s](const std::string& rest) { s.push_back("\x1bO" + rest); };
    // Home, End, Ins, Del, PgUp, PgDn in their VT220, rxvt and xterm forms.
    for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "8"}) csi(std::string(n) + "~");
    for (const char* letter : {"H", "F", "A", "B", "C", "D"}) {
      csi(letter);
      ss3(letter);
    }
    // F1 to F12.
    for (const char* letter : {"P", "Q", "R", "S"}) ss3(letter);
    for (const char* n : {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"}) {
      csi(std::string(n) + "~");
    }
    for (const char* letter : {"A", "B", "C", "D", "E"}) csi(std::string("[") + letter);
    // With Ctrl, where the keyboard has a code for it.
    for (const char* letter : {"H", "F"}) csi(std::string("1;5") + letter);
    for (const char* n : {"5", "6"}) csi(std::string(n) + ";5~");
    for (const char* n : {"7", "8", "5", "6"}) csi(std::string(n) + "^");
    return s;
  }();
  return sequences;
}

}  // namespace platform
