// The terminal backend end to end: screen_demo runs in a real terminal (tmux, 80 x 25), keys are
// pressed, and the screen is read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/test_support.h"
#include "testsupport/tmux.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testsupport::TmuxTerminal;

const std::string kDemo = SCREEN_DEMO_EXE;

// Runs the demo under a shell (which survives a Ctrl-C meant for the demo) that afterwards prints
// "exit=" and the exit code, the terminal's line discipline flags one per line ("icanon" and
// "echo" when the terminal was given back, "-icanon" and "-echo" when it was left in the
// program's mode), and "over".
std::vector<std::string> UnderShell(const std::vector<std::string>& demoArgs) {
  const std::string script =
      "trap : INT; \"$@\"; echo \"exit=$?\"; "
      "stty -a | tr -s ' ;' '\\n\\n' | grep -E -x -e '-?icanon' -e '-?echo'; "
      "echo over";
  std::vector<std::string> command = {"/bin/sh", "-c", script, "sh", kDemo};
  command.insert(command.end(), demoArgs.begin(), demoArgs.end());
  return command;
}

std::string KeyLine(int count, const char* hex) {
  return "keys=" + std::to_string(count) + " last=" + hex;
}

// The numbers of the SGR sequences in `styled` before the first occurrence of `text`.
std::set<int> StyleBefore(const std::string& styled, const std::string& text) {
  std::set<int> numbers;
  std::size_t end = styled.find(text);
  std::size_t pos = 0;
  while ((pos = styled.find("\x1b[", pos)) != std::string::npos && pos < end) {
    pos += 2;
    int value = 0;
    bool any = false;
    for (; pos < styled.size(); ++pos) {
      char c = styled[pos];
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      } else {
        if (any) numbers.insert(value);
        value = 0;
        any = false;
        if (c != ';') break;
      }
    }
  }
  return numbers;
}

TEST(TerminalScreenTest, ShowsBoxCharactersAndAccentedLettersWhereWritten) {
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("pid="));
  std::vector<std::string> lines = term.Lines();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "┌──────┐");
  EXPECT_EQ(lines[1], "│ Café │");
  EXPECT_EQ(lines[2], "└──────┘");
  EXPECT_EQ(lines[23], std::string(74, ' ') + "corner");
  EXPECT_EQ(term.Cursor(), std::make_pair(40, 5));
  EXPECT_EQ(term.Format("#{alternate_on}"), "1");
}

TEST(TerminalScreenTest, ShowsTheColoursOfTheCells) {
  struct Case {
    std::string term;
    std::set<int> style;  // what the frame's cells must carry: yellow on blue
  } cases[] = {
      {"tmux-256color", {93, 44}},  // sixteen colours: bright yellow
      {"screen", {1, 33, 44}},      // eight colours: yellow made bright by bold
  };
  for (const Case& c : cases) {
    TmuxTerminal::Options options;
    options.Term = c.term;
    TmuxTerminal term({kDemo}, options);
    ASSERT_TRUE(term.WaitForText("pid=")) << c.term;
    std::set<int> style = StyleBefore(term.StyledScreen(), "┌");
    for (int n : c.style) EXPECT_TRUE(style.count(n)) << c.term << " lacks " << n;
  }
}

TEST(TerminalScreenTest, TypedKeysArriveWithTheirBiosCodes) {
  struct Case {
    const char* key;  // tmux key name
    const char* code;
  } cases[] = {
      {"o", "186F"},       {"O", "184F"},       {"n", "316E"},     {"1", "0231"},
      {"Space", "3920"},   {"?", "353F"},       {"F1", "3B00"},    {"F2", "3C00"},
      {"F9", "4300"},      {"F10", "4400"},     {"S-F10", "5D00"}, {"Enter", "1C0D"},
      {"Escape", "011B"},  {"BSpace", "0E08"},  {"C-y", "1519"},   {"Home", "4700"},
      {"Up", "4800"},      {"PPage", "4900"},   {"Left", "4B00"},  {"Right", "4D00"},
      {"End", "4F00"},     {"Down", "5000"},    {"NPage", "5100"}, {"IC", "5200"},
      {"DC", "5300"},      {"BTab", "0F00"},    {"C-End", "7500"}, {"C-Home", "7700"},
      {"C-PPage", "8400"}, {"C-NPage", "7600"}, {"Tab", "0F09"},   {"M-a", "1E00"},
      {"M-1", "7800"},     {"M-0", "8100"},
  };
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("pid="));
  int count = 0;
  for (const Case& c : cases) {
    term.SendKeys({c.key});
    EXPECT_TRUE(term.WaitForText(KeyLine(++count, c.code))) << c.key << ": " << term.Row(6);
  }
  // UTF-8 input becomes CP437; a character that code page 437 lacks is dropped.
  term.SendText("é");
  EXPECT_TRUE(term.WaitForText(KeyLine(++count, "0082"))) << term.Row(6);
  term.SendText("€a");
  EXPECT_TRUE(term.WaitForText(KeyLine(++count, "1E61"))) << term.Row(6);
}

