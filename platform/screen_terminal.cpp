// The terminal backend of the text screen, on ncursesw: the only code that talks to the terminal.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <langinfo.h>
#include <locale.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/cp437.h"
#include "platform/key_sequences.h"
#include "platform/runtime.h"
#include "platform/screen.h"

namespace platform {

namespace {

// The ncurses keys and their BIOS codes: the one table of the terminal's key codes. A key given
// by a capability name is one that terminfo lists as a user-defined (extended) capability, such
// as Ctrl-Home; its ncurses code is only known once the terminal description is loaded. Typed
// characters do not appear here: see TranslateCharacter.
struct CursesKey {
  int Code;                // an ncurses key code, or 0
  const char* Capability;  // or the terminfo name of the key
  uint16_t Bios;
  // For a capability that many terminal descriptions lack (screen, linux): the sequence that
  // terminals following xterm's modifier convention send for the key, taught to ncurses instead.
  const char* Fallback = nullptr;
};

constexpr CursesKey kCursesKeys[] = {
    // F1 to F12, then with Shift, Ctrl and Alt (xterm numbering: F13 is Shift-F1 and so on).
    {KEY_F(1), nullptr, 0x3B00},
    {KEY_F(2), nullptr, 0x3C00},
    {KEY_F(3), nullptr, 0x3D00},
    {KEY_F(4), nullptr, 0x3E00},
    {KEY_F(5), nullptr, 0x3F00},
    {KEY_F(6), nullptr, 0x4000},
    {KEY_F(7), nullptr, 0x4100},
    {KEY_F(8), nullptr, 0x4200},
    {KEY_F(9), nullptr, 0x4300},
    {KEY_F(10), nullptr, 0x4400},
    {KEY_F(11), nullptr, 0x8500},
    {KEY_F(12), nullptr, 0x8600},
    {KEY_F(13), nullptr, 0x5400},
    {KEY_F(14), nullptr, 0x5500},
    {KEY_F(15), nullptr, 0x5600},
    {KEY_F(16), nullptr, 0x5700},
    {KEY_F(17), nullptr, 0x5800},
    {KEY_F(18), nullptr, 0x5900},
    {KEY_F(19), nullptr, 0x5A00},
    {KEY_F(20), nullptr, 0x5B00},
    {KEY_F(21), nullptr, 0x5C00},
    {KEY_F(22), nullptr, 0x5D00},
    {KEY_F(23), nullptr, 0x8700},
    {KEY_F(24), nullptr, 0x8800},
    {KEY_F(25), nullptr, 0x5E00},
    {KEY_F(26), nullptr, 0x5F00},
    {KEY_F(27), nullptr, 0x6000},
    {KEY_F(28), nullptr, 0x6100},
    {KEY_F(29), nullptr, 0x6200},
    {KEY_F(30), nullptr, 0x6300},
    {KEY_F(31), nullptr, 0x6400},
    {KEY_F(32), nullptr, 0x6500},
    {KEY_F(33), nullptr, 0x6600},
    {KEY_F(34), nullptr, 0x6700},
    {KEY_F(35), nullptr, 0x8900},
    {KEY_F(36), nullptr, 0x8A00},
    {KEY_F(49), nullptr, 0x6800},
    {KEY_F(50), nullptr, 0x6900},
    {KEY_F(51), nullptr, 0x6A00},
    {KEY_F(52), nullptr, 0x6B00},
    {KEY_F(53), nullptr, 0x6C00},
    {KEY_F(54), nullptr, 0x6D00},
    {KEY_F(55), nullptr, 0x6E00},
    {KEY_F(56), nullptr, 0x6F00},
    {KEY_F(57), nullptr, 0x7000},
    {KEY_F(58), nullptr, 0x7100},
    {KEY_F(59), nullptr, 0x8B00},
    {KEY_F(60), nullptr, 0x8C00},
    // The cursor block and the keypad; shifted they give the same codes, as on the PC.
    {KEY_HOME, nullptr, 0x4700},
    {KEY_UP, nullptr, 0x4800},
    {KEY_PPAGE, nullptr, 0x4900},
    {KEY_LEFT, nullptr, 0x4B00},
    {KEY_B2, nullptr, 0x4C00},
    {KEY_RIGHT, nullptr, 0x4D00},
    {KEY_END, nullptr, 0x4F00},
    {KEY_DOWN, nullptr, 0x5000},
    {KEY_NPAGE, nullptr, 0x5100},
    {KEY_IC, nullptr, 0x5200},
    {KEY_DC, nullptr, 0x5300},
    {KEY_A1, nullptr, 0x4700},
    {KEY_A3, nullptr, 0x4900},
    {KEY_C1, nullptr, 0x4F00},
    {KEY_C3, nullptr, 0x5100},
    {KEY_FIND, nullptr, 0x4700},
    {KEY_SELECT, nullptr, 0x4F00},
    {KEY_SHOME, nullptr, 0x4700},
    {KEY_SR, nullptr, 0x4800},
    {KEY_SPREVIOUS, nullptr, 0x4900},
    {KEY_SLEFT, nullptr, 0x4B00},
    {KEY_SRIGHT, nullptr, 0x4D00},
    {KEY_SEND, nullptr, 0x4F00},
    {KEY_SF, nullptr, 0x5000},
    {KEY_SNEXT, nullptr, 0x5100},
    {KEY_SIC, nullptr, 0x5200},
    {KEY_SDC, nullptr, 0x5300},
    {KEY_BTAB, nullptr, 0x0F00},
    {KEY_BACKSPACE, nullptr, 0x0E08},
    {KEY_ENTER, nullptr, 0x1C0D},
    // With Ctrl.
    {0, "kHOM5", 0x7700, "\033[1;5H"},
    {0, "kUP5", 0x8D00, "\033[1;5A"},
    {0, "kPRV5", 0x8400, "\033[5;5~"},
    {0, "kLFT5", 0x7300, "\033[1;5D"},
    {0, "kRIT5", 0x7400, "\033[1;5C"},
    {0, "kEND5", 0x7500, "\033[1;5F"},
    {0, "kDN5", 0x9100, "\033[1;5B"},
    {0, "kNXT5", 0x7600, "\033[6;5~"},
    {0, "kIC5", 0x9200, "\033[2;5~"},
    {0, "kDC5", 0x9300, "\033[3;5~"},
    // With Alt.
    {0, "kHOM3", 0x9700, "\033[1;3H"},
    {0, "kUP3", 0x9800, "\033[1;3A"},
    {0, "kPRV3", 0x9900, "\033[5;3~"},
    {0, "kLFT3", 0x9B00, "\033[1;3D"},
    {0, "kRIT3", 0x9D00, "\033[1;3C"},
    {0, "kEND3", 0x9F00, "\033[1;3F"},
    {0, "kDN3", 0xA000, "\033[1;3B"},
    {0, "kNXT3", 0xA100, "\033[6;3~"},
    {0, "kIC3", 0xA200, "\033[2;3~"},
    {0, "kDC3", 0xA300, "\033[3;3~"},
};

// The ncurses key codes given to the fallback sequences, above every code ncurses hands out.
constexpr int kOwnKeyCodes = 0x1000;

// The BIOS code of Alt with a typed character (extended, character code 0), or 0 for none.
uint16_t AltKeyForChar(wint_t ch) {
  if (ch >= '1' && ch <= '9') return static_cast<uint16_t>((0x78 + (ch - '1')) << 8);
  if (ch == '0') return 0x8100;
  if (ch == '-') return 0x8200;
  if (ch == '=') return 0x8300;
  if (ch < 0x21 || ch > 0x7E) return 0;
  return static_cast<uint16_t>(BiosKeyForChar(static_cast<uint8_t>(ch)) & 0xFF00);
}

// The BIOS code of a typed character, or 0 when it has none and is dropped.
uint16_t TranslateCharacter(wint_t ch) {
  if (ch == 0x7F || ch == 0x08) return key::kBackspace;  // what terminals send for Backspace
  if (ch < 0x80) return BiosKeyForChar(static_cast<uint8_t>(ch));
  int b = UnicodeToCp437(static_cast<char32_t>(ch));
  if (b <= 0) return 0;
  return static_cast<uint16_t>(b);  // scan code 0, as a character entered on the keypad
}

// The curses colour of each of the eight DOS colours.
constexpr short kCursesColours[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How light each of the eight DOS colours looks, from black (0) to light grey (7).
constexpr int kLightness[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// Frames that Present may show per second when it is not forced.
constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// How long ncurses waits after an Esc for the rest of a key's sequence, and how long the rest of
// a sequence it hands over may take to come: short, so that Esc answers at once.
constexpr int kEscapeDelayMs = 25;
// How long one wait for a key lasts before the pending signals are checked.
constexpr int kKeyPollMs = 100;
// The keys taken from the terminal ahead of the reads that want them. Unlike the PC's keyboard
// buffer of 15 keys, a terminal delivers whole pastes at once: every key that arrives is kept, in
// order. Past this many, the rest simply waits in the terminal's own input buffer until the
// program has read the keys before them, so nothing is ever dropped.
constexpr std::size_t kTypeAheadKeys = 65536;

// The line on standard error that says why the screen is not shown: the program then goes on as
// without a terminal.
void SayNoScreen() {
  const char* term = std::getenv("TERM");
  std::string line = Runtime().ProgramName + ": ";
  if (term == nullptr || *term == '\0') {
    line += "no terminal type is set (TERM), so the screen cannot be shown; going on without it\n";
  } else {
    line +=
        std::string("the terminal '") + term + "' cannot show the screen; going on without it\n";
  }
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t put = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put <= 0) break;  // nothing more can be said
    done += static_cast<std::size_t>(put);
  }
}

class TerminalBackend final : public ScreenBackend {
 public:
  // Takes over the terminal; null when it cannot be set up.
  static std::unique_ptr<TerminalBackend> Open();
  ~TerminalBackend() override { Close(); }

