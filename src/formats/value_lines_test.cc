// The value-line reader against real files.
#include "formats/value_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

class ValueLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  BbsTree tree;
};

TEST_F(ValueLinesTest, ValueLinesSkipCommentsAndBlanksAndCutBeforeStripping) {
  tree.WriteText("ZEP/values.txt",
                 "\n; only a comment\n   \nfirst value   ; comment\n\t tab stays\r\n"
                 "0123456789ABCDEFGHIJ;x\n" +
                     std::string(140, 'L') + "\n" + std::string("\0 after NUL\nab \0cd\n", 19));
  std::optional<File> file = File::Open("values.txt", File::Mode::kRead);
  ASSERT_TRUE(file);
  std::string value;
  ReadValueLine(value, 132, *file);
  EXPECT_EQ(value, "first value");
  ReadValueLine(value, 132, *file);
  EXPECT_EQ(value, "\t tab stays");
  ReadValueLine(value, 11, *file);  // cut to 10 first, so the comment is gone
  EXPECT_EQ(value, "0123456789");
  ReadValueLine(value, 132, *file);  // a 140-character line reads as two
  EXPECT_EQ(value, std::string(131, 'L'));
  ReadValueLine(value, 132, *file);
  EXPECT_EQ(value, std::string(9, 'L'));
  // A value ends at a NUL byte: a line starting with one is blank, blanks before one go.
  ReadValueLine(value, 132, *file);
  EXPECT_EQ(value, "ab");
  ReadValueLine(value, 132, *file);
  EXPECT_EQ(value, "");
}

// Text files are read the DOS way, so files made on DOS, Windows and Linux give the same values.
TEST_F(ValueLinesTest, ValueLinesOfDosAndLinuxTextFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> values;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"mixed", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"CR inside a value", "a\rb\r\nc\r", {"a\rb", "c\r"}},
      {"CR before a comment", "a \r; note\r\n", {"a \r"}},
      {"two CRs before LF", "a\r\r\nb\n", {"a\r", "b"}},
      {"Ctrl-Z after the last line", "one\r\ntwo\r\n\x1A", {"one", "two"}},
      {"Ctrl-Z inside a line", "one\ntw\x1Ao\nthree\n", {"one", "tw"}},
      {"Ctrl-Z on a line of its own", "one\n\x1A\ntwo\n", {"one"}},
      {"byte-order mark", bom + "one\r\ntwo\r\n", {"one", "two"}},
      {"byte-order mark on a comment", bom + "; c\none\n", {"one"}},
      {"byte-order mark later stays", "one\n" + bom + "two\n", {"one", bom + "two"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"CR LF after 131 characters",
       std::string(131, 'x') + "\r\ny\r\n",
       {std::string(131, 'x'), "y"}},
      {"CR LF split over 131 characters",
       std::string(130, 'x') + "\r\ny\r\n",
       {std::string(130, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    tree.WriteText("ZEP/values.txt", c.bytes);
    std::optional<File> file = File::Open("values.txt", File::Mode::kRead);
    ASSERT_TRUE(file);
    std::vector<std::string> values;
    for (std::string value;;) {
      ReadValueLine(value, 132, *file);
      if (value.empty()) break;
      values.push_back(value);
    }
    EXPECT_EQ(values, c.values) << c.what;
  }
}

}  // namespace
}  // namespace zep::testing