// Terminal descriptions without the Ctrl-modified cursor keys (screen, for one) still give them:
// one key each, never an Esc followed by the rest of the sequence typed as letters.
TEST(TerminalScreenTest, CtrlKeysArriveWholeUnderEveryTerminalDescription) {
  struct Case {
    const char* key;
    const char* code;
  } cases[] = {{"C-Home", "7700"}, {"C-End", "7500"}, {"C-PPage", "8400"}, {"C-NPage", "7600"}};
  for (const char* termName : {"tmux-256color", "screen", "xterm-256color"}) {
    TmuxTerminal::Options options;
    options.Term = termName;
    TmuxTerminal term({kDemo}, options);
    ASSERT_TRUE(term.WaitForText("pid=")) << termName;
    int count = 0;
    for (const Case& c : cases) {
      term.SendKeys({c.key});
      EXPECT_TRUE(term.WaitForText(KeyLine(++count, c.code)))
          << termName << " " << c.key << ": " << term.Row(6);
    }
  }
}

// Home, End, Ins, Del, PgUp, PgDn and F1 to F12 arrive as one key each whatever TERM says: tmux
// sends Home as Esc [ 1 ~, which xterm-256color does not list. A sequence that names no key (Esc
// [ 99 ~, the markers of a bracketed paste) gives no key at all, and the variants that other
// terminals send give their keys.
TEST(TerminalScreenTest, TheKeysVariantsArriveAsTheirKeysAndOtherSequencesAsNothing) {
  struct Case {
    const char* key;  // tmux key name
    const char* code;
  } keys[] = {
      {"Home", "4700"},  {"End", "4F00"}, {"IC", "5200"},  {"DC", "5300"},     {"PPage", "4900"},
      {"NPage", "5100"}, {"F1", "3B00"},  {"F2", "3C00"},  {"F3", "3D00"},     {"F4", "3E00"},
      {"F5", "3F00"},    {"F6", "4000"},  {"F7", "4100"},  {"F8", "4200"},     {"F9", "4300"},
      {"F10", "4400"},   {"F11", "8500"}, {"F12", "8600"}, {"C-Home", "7700"}, {"C-End", "7500"},
  };
  struct Sent {
    const char* bytes;  // after the Esc
    const char* code;   // nullptr: no key
  } sent[] = {
      {"[7~", "4700"},    {"[8~", "4F00"},    {"[H", "4700"},     {"[F", "4F00"},
      {"OH", "4700"},     {"OF", "4F00"},     {"[1~", "4700"},    {"[4~", "4F00"},
      {"[11~", "3B00"},   {"OS", "3E00"},     {"[1;5H", "7700"},  {"[99~", nullptr},
      {"[200~", nullptr}, {"[201~", nullptr}, {"[1;7H", nullptr}, {"Oz", nullptr},
  };
  for (const char* termName : {"xterm-256color", "tmux-256color", "screen", "xterm"}) {
    SCOPED_TRACE(termName);
    TmuxTerminal::Options options;
    options.Term = termName;
    TmuxTerminal term({kDemo}, options);
    ASSERT_TRUE(term.WaitForText("pid="));
    int count = 0;
    for (const Case& c : keys) {
      term.SendKeys({c.key});
      EXPECT_TRUE(term.WaitForText(KeyLine(++count, c.code))) << c.key << ": " << term.Row(6);
    }
    for (const Sent& c : sent) {
      // A sequence of no key is followed by a typed a, which is then the next key read.
      term.SendText(std::string("\x1b") + c.bytes + (c.code != nullptr ? "" : "a"));
      EXPECT_TRUE(term.WaitForText(KeyLine(++count, c.code != nullptr ? c.code : "1E61")))
          << c.bytes << ": " << term.Row(6);
    }
  }
}