  void Present(const Console& console, bool force) override;
  uint16_t ReadKey(const Console& console) override;
  bool KeyPressed() override;
  void Bell() override;
  void Close() override;
  bool ShowsColours() const override { return colours_; }
  int Rows() const override { return rows_; }

 private:
  TerminalBackend(SCREEN* screen, Charset charset);
  void Draw(const Console& console);
  // Reads what the terminal has sent, without waiting, into the type-ahead. True when the
  // terminal was resized.
  bool PollInput();
  // One key read of ncurses, waiting at most `waitMs`: the BIOS code of the key, or 0 for none
  // (timeout, a resize, a key without code). Sets `resized` on a resize.
  uint16_t NextKey(int waitMs, bool& resized);
  // What came after an Esc: Esc itself, Alt with a character, or a key's escape sequence (0 for
  // one that names no key, which is dropped).
  uint16_t AfterEscape();
  void CellLook(uint8_t attr, attr_t& attrs, short& pair);
  // Whether the terminal is smaller than the screen; it then shows only a line that asks for a
  // larger window and one that says how to leave.
  bool TooSmall() const;
  void ShowTooSmall();
  // Whether `code`, pressed while the terminal is too small, leaves: Esc, F10 or q.
  static bool LeavesWhileTooSmall(uint16_t code);

