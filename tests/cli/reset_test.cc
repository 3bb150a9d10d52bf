// RESET and "!" through the real binary, answered on standard input: the first reset as hub
// with its settings, control file, hub marker and distribution; the BBS that is not the hub; a
// former hub that declines or lacks a nodelist source; the number answers; the global-reset
// packets a former hub sends to its old routes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "formats/control_records.h"
#include "formats/node_directory.h"
#include "platform/format.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"
#include "support/limited_run.h"
#include "support/packet_identity.h"
#include "support/packet_names.h"

namespace zep::testing {
namespace {

const char kSelected[] = "\r\nRESET command selected:\r\n";
const char kConfirm[] =
    "\r\nResetting ZEPMaint will destroy all booths.\r\n\r\n"
    "\r\n\nThis will destroy all booths. Continue with RESET? [y/N] ";
const char kAreYouSure[] = "\r\n\nAre you sure you wish to reset your ENTIRE league?? [y/N] ";
const char kCleared[] = "\r\n\nAll old files have been deleted.\r\n\n";
const char kHubQuestion[] = "\r\n\nAre you the MAIN HUB (BBS #1) for your league? [y/N] ";
const char kSettingsIntro[] =
    "\n\rThe next few question are important to the future of your Inter-BBS League."
    "\n\rOnce you answer these questions, only a RESET can change them."
    "\n\rMake sure you leave room to expand. Here is the general rule.\n\n\r"
    "(Number of BBS's) * (Number of Booths per BBS) <= 32000"
    "\n\rMax number of BBS's in your league [1 - 32000] : ";
const char kPermissions[] =
    "\n\rAllow users in league to create ANONYMOUS booths? [Y/n] "
    "\n\rAllow users in league to ADD CHOICES to booths? [Y/n] "
    "\n\rAllow users in league to create EXPIRE booths? [Y/n] "
    "\n\rAllow users in league to MAKE booths? [Y/n] "
    "\n\rAllow users in league to DELETE booths? [Y/n] ";
const char kCompiled[] =
    "\r\nCompiling Nodelist..\r\nProcessing any new ZEP Nodelists..\r\nNodelist Compile Complete."
    "\r\n\nCompile Finished.\r\n";
const char kComplete[] = "\r\nReset is complete.\r\n";
const char kClosing[] = " \b";
const char kNotHub[] =
    "\r\n\nSince you are not the hub of your league, you will need to find a HUB that\r\n"
    "will supply you with a nodelist and the network.ctl file.\r\n\n"
    "When your HUB adds you to the network, his system will send your system a\r\n"
    "nodelist and network.ctl file.\r\n\n"
    "Once you have those files in your inbound directory, you will need to run\r\n"
    "ZEPMaint.exe SYNC. That will prepare you for the network.\r\n\n";
const char kFormerHubWithoutSource[] =
    "\r\n\nTo be able to reset your ENTIRE league, you must create"
    "\r\na ZEPNLIST.xxx file in the program directory for the RESET"
    "\r\nfunction to be able complete properly.\r\n";
const char kHubWithoutSource[] =
    "\r\n\nFor you to be the HUB of your league, you must create a ZEPNLIST.xxx file in"
    "\r\nthe program directory for the RESET function to be able complete properly.\r\n";

std::string BoothQuestion(int limit) {
  return Format("\n\rMax number of Booth's per BBS [1 - %d] : ", limit);
}

constexpr int32_t kOldCreationDate = 1700000000;
// 2027-02-16 12:00:00 UTC, day 047.
constexpr int32_t kFakeNow = 1802779200;
const std::vector<std::string> kFaketime = {"faketime", "2027-02-16 12:00:00"};

// The league's nodelist: this BBS (1:234/5) is BBS 1.
const std::vector<NodeEntry> kNodelist = {
    {1, "1:234/5", "Hub BBS", "Hubtown"},
    {2, "1:234/2", "Second BBS", "Twotown"},
    {3, "2:345/6.7", "Third BBS", "Threetown"},
    {4, "1:234/4", "Fourth BBS", "Fourtown"},
};

class ResetTest : public ::testing::Test {
 protected:
  explicit ResetTest(BbsSettings settings = {}) : tree(std::move(settings)) {}