// Curses waits ESCDELAY after an Esc for the rest of a key sequence; the default is a whole second.
// The quickest of several Esc presses tells the short delay from the default however busy the
// machine is (a busy moment makes one press slow, never all of them).
TEST(TerminalScreenTest, EscAnswersAtOnce) {
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("pid="));
  auto quickest = std::chrono::steady_clock::duration::max();
  for (int i = 1; i <= 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    term.SendKeys({"Escape"});
    ASSERT_TRUE(term.WaitForText(KeyLine(i, "011B")));
    quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_LT(quickest, 500ms)
      << std::chrono::duration_cast<std::chrono::milliseconds>(quickest).count();
}

TEST(TerminalScreenTest, ShowsProgressWhileTheProgramWorks) {
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("pid="));
  term.SendKeys({"w"});
  // Dots appear before the work is done, so the screen moves without a key read.
  EXPECT_TRUE(term.WaitUntil([](const std::string& screen) {
    return screen.find("..........") != std::string::npos &&
           screen.find("work done") == std::string::npos;
  }));
  ASSERT_TRUE(term.WaitForText("work done"));
  EXPECT_EQ(term.Row(10), std::string(40, '.'));
}

TEST(TerminalScreenTest, RedrawsAtTheTopLeftAfterAResize) {
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("corner"));
  term.Resize(40, 10);  // the terminal loses what lies beyond
  ASSERT_TRUE(term.WaitUntil(
      [](const std::string& screen) { return screen.find("corner") == std::string::npos; }));
  term.Resize(100, 30);
  ASSERT_TRUE(term.WaitForText("corner"));
  std::vector<std::string> lines = term.Lines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "┌──────┐");
  EXPECT_EQ(lines[23], std::string(74, ' ') + "corner");
  for (int row = 25; row < 30; ++row) EXPECT_EQ(lines[row], "") << row + 1;
  term.SendKeys({"F1"});
  EXPECT_TRUE(term.WaitForText(KeyLine(1, "3B00")));
}

// While the program works and only presents its progress, a resize is redrawn before the work
// ends and the keys typed meanwhile all arrive afterwards, none dropped. The keys are typed once
// the program has drawn the enlarged window: a key read while the window is still too small is
// dropped by design, and a program that reads a key before it has seen the resize would do so.
TEST(TerminalScreenTest, AResizeAndKeysWhileTheProgramWorksAreRedrawnAndKept) {
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("corner"));
  term.SendKeys({"w"});
  ASSERT_TRUE(term.WaitForText("....."));
  term.Resize(40, 10);
  ASSERT_TRUE(term.WaitUntil(
      [](const std::string& screen) { return screen.find("corner") == std::string::npos; }));
  term.Resize(100, 30);
  EXPECT_TRUE(term.WaitUntil([](const std::string& screen) {
    return screen.find("corner") != std::string::npos &&
           screen.find("work done") == std::string::npos;
  })) << term.Row(24);
  for (const char* key : {"a", "b", "c"}) term.SendKeys({key});
  ASSERT_TRUE(term.WaitForText("work done"));
  EXPECT_TRUE(term.WaitForText(KeyLine(4, "2E63"))) << term.Row(6);
}

TEST(TerminalScreenTest, RingsTheBell) {
  TmuxTerminal term({kDemo});
  ASSERT_TRUE(term.WaitForText("pid="));
  EXPECT_EQ(term.Format("#{window_bell_flag}"), "0");
  term.SendKeys({"b"});
  ASSERT_TRUE(term.WaitForText(KeyLine(1, "3062")));
  EXPECT_TRUE(term.WaitUntil(
      [&](const std::string&) { return term.Format("#{window_bell_flag}") == "1"; }));
}

TEST(TerminalScreenTest, ANormalEndGivesTheTerminalBackAfterTheProgramsExitProcedures) {
  testsupport::TempDir dir;
  std::string report = dir / "report";
  TmuxTerminal term(UnderShell({report}));
  ASSERT_TRUE(term.WaitForText("pid="));
  term.SendKeys({"q"});
  ASSERT_TRUE(term.WaitForText("over"));
  std::string screen = term.Screen();
  EXPECT_NE(screen.find("exit=0\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nicanon\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\necho\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Caf"), std::string::npos) << screen;  // the program's screen is gone
  EXPECT_EQ(term.Format("#{alternate_on}"), "0");
  EXPECT_EQ(term.Format("#{keypad_cursor_flag}"), "0");
  EXPECT_EQ(testsupport::ReadText(report), "attached\n");
}

