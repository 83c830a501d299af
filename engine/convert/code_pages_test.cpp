/*
 * Checks the lookups by driver id and by name against tables of expected pages, with nullptr
 * marking the inputs that must be refused. A last test takes its names from the list the module
 * itself reports, so a page added there is covered without a change here.
 */
#include "engine/convert/code_pages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/text_encoding.h"

namespace engine {
namespace {

// Splits the list at its commas and drops the blank after each, while a blank inside a name, as in
// "Mac Roman", stays. An empty piece would make substr throw.
std::vector<std::string> KnownNames() {
  std::vector<std::string> names;
  std::istringstream in(KnownCodePageNames());
  for (std::string name; std::getline(in, name, ',');) {
    names.push_back(name.substr(name.find_first_not_of(' ')));
  }
  return names;
}

TEST(CodePages, LanguageDriversNameTheirPages) {
  struct Case {
    uint8_t driver;
    const char* page;  // nullptr: none known
  } cases[] = {
      {0x00, nullptr},        {0x01, "437"},   {0x02, "850"},  {0x03, "1252"}, {0x04, "Mac Roman"},
      {0x08, "865"},          {0x1B, "437"},   {0x1F, "852"},  {0x26, "866"},  {0x57, "ISO-8859-1"},
      {0x58, "1252"},         {0x64, "852"},   {0x65, "866"},  {0x66, "865"},  {0x67, "861"},
      {0x6A, "737"},          {0x6B, "857"},   {0x78, "950"},  {0x7B, "932"},  {0x7D, "1255"},
      {0x96, "Mac Cyrillic"}, {0xC8, "1250"},  {0xC9, "1251"}, {0xCA, "1254"}, {0xCB, "1253"},
      {0xF0, "UTF-8"},        {0x68, nullptr},  // Kamenicky: no page here
      {0x1E, nullptr},        {0xFF, nullptr},
  };
  for (const Case& c : cases) {
    const CodePage* page = CodePageOfDriver(c.driver);
    if (c.page == nullptr) {
      EXPECT_EQ(page, nullptr) << int{c.driver};
    } else {
      // Stops the test on a null page, since the next line reads through the pointer.
      ASSERT_NE(page, nullptr) << int{c.driver};
      EXPECT_EQ(page->Name, c.page) << int{c.driver};
    }
  }
}

TEST(CodePages, NamesAsOptionsAndCpgFilesGiveThem) {
  // The accepted spellings reach each way of matching: "LDID/201" is C9h and so 1251, "big5" is an
  // alias, "OEM 866" a prefixed number. Among the refused, "LDID/999" exceeds one byte and "CP"
  // has no number.
  struct Case {
    const char* text;
    const char* page;  // nullptr: none
  } cases[] = {
      {"UTF-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"1252", "1252"},
      {"CP1252", "1252"},
      {"windows-1252", "1252"},
      {"ANSI 1251", "1251"},
      {"IBM850", "850"},
      {"OEM 866", "866"},
      {"cp437", "437"},
      {"88591", "ISO-8859-1"},
      {"8859-2", "ISO-8859-2"},
      {"ISO-8859-15", "ISO-8859-15"},
      {"iso8859_5", "ISO-8859-5"},
      {"latin1", "ISO-8859-1"},
      {"LDID/87", "ISO-8859-1"},
      {"LDID/201", "1251"},
      {"mac roman", "Mac Roman"},
      {"MACINTOSH", "Mac Roman"},
      {"Shift_JIS", "932"},
      {"big5", "950"},
      {"koi8-r", "KOI8-R"},
      {"LDID/0", nullptr},
      {"LDID/999", nullptr},
      {"LDID/x", nullptr},
      {"1234", nullptr},
      {"ISO-8859-99", nullptr},
      {"", nullptr},
      {"KOI8-X", nullptr},
      {"CP", nullptr},
  };
  for (const Case& c : cases) {
    const CodePage* page = CodePageNamed(c.text);
    if (c.page == nullptr) {
      EXPECT_EQ(page, nullptr) << c.text;
    } else {
      ASSERT_NE(page, nullptr) << c.text;
      EXPECT_EQ(page->Name, c.page) << c.text;
    }
  }
}

// Every page known here: its own name and its .cpg text name it, its language driver (when it
// has one) names it back, and the C library converts it.
TEST(CodePages, EveryPageIsNamedByItsNameItsCpgTextAndItsDriverAndIsConverted) {
  const std::vector<std::string> names = KnownNames();
  // Keeps the loop from passing on an empty or badly split list.
  ASSERT_GT(names.size(), 30u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const CodePage* page = CodePageNamed(name);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Name, name);
    // Compares addresses, so the text must lead to the very same table entry.
    EXPECT_EQ(CodePageNamed(page->CpgText), page);
    // Driver 0 is shared by all pages without an id and looks up as nullptr, so those pages are
    // left out.
    if (page->Driver != kNoLanguageDriver) {
      EXPECT_EQ(CodePageOfDriver(page->Driver), page);
    }
    EXPECT_NO_THROW(platform::TextEncoding(std::string(page->SystemName)));
  }
  // Ties the page taken by position to the one found by name.
  EXPECT_EQ(&Cp437Page(), CodePageNamed("437"));
  EXPECT_EQ(Cp437Page().Driver, kCp437Driver);
}

}  // namespace
}  // namespace engine