  void WriteSource() const { tree.WriteText("ZEP/zepnlist.001", BbsTree::NodelistText(kNodelist)); }
  // Files a league leaves in data and outbound.
  void WriteLeagueData() const {
    tree.WriteText("ZEP/data/bbs00001.dat", "booths");
    tree.WriteText("ZEP/data/user.dat", "users");
    tree.WriteText("ZEP/outbound/zepabcde.001", "packet");
  }
  // A hub of a running league: control file, marker, node directory and data.
  void MakeFormerHub() const {
    NetworkStruct network;
    network.maxBbs = 10;
    network.maxBoothsPerBbs = 5;
    network.creationDate = kOldCreationDate;
    tree.WriteNetwork(network);
    tree.WriteText("ZEP/hubnode.dat", std::string("\x00\xF1\x53\x65", 4));
    tree.WriteNodes({{1, "1:234/5"}, {2, "9:9/2"}, {3, "9:9/3"}, {4, "9:9/4"}}, 10);
    WriteLeagueData();
  }

  NetworkStruct Network() const {
    const std::string bytes = tree.Read("ZEP/network.ctl");
    EXPECT_EQ(bytes.size(), NetworkStruct::kSize);
    NetworkStruct::Bytes raw{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
    return NetworkStruct::Decode(raw);
  }
  std::string HubMarker() const {
    const std::string name = FindNamed(tree, "ZEP", "hubnode.dat");
    return name.empty() ? "(none)" : tree.Read("ZEP/" + name);
  }

  BbsTree tree;
};

// The first RESET of a BBS, answered as hub: settings from the answers, a new creationDate in
// network.ctl and hubnode.dat, the nodelist compiled, the copies sent to every route.
class FirstResetTest : public ResetTest {
 protected:
  FirstResetTest() : ResetTest(BbsSettings{.league = "5"}) {}
};

TEST_F(FirstResetTest, AnsweredAsHubMakesTheLeagueAndDistributesIt) {
  WriteSource();
  WriteLeagueData();
  tree.WriteRoutes({2, 3});
  tree.WriteText("ZEP/zepnl005.001", "an old nodelist copy");

  const RunResult run = tree.Run({"RESET"}, "yy50\n20\nn\rNxy", kFaketime, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The clearing lands with the new league: its line comes then.
  EXPECT_EQ(From(run.out, kSelected), std::string(kSelected) + kConfirm + kHubQuestion +
                                          kSettingsIntro + BoothQuestion(640) + kPermissions +
                                          kCompiled + kCleared + kComplete + kClosing);

  const NetworkStruct network = Network();
  EXPECT_EQ(network.maxBbs, 50);
  EXPECT_EQ(network.maxBoothsPerBbs, 20);
  // n, Enter, N, x, y: only n and N say no.
  EXPECT_EQ(network.allowAnonymous, 0);
  EXPECT_EQ(network.allowAddChoices, 1);
  EXPECT_EQ(network.allowExpire, 0);
  EXPECT_EQ(network.allowMake, 1);
  EXPECT_EQ(network.allowDelete, 1);
  EXPECT_GE(network.creationDate, kFakeNow);
  EXPECT_LT(network.creationDate, kFakeNow + 120);
  EXPECT_EQ(HubMarker(), tree.Read("ZEP/network.ctl").substr(14, 4));
  EXPECT_EQ(tree.Read("ZEP/zepnodes.dat").size(), 50u * ZEPNodeStruct::kSize);

  // Cleared first: no old data, packets or copies; no global reset from a new hub.
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_FALSE(tree.Exists("ZEP/zepnl005.001"));

  // The copies carry the league tag and the day of the year.
  EXPECT_EQ(tree.Read("ZEP/zepnl005.047"), BbsTree::NodelistText(kNodelist));
  EXPECT_EQ(tree.Read("ZEP/zepnl005.047"), tree.Read("ZEP/zepnlist.old"));
  EXPECT_EQ(tree.Read("ZEP/zepnt005.ctl"), tree.Read("ZEP/network.ctl"));

  // Two netmails per route, in route order, nodelist copy first; the mailer keeps the copies.
  const std::vector<StoredMessage> mail = Messages(tree);
  ASSERT_EQ(mail.size(), 4u);
  const std::string nodelistCopy = tree.Host("ZEP/zepnl005.047");
  const std::string controlCopy = tree.Host("ZEP/zepnt005.ctl");
  const std::vector<std::pair<std::string, std::string>> expected = {{nodelistCopy, "1:234/2.0"},
                                                                     {controlCopy, "1:234/2.0"},
                                                                     {nodelistCopy, "2:345/6.7"},
                                                                     {controlCopy, "2:345/6.7"}};
  for (size_t i = 0; i < mail.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mail[i].subject, expected[i].first);
    EXPECT_EQ(mail[i].destination, expected[i].second);
    EXPECT_EQ(mail[i].flagsLine,
              "\x01"
              "FLAGS ");
  }
}

TEST_F(ResetTest, NotTheHubIsClearedAndToldHowToJoin) {
  WriteSource();
  WriteLeagueData();
  tree.WriteRoutes({2});
  const RunResult run = tree.Run({"RESET"}, "yn");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // No closing " \b": the run ends inside RESET.
  EXPECT_EQ(From(run.out, kSelected),
            std::string(kSelected) + kConfirm + kHubQuestion + kCleared + kNotHub);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"bbs.cfg", "data", "outbound", "route.ctl", "zepnlist.001"}));
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

TEST_F(ResetTest, HubWithoutNodelistSourceStopsAfterTheClearing) {
  WriteLeagueData();
  // Neither the kept copy, the backup nor a leading part of them counts as a source.
  for (const char* name : {"zepnlist.old", "ZEPNLIST.BAK", "zepnlist", "zepnlist.ol"}) {
    tree.WriteText(std::string("ZEP/") + name, BbsTree::NodelistText(kNodelist));
  }
  const RunResult run = tree.Run({"RESET"}, "yy");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(From(run.out, kSelected),
            std::string(kSelected) + kConfirm + kHubQuestion + kCleared + kHubWithoutSource);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_FALSE(tree.Exists("ZEP/network.ctl"));
  EXPECT_EQ(HubMarker(), "(none)");
}

// A hub without a readable routing list stops before the settings questions, with the routing
// list's own message and code, and leaves no league file behind: network.ctl, hubnode.dat and
// zepnodes.dat are never written.
TEST_F(ResetTest, HubWithoutRoutingListStopsBeforeWritingAnyLeagueFile) {
  WriteSource();
  WriteLeagueData();
  ASSERT_FALSE(tree.Exists("ZEP/route.ctl"));
  const RunResult run = tree.Run({"RESET"}, "yy10\n20\nyyyyy");
  EXPECT_EQ(run.exitCode, 10) << run.out;
  EXPECT_EQ(From(run.out, kSelected), std::string(kSelected) + kConfirm + kHubQuestion + kCleared);
  EXPECT_EQ(run.err,
            "\n\nERROR: File Error in ibbsInfo::ReadRoutingRecord().\n\n"
            "Unable to open the file route.ctl.\n\n");
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"bbs.cfg", "data", "outbound", "zepnlist.001"}));
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