TEST(TerminalScreenTest, ARunTimeErrorGivesTheTerminalBackBeforeItsLine) {
  TmuxTerminal term(UnderShell({}));
  ASSERT_TRUE(term.WaitForText("pid="));
  term.SendKeys({"x"});
  ASSERT_TRUE(term.WaitForText("over"));
  std::vector<std::string> lines = term.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "screen_demo: run-time error 5 (file access denied)");
  EXPECT_EQ(lines[1], "exit=5");
  std::string screen = term.Screen();
  EXPECT_NE(screen.find("\nicanon\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\necho\n"), std::string::npos) << screen;
  EXPECT_EQ(term.Format("#{alternate_on}"), "0");
}

TEST(TerminalScreenTest, ASignalEndsTheProgramPromptlyWhileItWaitsForAKey) {
  struct Case {
    int signal;
    bool byKey;  // Ctrl-C typed on the terminal rather than kill
  } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
  for (const Case& c : cases) {
    TmuxTerminal term(UnderShell({}));
    ASSERT_TRUE(term.WaitForText("pid="));
    std::string row = term.Row(5);
    int pid = std::stoi(row.substr(row.find("pid=") + 4));
    ASSERT_GT(pid, 1);
    auto start = std::chrono::steady_clock::now();
    if (c.byKey) {
      term.SendKeys({"C-c"});
    } else {
      ASSERT_EQ(kill(pid, c.signal), 0);
    }
    ASSERT_TRUE(term.WaitForText("over", 5s)) << c.signal;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.signal;
    std::vector<std::string> lines = term.Lines();
    EXPECT_EQ(lines[0], "screen_demo: stopped by signal " + std::to_string(c.signal));
    EXPECT_EQ(lines[1], "exit=255");
    std::string screen = term.Screen();
    EXPECT_NE(screen.find("\nicanon\n"), std::string::npos) << screen;
  }
}

TEST(TerminalScreenTest, ATerminalThatCannotShowTheScreenIsSaidOnceAndTheRunGoesOnHeadless) {
  struct Case {
    const char* term;
    const char* why;
  } cases[] = {
      {"dumb", "a description without cursor addressing"},
      {"no-such-terminal", "no description to load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::TempDir dir;
    const std::string err = dir / "err";
    TmuxTerminal::Options options;
    options.Term = c.term;
    TmuxTerminal term({"/bin/sh", "-c", "\"$@\" 2>\"$0\"; echo \"exit=$?\"; echo over", err, kDemo},
                      options);
    ASSERT_TRUE(term.WaitForText("over")) << term.Screen();
    std::vector<std::string> lines = term.Lines();
    EXPECT_EQ(lines[0], "exit=0");  // every key read answered Esc, and nothing was drawn
    EXPECT_EQ(testsupport::ReadText(err), std::string("screen_demo: the terminal '") + c.term +
                                              "' cannot show the screen; going on without it\n");
  }
}

// A terminal smaller than the screen shows a line that asks for a larger one and one that says how
// to leave; the screen comes once it is large enough, and keys pressed meanwhile, whose effect
// nobody could see, are dropped.
TEST(TerminalScreenTest, ATerminalTooSmallAsksForALargerWindowUntilItIsResized) {
  struct Case {
    int columns, rows;
  } cases[] = {{80, 23}, {60, 30}};
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.columns) + " x " + std::to_string(c.rows);
    SCOPED_TRACE(size);
    TmuxTerminal::Options options;
    options.Columns = c.columns;
    options.Rows = c.rows;
    TmuxTerminal term({kDemo}, options);
    const std::string ask = "screen_demo needs a window of 80 x 25 or more (now " + size + ")";
    ASSERT_TRUE(term.WaitForText(ask)) << term.Screen();
    std::vector<std::string> lines = term.Lines();
    EXPECT_EQ(lines[0].substr(0, ask.size()), ask.substr(0, static_cast<std::size_t>(c.columns)));
    EXPECT_EQ(lines[1], "or press Esc, F10 or q to leave");
    for (std::size_t row = 2; row < lines.size(); ++row) EXPECT_EQ(lines[row], "") << row;
    term.SendKeys({"a", "b"});  // dropped
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(term.Screen().find("keys="), std::string::npos);
    term.Resize(80, 25);
    ASSERT_TRUE(term.WaitForText("Caf")) << term.Screen();
    EXPECT_EQ(term.Lines()[1], "│ Café │");
    EXPECT_EQ(term.Screen().find("needs a window"), std::string::npos);
    term.SendKeys({"c"});
    EXPECT_TRUE(term.WaitForText(KeyLine(1, "2E63"))) << term.Screen();
    term.Resize(70, 25);  // smaller again: the line again
    EXPECT_TRUE(term.WaitForText("(now 70 x 25)")) << term.Screen();
    term.Resize(100, 40);
    ASSERT_TRUE(term.WaitForText(KeyLine(1, "2E63"))) << term.Screen();
    term.SendKeys({"q"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 0);
  }
}

