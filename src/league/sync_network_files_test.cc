// The league stamp read from a control file, and the two ways that reading ends the run.
#include "league/sync_network_files.h"

#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// Each test writes its control files under ZEP/ in a fresh tree and then reads them by bare name,
// so it relies on SetUp having entered that tree first.
class NetworkFileCreationDateTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  BbsTree tree;
};

TEST_F(NetworkFileCreationDateTest, TheStampIsTheLastFourBytes) {
  NetworkStruct network;
  network.maxBbs = 3;
  // Negative, and with four different bytes (0xF8A432EB), so a read at a shifted offset or through
  // an unsigned type would not match.
  network.creationDate = -123456789;
  tree.WriteNetwork(network, "ZEP/copy.ctl");
  // Four bytes follow the record here, so the stamp must be found by the record's size; counting
  // back from the end of the file would give "tail".
  tree.WriteText("ZEP/longer.ctl", tree.Read("ZEP/copy.ctl") + "tail");
  EXPECT_EQ(NetworkFileCreationDate("copy.ctl", "copy.ctl"), -123456789);
  EXPECT_EQ(NetworkFileCreationDate("longer.ctl", "longer.ctl"), -123456789);
}

TEST_F(NetworkFileCreationDateTest, AMissingFileEndsTheRunAbnormally) {
  const Fatal fatal = ExpectFatal([] { NetworkFileCreationDate("absent.ctl", "absent.ctl"); });
  EXPECT_TRUE(fatal.abnormal);
  EXPECT_TRUE(fatal.pause);
  EXPECT_EQ(fatal.stream, Stream::kErr);
  EXPECT_EQ(Joined(fatal),
            "\n\nERROR: File Error in NetworkFileCreationDate().\n\n"
            "Unable to open the file absent.ctl.\n\n");
}

TEST_F(NetworkFileCreationDateTest, AShortFileEndsTheRunWithCode10) {
  // The file opens but holds fewer bytes than a control record, so the read fails rather than the
  // open.
  tree.WriteText("ZEP/short.ctl", std::string(17, '\1'));
  const Fatal fatal = ExpectFatal([] { NetworkFileCreationDate("short.ctl", "short.ctl"); });
  EXPECT_EQ(fatal.exitCode, 10);
  EXPECT_FALSE(fatal.abnormal);
  EXPECT_EQ(Joined(fatal),
            "\nERROR: File Error in NetworkFileCreationDate() from file short.ctl.\n"
            "\n(Program attempted to read past the End Of File)\n");
}

}  // namespace
}  // namespace zep::testing