TEST_F(ResetTest, FormerHubWithoutNodelistSourceChangesNothing) {
  MakeFormerHub();
  tree.WriteText("ZEP/zepnlist.old", BbsTree::NodelistText(kNodelist));
  const std::vector<std::string> before = tree.List("ZEP");
  const RunResult run = tree.Run({"RESET"}, "y");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(From(run.out, kSelected), std::string(kSelected) + kConfirm + kFormerHubWithoutSource);
  EXPECT_EQ(tree.List("ZEP"), before);
  EXPECT_EQ(tree.List("ZEP/data").size(), 2u);
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1u);
}

// Only y goes on; Enter, n and the end of input leave everything as it was, silently.
TEST_F(ResetTest, FormerHubNotConfirmingChangesNothing) {
  MakeFormerHub();
  WriteSource();
  const std::vector<std::string> before = tree.List("ZEP");
  for (const std::string answer : {"y\r", "yn", "y"}) {
    SCOPED_TRACE(answer);
    const RunResult run = tree.Run({"RESET"}, answer);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(From(run.out, kSelected), std::string(kSelected) + kConfirm + kAreYouSure);
    EXPECT_EQ(tree.List("ZEP"), before);
    EXPECT_EQ(tree.List("ZEP/data").size(), 2u);
    EXPECT_EQ(tree.List("ZEP/outbound").size(), 1u);
  }
  // "!" asks a former hub too.
  const RunResult run = tree.Run({"!"}, "n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(From(run.out, kAreYouSure), kAreYouSure);
  EXPECT_EQ(tree.List("ZEP"), before);
}

// "!" takes this BBS to be the hub: the settings follow at once, with no hub question.
TEST_F(ResetTest, ImmediateResetAsksNoHubQuestion) {
  WriteSource();
  tree.WriteRoutes({});
  const RunResult run = tree.Run({"!"}, "50\n20\nyyyyy");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("RESET command selected"), std::string::npos);
  EXPECT_EQ(From(run.out, kSettingsIntro), std::string(kSettingsIntro) + BoothQuestion(640) +
                                               kPermissions + kCompiled + kCleared + kComplete +
                                               kClosing);
  EXPECT_EQ(Network().maxBbs, 50);
  // An empty routing list: both copies made, no netmail.
  EXPECT_TRUE(tree.Exists("ZEP/zepnt007.ctl"));
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

// The number answers: at most five characters of a line, limits and defaults.
TEST_F(ResetTest, NumberAnswers) {
  WriteSource();
  tree.WriteRoutes({});
  struct Case {
    std::string input;  // the answer lines; the five permission keys follow
    int maxBbs;
    int limit;
    int maxBooths;
  };
  const std::vector<Case> cases = {
      {"50\n\n", 50, 640, 640},
      {"0\n\n", 1000, 32, 32},
      {"-3\n\n", 1000, 32, 32},
      {"40000\n\n", 1000, 32, 32},
      {"\n\n", 1000, 32, 32},
      {"abc\n\n", 1000, 32, 32},
      {"32000\n\n", 32000, 1, 1},
      {"3\n\n", 3, 10666, 10666},
      {"1000\n20\n", 1000, 32, 20},
      {"1000\n0\n", 1000, 32, 32},
      {"1000\n33\n", 1000, 32, 32},
      {" +7x\n-1\n", 7, 4571, 4571},
      // "16000" is the first answer; the rest of the line, "1", is the second.
      {"160001\n", 16000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    tree.Remove("ZEP/" + FindNamed(tree, "ZEP", "hubnode.dat"));  // a first reset each time
    const RunResult run = tree.Run({"!"}, c.input + "yyyyy");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(BoothQuestion(c.limit) + kPermissions), std::string::npos) << run.out;
    const NetworkStruct network = Network();
    EXPECT_EQ(network.maxBbs, c.maxBbs);
    EXPECT_EQ(network.maxBoothsPerBbs, c.maxBooths);
    EXPECT_EQ(network.allowAnonymous + network.allowAddChoices + network.allowExpire +
                  network.allowMake + network.allowDelete,
              5);
  }
}

// A former hub tells every route of its old league to reset: one packet of one global-reset
// operation each, stamped with the old creationDate, sent by netmail to the address in the new
// node directory; then the distribution.
TEST_F(ResetTest, FormerHubSendsGlobalResetPackets) {
  MakeFormerHub();
  WriteSource();
  tree.WriteRoutes({2, 3, 4});
  const RunResult run = tree.Run({"RESET"}, "yyy10\n5\nyyyyy", kFaketime, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Between(run.out, kSelected, kAreYouSure),
            std::string(kSelected) + kConfirm + kAreYouSure);
  EXPECT_EQ(From(run.out, kHubQuestion), std::string(kHubQuestion) + kSettingsIntro +
                                             BoothQuestion(3200) + kPermissions + kCompiled +
                                             kCleared + kComplete + kClosing);

  const NetworkStruct network = Network();
  EXPECT_EQ(network.maxBbs, 10);
  EXPECT_EQ(network.maxBoothsPerBbs, 5);
  EXPECT_GE(network.creationDate, kFakeNow);
  EXPECT_EQ(HubMarker(), tree.Read("ZEP/network.ctl").substr(14, 4));

  const std::vector<std::string> packets = tree.List("ZEP/outbound");
  ASSERT_EQ(packets.size(), 3u);
  const std::vector<StoredMessage> mail = Messages(tree);
  ASSERT_EQ(mail.size(), 3u + 6u);
  const std::string prefix = tree.Host("ZEP/outbound/");
  const std::vector<std::pair<int, std::string>> routes = {
      {2, "1:234/2.0"}, {3, "2:345/6.7"}, {4, "1:234/4.0"}};
  std::set<std::string> sent;
  for (size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mail[i].destination, routes[i].second);
    EXPECT_EQ(mail[i].flagsLine,
              "\x01"
              "FLAGS KFS");
    ASSERT_EQ(mail[i].subject.substr(0, prefix.size()), prefix);
    const std::string name = mail[i].subject.substr(prefix.size());
    sent.insert(name);
    ExpectPacketName(name, "047");

    const std::string packet = tree.Read("ZEP/outbound/" + name);
    ASSERT_EQ(packet.size(), 154u + PacketIdentity::kSize);
    EXPECT_EQ(Word(packet, 0), 0);                // fromBbs
    EXPECT_EQ(Word(packet, 2), routes[i].first);  // toBbs
    EXPECT_EQ(Word(packet, 4), 1);                // originBbs: this hub
    EXPECT_EQ(Word(packet, 6), 7);                // league
    EXPECT_EQ(Dword(packet, 8), kOldCreationDate);
    EXPECT_EQ(packet.substr(12, 7), std::string("WELKOR\0", 7));
    // The identity (applied whenever it comes: hop serial 0), then the reset.
    const std::string reset = OperationsAfterIdentity(packet, 1, 0, routes[i].first);
    EXPECT_EQ(IdentityIn(packet)->hopSerial, 0u);
    EXPECT_EQ(IdentityIn(packet)->key.stamp, static_cast<uint32_t>(kOldCreationDate));
    ASSERT_EQ(reset.size(), 135u);
    EXPECT_EQ(static_cast<uint8_t>(reset[0]), 255);
    EXPECT_EQ(Word(reset, 1), 1);
    EXPECT_EQ(reset.substr(3), std::string("KJ DTX TKMKKTZKGBM RPD!") + std::string(109, '\0'));
  }
  EXPECT_EQ(sent.size(), 3u);
  // Then the copies, two per route.
  for (size_t i = 3; i < mail.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mail[i].destination, routes[(i - 3) / 2].second);
    EXPECT_EQ(mail[i].subject, tree.Host(i % 2 == 1 ? "ZEP/zepnl007.047" : "ZEP/zepnt007.ctl"));
  }
}