  SCREEN* screen_;
  Charset charset_;
  int rows_ = kScreenRows;  // the rows of the screen shown
  // A key that leaves was pressed while the terminal was too small: every key read answers Esc
  // from then on, as without a terminal, so that each screen ends and the program with them.
  bool leaving_ = false;
  std::map<int, uint16_t> keys_;  // ncurses key code -> BIOS code
  std::deque<uint16_t> typeAhead_;
  ScreenCells shown_;
  bool shownValid_ = false;  // shown_ is what the terminal displays
  bool colours_ = false;
  bool sixteenColours_ = false;
  std::array<short, 16 * 8> pairs_{};  // colour pair of each foreground/background, 0: none yet
  short nextPair_ = 1;
  std::chrono::steady_clock::time_point lastFrame_{};
};

std::unique_ptr<TerminalBackend> TerminalBackend::Open() {
  // Only the character type follows the user's locale (number formats must not): the terminal
  // shows the characters of the locale's character set, so the glyphs of code page 437 that it
  // lacks are drawn with the line-drawing set or ASCII.
  setlocale(LC_CTYPE, "");
  const Charset charset = CharsetOfCodeset(nl_langinfo(CODESET));
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    SayNoScreen();  // no description of the terminal could be loaded
    return nullptr;
  }
  set_term(screen);
  char* cursorAddress = tigetstr("cup");
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<char*>(-1)) {
    // A terminal that cannot place the cursor (such as "dumb") cannot show the screen.
    endwin();
    delscreen(screen);
    SayNoScreen();
    return nullptr;
  }
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(screen, charset));
}