// Esc, F10 or q pressed while the terminal is too small leave: every key read answers Esc from
// then on, as without a terminal, so the program goes through its screens' ends (the demo through
// its bounded loop of reads) and ends normally. A resize afterwards changes nothing.
TEST(TerminalScreenTest, EscF10OrQWhileTheTerminalIsTooSmallLeaves) {
  for (const char* key : {"Escape", "F10", "q"}) {
    SCOPED_TRACE(key);
    TmuxTerminal::Options options;
    options.Rows = 20;
    options.AlternateScreen = false;
    TmuxTerminal term({kDemo}, options);
    ASSERT_TRUE(term.WaitForText("or press Esc, F10 or q to leave")) << term.Screen();
    term.SendKeys({"a"});  // dropped, and does not leave
    term.SendKeys({key});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 0);
  }
}

// A terminal of 24 rows, the size most terminal windows open with, shows a screen of 24 rows: no
// request for a larger window, the cells in place, and the keys read.
TEST(TerminalScreenTest, ATerminalOf24RowsShowsTheScreenOf24Rows) {
  TmuxTerminal::Options options;
  options.Rows = 24;
  TmuxTerminal term({kDemo}, options);
  ASSERT_TRUE(term.WaitForText("pid=")) << term.Screen();
  EXPECT_EQ(term.Lines().size(), 24u);
  EXPECT_EQ(term.Screen().find("needs a window"), std::string::npos);
  EXPECT_NE(term.Screen().find("│ Café │"), std::string::npos) << term.Screen();
  term.SendKeys({"c"});
  EXPECT_TRUE(term.WaitForText(KeyLine(1, "2E63"))) << term.Screen();
  term.Resize(80, 23);  // one row less: too small now
  EXPECT_TRUE(term.WaitForText("needs a window of 80 x 24 or more (now 80 x 23)")) << term.Screen();
  term.Resize(80, 30);
  EXPECT_TRUE(term.WaitForText("pid=")) << term.Screen();
  term.SendKeys({"q"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
}

// On a terminal without colours the cells' attributes become bold and reverse video: reverse
// where the background is lighter than the foreground, bold for the bright colours.
TEST(TerminalScreenTest, WithoutColoursYellowOnBlueIsBoldAndNotReversed) {
  TmuxTerminal::Options options;
  options.Term = "vt100";
  TmuxTerminal term({kDemo}, options);
  ASSERT_TRUE(term.WaitForText("pid=")) << term.Screen();
  std::set<int> style = StyleBefore(term.StyledScreen(), "┌");
  EXPECT_TRUE(style.count(1));
  EXPECT_FALSE(style.count(7));
  EXPECT_FALSE(style.count(44));  // no colour was sent
}

TEST(TerminalScreenTest, WithoutATerminalTheDemoReadsEscAndWritesNothing) {
  testsupport::ProcessResult result = testsupport::RunProcess(kDemo, {}, "", "");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The terminal goes away while the program waits for a key, and no hangup signal reaches it (the
// shell that had the terminal outlives the hangup): the program still ends instead of spinning on
// reads that answer nothing. (Without that, the end of the terminal's server waits for it.)
TEST(TerminalScreenTest, AProgramWhoseTerminalIsGoneEnds) {
  int pid = 0;
  {
    TmuxTerminal::Options options;
    options.ShellSurvivesHangup = true;
    TmuxTerminal term({kDemo}, options);
    ASSERT_TRUE(term.WaitForText("pid="));
    std::string row = term.Row(5);
    pid = std::stoi(row.substr(row.find("pid=") + 4));
    ASSERT_GT(pid, 1);
  }  // the terminal's server ends here
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(kill(pid, 0), 0) << "the program still runs without its terminal";
  if (kill(pid, 0) == 0) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace platform