// A RESET whose unit cannot be written (here the hub marker, a directory in its place) does not
// say the old files were deleted, and names what did land: the packet the clearing's INBOUND
// applied before the questions. The former league's files stay.
TEST_F(ResetTest, ResetThatCannotWriteTheHubMarkerNamesWhatLanded) {
  MakeFormerHub();
  tree.Remove("ZEP/hubnode.dat");
  tree.MakeDir("ZEP/hubnode.dat");
  WriteSource();
  tree.WriteRoutes({2});
  const std::string packet = I16(2) + I16(1) + I16(2) + I16(7) + I32(kOldCreationDate) +
                             Text(std::string("WELKOR\0", 7), 7) + std::string(1, '\3') + I16(2) +
                             Text("Arrived", 34) + Text("Text", 21) + I32(1600000000) +
                             Text("About", 160) + I16(4) + I16(30);
  tree.WriteText("IN/zeparrvd.047", packet);
  const std::string network = tree.Read("ZEP/network.ctl");
  const std::string nodes = tree.Read("ZEP/zepnodes.dat");
  const RunResult run = tree.Run({"RESET"}, "yyy10\n5\nyyyyy");
  EXPECT_EQ(run.exitCode, 10) << run.out << run.err;
  EXPECT_EQ(run.out.find(kCleared), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(kComplete), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("HubNode.dat"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Before the questions, INBOUND applied and removed the packet "
                         "zeparrvd.047; that stays.\n\n"),
            std::string::npos)
      << run.err;
  // The packet landed; the clearing and the new league did not.
  EXPECT_FALSE(tree.Exists("IN/zeparrvd.047"));
  EXPECT_EQ(tree.Read("ZEP/data/bbs00002.dat").substr(0, 7), "Arrived");
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), "booths");
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), network);
  EXPECT_EQ(tree.Read("ZEP/zepnodes.dat"), nodes);
  EXPECT_TRUE(tree.Exists("ZEP/outbound/zepabcde.001"));
}