TerminalBackend::TerminalBackend(SCREEN* screen, Charset charset)
    : screen_(screen), charset_(charset) {
  // A terminal of one row less than the screen (80 x 24, the size most terminal windows open
  // with) gets the screen of 24 rows; the choice holds for the whole run.
  if (getmaxy(stdscr) == kShortScreenRows) rows_ = kShortScreenRows;
  cbreak();  // Ctrl-C still raises SIGINT, which ends the program at the next safe point
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(kEscapeDelayMs);
  curs_set(1);
  colours_ = has_colors();
  if (colours_) {
    start_color();
    sixteenColours_ = COLORS >= 16;
  }
  int nextOwnCode = kOwnKeyCodes;
  for (const CursesKey& k : kCursesKeys) {
    int code = k.Code;
    if (k.Capability != nullptr) {
      const char* sequence = tigetstr(k.Capability);
      bool listed = sequence != nullptr && sequence != reinterpret_cast<char*>(-1);
      if (!listed) sequence = k.Fallback;
      if (sequence == nullptr) continue;
      code = key_defined(sequence);
      if (code == 0 && !listed && define_key(sequence, nextOwnCode) == OK) code = nextOwnCode++;
    }
    if (code > 0) keys_.emplace(code, k.Bios);
  }
  // The common variants of the keys' sequences, taught to ncurses where the terminal description
  // does not list them (tmux sends Home as Esc [ 1 ~ whatever TERM says, xterm-256color lists
  // Esc O H): ncurses then decodes them as it decodes the listed ones.
  for (const std::string& sequence : CommonKeySequences()) {
    int code = key_defined(sequence.c_str());
    if (code == 0 && define_key(sequence.c_str(), nextOwnCode) == OK) code = nextOwnCode++;
    if (code > 0) keys_.emplace(code, DecodeKeySequence(sequence).Bios);
  }
  wclear(stdscr);
}

void TerminalBackend::Close() {
  if (screen_ == nullptr) return;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
}

void TerminalBackend::CellLook(uint8_t attr, attr_t& attrs, short& pair) {
  int fore = attr & 0x0F;
  int back = (attr >> 4) & 0x07;
  attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  if (!colours_) {
    // Reverse video where the background is lighter than the foreground (grey on black is
    // normal, black on grey reverse, yellow on blue normal, blue on cyan reverse), bold for the
    // bright colours.
    if (kLightness[back] > kLightness[fore & 0x07] + ((fore & 0x08) ? 8 : 0)) attrs |= A_REVERSE;
    if (fore & 0x08) attrs |= A_BOLD;
    return;
  }
  if (!sixteenColours_) {
    if (fore & 0x08) attrs |= A_BOLD;  // the bright colours as bold
    fore &= 0x07;
  }
  short& slot = pairs_[static_cast<std::size_t>(fore + 16 * back)];
  if (slot == 0 && nextPair_ < COLOR_PAIRS) {
    short f = static_cast<short>(kCursesColours[fore & 0x07] + ((fore & 0x08) ? 8 : 0));
    init_pair(nextPair_, f, kCursesColours[back]);
    slot = nextPair_++;
  }
  pair = slot;
}

bool TerminalBackend::TooSmall() const {
  return getmaxy(stdscr) < rows_ || getmaxx(stdscr) < kScreenColumns;
}

bool TerminalBackend::LeavesWhileTooSmall(uint16_t code) {
  return code == key::kEsc || code == key::kF10 || key::CharacterOf(code) == 'q' ||
         key::CharacterOf(code) == 'Q';
}

