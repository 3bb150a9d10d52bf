// The intent record's layout: what each kind of step writes, that a record reads back as it was
// written, and the damaged forms that read as nothing (so that recovery changes no file).
#include "unit/intent_record.h"

#include <gtest/gtest.h>

namespace zep::intent {
namespace {

TEST(IntentRecord, EveryKindOfStepIsWrittenAsOneLineAndReadsBack) {
  const std::vector<Step> steps = {
      {StepKind::kRename, "/d/user.dat.zu$", "/d/user.dat", {}, {}},
      {StepKind::kLink, "/m/1.msg.zu$", "/m/1.msg", {}, {}},
      {StepKind::kAppend, "", "/d/update.dat", {{102, std::string("\x00\xff+", 3)}}, {}},
      {StepKind::kPatch, "", "/d/bbs00001.dat", {{7, "a"}, {2300, "\x10\x20"}}, {}},
      {StepKind::kDelete, "", "/in/zepabcde.047", {}, "2049:77:310:1700000000:5"},
      {StepKind::kTree, "", "/d/ZT0A1B2C.zu$", {}, {}},
  };
  const std::string record = Encode(steps);
  EXPECT_EQ(record,
            "zepunit 1\n"
            "R\t/d/user.dat.zu$\t/d/user.dat\t\n"
            "L\t/m/1.msg.zu$\t/m/1.msg\t\n"
            "A\t\t/d/update.dat\t102 00ff2b\n"
            "P\t\t/d/bbs00001.dat\t7 61 2300 1020\n"
            "D\t\t/in/zepabcde.047\t2049:77:310:1700000000:5\n"
            "T\t\t/d/ZT0A1B2C.zu$\t\n"
            "end\n");
  const std::optional<std::vector<Step>> read = Decode(record);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ((*read)[i].kind, steps[i].kind) << i;
    EXPECT_EQ((*read)[i].from, steps[i].from) << i;
    EXPECT_EQ((*read)[i].to, steps[i].to) << i;
    EXPECT_EQ((*read)[i].runs, steps[i].runs) << i;
    EXPECT_EQ((*read)[i].identity, steps[i].identity) << i;
  }
  EXPECT_EQ(Decode("zepunit 1\nend\n")->size(), 0u);
  EXPECT_EQ(Decode("zepunit 1\nend")->size(), 0u) << "the end line needs no line feed";
}

TEST(IntentRecord, ADamagedRecordReadsAsNothing) {
  const char* const damaged[] = {
      "",
      "zepunit 2\nend\n",                      // another layout
      "zepunit 1\nR\t/a.zu$\t/a\t\n",          // cut before its end line
      "zepunit 1\nX\t\t/a\t\nend\n",           // an unknown kind
      "zepunit 1\nRR\t/a.zu$\t/a\t\nend\n",    // a kind of two letters
      "zepunit 1\nR\t/a.zu$\t/a\nend\n",       // a field missing
      "zepunit 1\nR\t\t/a\t\nend\n",           // a rename from nowhere
      "zepunit 1\nR\t/a.zu$\t\t\nend\n",       // a rename to nowhere
      "zepunit 1\nD\t\t/a\t\nend\n",           // a deletion without the file's identity
      "zepunit 1\nT\t\t/d/data\t\nend\n",      // a tree that is no aside directory
      "zepunit 1\nA\t\t/a\t1 61 2 62\nend\n",  // an append of two runs
      "zepunit 1\nA\t\t/a\t\nend\n",           // an append of none
      "zepunit 1\nP\t\t/a\t1 6A\nend\n",       // hex in upper case
      "zepunit 1\nP\t\t/a\t1\nend\n",          // an offset without bytes
      "zepunit 1\nP\t\t/a\t9223372036854775000 61\nend\n",  // past what a file can reach
  };
  for (const char* record : damaged) EXPECT_FALSE(Decode(record)) << record;
}

}  // namespace
}  // namespace zep::intent