// A former hub's RESET stopped on the way (here by the file-size limit while the node directory
// is written, after the clearing and the new control file) changes nothing: the former league
// stays whole, so the next RESET still sends the global resets with the former stamp.
TEST_F(ResetTest, FormerHubStoppedOnTheWayKeepsTheFormerLeague) {
  MakeFormerHub();
  WriteSource();
  tree.WriteRoutes({2, 3, 4});
  // Every file of the directories RESET changes, with its bytes.
  const auto files = [&] {
    std::map<std::string, std::string> found;
    for (const std::string dir : {"ZEP", "ZEP/data", "ZEP/outbound", "MAIL"}) {
      for (const std::string& name : tree.List(dir)) {
        const std::string path = dir + "/" + name;
        if (std::filesystem::is_regular_file(tree.Host(path))) found[path] = tree.Read(path);
      }
    }
    return found;
  };
  const std::map<std::string, std::string> before = files();
  // The directory of 10 records is 980 bytes; every other file RESET writes is smaller.
  const LimitedRun stopped =
      RunWithLimits(tree, {"RESET"}, {.seconds = 30, .fileSizeBytes = 900}, "yyy10\n5\nyyyyy");
  EXPECT_TRUE(stopped.signal != 0 || stopped.result.exitCode != 0) << stopped.result.out;
  EXPECT_EQ(files(), before);

  const RunResult again = tree.Run({"RESET"}, "yyy10\n5\nyyyyy");
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  const std::vector<std::string> packets = tree.List("ZEP/outbound");
  ASSERT_EQ(packets.size(), 3u);
  for (const std::string& name : packets) {
    EXPECT_EQ(Dword(tree.Read("ZEP/outbound/" + name), 8), kOldCreationDate) << name;
  }
  EXPECT_EQ(HubMarker(), tree.Read("ZEP/network.ctl").substr(14, 4));
}