void TerminalBackend::ShowTooSmall() {
  int rows = getmaxy(stdscr);
  int columns = getmaxx(stdscr);
  std::string line = Runtime().ProgramName + " needs a window of " +
                     std::to_string(kScreenColumns) + " x " + std::to_string(rows_) +
                     " or more (now " + std::to_string(columns) + " x " + std::to_string(rows) +
                     "): please enlarge it";
  std::string leave = "or press Esc, F10 or q to leave";
  werase(stdscr);
  if (columns > 0 && rows > 0) {
    if (static_cast<int>(line.size()) > columns) line.resize(static_cast<std::size_t>(columns));
    if (static_cast<int>(leave.size()) > columns) leave.resize(static_cast<std::size_t>(columns));
    mvwaddnstr(stdscr, 0, 0, line.c_str(), columns);
    if (rows > 1) mvwaddnstr(stdscr, 1, 0, leave.c_str(), columns);
    wmove(stdscr, 0, std::min(static_cast<int>(line.size()), columns - 1));
  }
  wrefresh(stdscr);
  shownValid_ = false;  // the whole screen is drawn again once the window is large enough
  lastFrame_ = std::chrono::steady_clock::now();
}

void TerminalBackend::Draw(const Console& console) {
  if (TooSmall()) {
    ShowTooSmall();
    return;
  }
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= kScreenColumns; ++col) {
      const Cell& cell = console.At(col, row);
      Cell& shown = shown_[Console::Index(col, row)];
      if (shownValid_ && shown == cell) continue;
      shown = cell;
      const TerminalGlyph look = TerminalGlyphOf(cell.Char, charset_);
      wchar_t glyph[2] = {static_cast<wchar_t>(look.Char), L'\0'};
      attr_t attrs;
      short pair;
      CellLook(cell.Attr, attrs, pair);
      if (look.LineDrawing != 0) {
        // ncurses knows the terminal's line-drawing set, and puts ASCII in the places the
        // terminal does not draw.
        const chtype drawn = NCURSES_ACS(look.LineDrawing);
        if ((drawn & A_CHARTEXT) != 0) {
          glyph[0] = static_cast<wchar_t>(drawn & A_CHARTEXT);
          attrs |= drawn & A_ATTRIBUTES;
        }
      }
      if (wcwidth(glyph[0]) != 1) glyph[0] = L'?';
      cchar_t drawn;
      setcchar(&drawn, glyph, attrs, pair, nullptr);
      mvwadd_wch(stdscr, row - 1, col - 1, &drawn);
    }
  }
  shownValid_ = true;
  wmove(stdscr, console.CursorY - 1, console.CursorX - 1);
  wrefresh(stdscr);
  lastFrame_ = std::chrono::steady_clock::now();
}

uint16_t TerminalBackend::NextKey(int waitMs, bool& resized) {
  wtimeout(stdscr, waitMs);
  wint_t ch = 0;
  int kind = wget_wch(stdscr, &ch);
  if (kind == ERR) return 0;
  if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
    resized = true;
    return 0;
  }
  uint16_t code = 0;
  if (kind == KEY_CODE_YES) {
    auto found = keys_.find(static_cast<int>(ch));
    code = found == keys_.end() ? 0 : found->second;
  } else {
    code = ch == 0x1B ? AfterEscape() : TranslateCharacter(ch);
  }
  // A key pressed while the window is too small to show the screen is dropped, since what it
  // would do could not be seen; but Esc, F10 and q leave, as the line on the terminal says.
  if (TooSmall()) {
    if (LeavesWhileTooSmall(code)) leaving_ = true;
    return leaving_ ? key::kEsc : 0;
  }
  return code;
}