// A route whose slot in the new node directory is empty gets no packet and no netmail; its
// netmail never goes to another node's address.
TEST_F(ResetTest, RouteWithoutNodeRecordIsReportedAndSkipped) {
  MakeFormerHub();
  tree.WriteText("ZEP/zepnlist.001", BbsTree::NodelistText({kNodelist[0], kNodelist[2]}));
  tree.WriteRoutes({2, 3});
  const RunResult run = tree.Run({"RESET"}, "yyy10\n5\nyyyyy");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(From(run.out, kCompiled),
            std::string(kCompiled) +
                "\r\nBBS 2 has no record in zepnodes.dat; no packet was sent to it.\r\n"
                "\r\nBBS 2 has no record in zepnodes.dat; no nodelist or network.ctl was sent "
                "to it.\r\n" +
                kCleared + kComplete + kClosing);
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1u);
  const std::vector<StoredMessage> mail = Messages(tree);
  ASSERT_EQ(mail.size(), 3u);
  for (const StoredMessage& m : mail) EXPECT_EQ(m.destination, "2:345/6.7");
}

// A hub marker without network.ctl: the old league's stamp is unknown, so no packet could be
// accepted by any node; none is written, the distribution still runs.
TEST_F(ResetTest, FormerHubWithoutNetworkFileSendsNoGlobalReset) {
  MakeFormerHub();
  tree.Remove("ZEP/network.ctl");
  WriteSource();
  tree.WriteRoutes({2});
  const RunResult run = tree.Run({"RESET"}, "yyy10\n5\nyyyyy");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(From(run.out, kCompiled),
            std::string(kCompiled) +
                "\r\nThe former network.ctl was missing; no global-reset packets were sent.\r\n" +
                kCleared + kComplete + kClosing);
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_EQ(Messages(tree).size(), 2u);
}

}  // namespace
}  // namespace zep::testing