uint16_t TerminalBackend::AfterEscape() {
  // A terminal sends Alt with a character as Esc and the character at once: ncurses has
  // already waited its escape delay, so what follows Esc now came with it.
  wtimeout(stdscr, 0);
  wint_t next = 0;
  int nextKind = wget_wch(stdscr, &next);
  if (nextKind == KEY_CODE_YES) ungetch(static_cast<int>(next));
  if (nextKind != OK) return key::kEsc;
  if (next != '[' && next != 'O') {
    if (uint16_t alt = AltKeyForChar(next); alt != 0) return alt;
    unget_wch(static_cast<wchar_t>(next));
    return key::kEsc;
  }
  // Esc [ or Esc O: a key's sequence that ncurses did not decode, handed over byte by byte. It
  // is decoded here, or dropped whole when it names no key.
  std::string bytes = {'\x1b', static_cast<char>(next)};
  while (true) {
    const KeySequence sequence = DecodeKeySequence(bytes);
    if (sequence.What == KeySequence::Kind::kKey) return sequence.Bios;
    if (sequence.What != KeySequence::Kind::kPartial) {
      // The byte that broke a sequence is a key of its own.
      if (sequence.Length < bytes.size()) unget_wch(static_cast<wchar_t>(next));
      return 0;
    }
    wtimeout(stdscr, kEscapeDelayMs);
    const int kind = wget_wch(stdscr, &next);
    if (kind != OK) {
      if (kind == KEY_CODE_YES) ungetch(static_cast<int>(next));
      // Nothing more came: Esc with [ or O alone is Alt with that character; a sequence cut
      // short is dropped.
      return bytes.size() == 2 ? AltKeyForChar(static_cast<wint_t>(bytes[1])) : 0;
    }
    // A character outside ASCII breaks the sequence as DEL does.
    bytes.push_back(next < 0x80 ? static_cast<char>(next) : '\x7f');
  }
}

bool TerminalBackend::PollInput() {
  bool resized = false;
  // Stops at the first read that gives nothing; a key without code ends this poll early too,
  // which only delays the keys after it to the next poll.
  while (typeAhead_.size() < kTypeAheadKeys) {
    uint16_t code = NextKey(0, resized);
    if (code == 0) break;
    typeAhead_.push_back(code);
  }
  return resized;
}

void TerminalBackend::Present(const Console& console, bool force) {
  if (screen_ == nullptr) return;
  // Between frames nothing is drawn and nothing is read: keys and a resize wait in the terminal
  // for the next frame (or the next read of a key), which takes them all, in order.
  if (!force && std::chrono::steady_clock::now() - lastFrame_ < kFrameInterval) return;
  if (PollInput()) {
    shownValid_ = false;
    wclear(stdscr);
  }
  Draw(console);
}

// The terminal has gone away (its window closed, its connection dropped): reads answer at once
// with nothing, for ever.
bool TerminalHungUp() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

uint16_t TerminalBackend::ReadKey(const Console& console) {
  if (screen_ == nullptr) return key::kEsc;
  Present(console, true);
  if (leaving_) return key::kEsc;
  while (typeAhead_.empty()) {
    bool resized = false;
    uint16_t code = NextKey(kKeyPollMs, resized);
    // A hangup that brought no signal (the process that had the terminal ignores it) ends the
    // program as the signal would, instead of waiting for a key that can never come.
    if (code == 0 && TerminalHungUp()) raise(SIGHUP);
    CheckSignals();
    if (code != 0) return code;
    if (resized) {
      shownValid_ = false;
      wclear(stdscr);
      Draw(console);
    }
  }
  uint16_t code = typeAhead_.front();
  typeAhead_.pop_front();
  return code;
}

bool TerminalBackend::KeyPressed() {
  if (screen_ == nullptr) return true;
  PollInput();
  return leaving_ || !typeAhead_.empty();
}

void TerminalBackend::Bell() {
  if (screen_ != nullptr) beep();
}

}  // namespace

void StartConsole() {
  Console& console = TheConsole();
  if (console.Backend) return;
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return;
  console.Backend = TerminalBackend::Open();
  if (!console.Backend) return;
  SetScreenRows(console.Backend->Rows());
  InstallFinalExitProcedure([] {
    Console& c = TheConsole();
    if (c.Backend) {
      c.Backend->Present(c, true);  // a last frame that a throttled Present may have skipped
      c.Backend->Close();
    }
    c.Backend.reset();  // from here on the screen is headless
  });
}

}  // namespace platform
