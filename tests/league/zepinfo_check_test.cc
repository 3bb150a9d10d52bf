// zepinfo --check on a founded hub with one member: nothing to report there, and on broken
// set-ups, one fault at a time, the fault named and a non-zero exit code. Nothing is changed by
// a check.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "formats/codec.h"
#include "store/packet_history.h"
#include "store/packet_identity.h"
#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// FoundHub compiles these two entries into the hub the tests start from. BBS 1 holds the address
// 1:234/5 that this BBS is known by in the expected texts, so changing a number or address here
// also changes what most broken set-ups below must report.
const std::vector<NodeEntry> kNodelist = {{1, "1:234/5", "The Hub", "Here"},
                                          {2, "1:234/6", "The Member", "There"}};

// The hub of kNodelist, founded with RESET.
void FoundHub(BbsTree& tree) {
  // The later cases write zepnlist.002 beside this .001 file, and their expected messages name
  // .002, so the file with the higher number is the one checked.
  tree.WriteText("ZEP/zepnlist.001", BbsTree::NodelistText(kNodelist));
  tree.WriteRoutes({2});
  // The second argument answers the prompts of RESET in order. The 10 among them becomes the
  // league's maxBbs, which is why BBS 40 is out of range and BBS 5 is not in the cases below.
  const RunResult reset = tree.Run({"RESET"}, "yy10\n20\nyyyyy");
  // A fatal assertion only leaves this helper, not the test that called it, so callers wrap the
  // call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(reset.exitCode, 0) << reset.out << reset.err;
}

// A text as it stands between the double quotes of the text form.
std::string InQuotes(const std::string& text) {
  std::string quoted;
  // A backslash or double quote gets a backslash in front and other characters pass unchanged, so
  // C:\ARC becomes C:\\ARC. Expected texts can then be written plainly and converted just before
  // the search.
  for (char c : text) quoted += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
  return quoted;
}

// googletest builds a new fixture for each TEST_F, so each test gets a hub of its own and may run
// programs on it without disturbing the next.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FoundHub(tree));
    ASSERT_EQ(RunDoor(tree, {"make", "Lunch", "Pizza", "Soup"}).exitCode, 0);
  }

  // Runs the check from the ZEP directory, where bbs.cfg lies, with drive C: mapped to the root of
  // the tree through the environment. Arguments in extra follow --check.
  RunResult Check(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> argv = {ZepinfoBinary(), "--check"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, tree.Host("ZEP"), {{"ZEPMAINT_DRIVE_C", tree.root()}}, "");
  }

  // A packet of this league as OUTBOUND writes it, with one 16-bit or 32-bit field changed.
  std::string Packet(size_t offset, uint32_t value, size_t width) const {
    // This really runs OUTBOUND on the fixture's tree, so the hub's files change although the
    // method is const.
    RunResult outbound = tree.Run({"OUTBOUND"});
    EXPECT_EQ(outbound.exitCode, 0) << outbound.err;
    std::string packet;
    for (const std::string& name : tree.List("ZEP/outbound")) {
      const std::string bytes = tree.Read("ZEP/outbound/" + name);
      // A packet is recognised by its signature at byte 12, which skips other files in the
      // directory. If several match, the last one in the order of the listing is kept.
      if (bytes.rfind("WELKOR") == 12) packet = bytes;
    }
    EXPECT_FALSE(packet.empty());
    // Writes the low byte first: 0x1234 with width 2 stores 0x34 at offset and 0x12 after it.
    // Width 0 leaves the packet as it was. The size test keeps a short or empty packet from being
    // written past its end, and width must not exceed 4, the bytes of value.
    for (size_t i = 0; i < width && offset + i < packet.size(); ++i) {
      packet[offset + i] = static_cast<char>(value >> (8 * i));
    }
    return packet;
  }

  BbsTree tree;
};

TEST_F(CheckTest, AFoundedHubPassesAndShowsItsSetUp) {
  const RunResult run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // Each piece is searched for on its own, so the order of the report is not tested. The doubled
  // backslashes of the program directory line are the text form's quoting, as InQuotes produces
  // it.
  for (const std::string& text : std::vector<std::string>{
           "C: " + tree.root() + " (ZEPMAINT_DRIVE_C)",
           "programDir: \"line 4: C:\\\\ZEP = " + tree.Host("ZEP") + "\"",
           "ARJ.exe: \"" + tree.Host("ARC/arj") + " (used: archiver ARJ)\"", "state: hub",
           "maxBbs: 10", "- \"line 2: BBS 1 1:234/5 The Hub, Here\"", "this BBS: 1",
           "- \"line 1: BBS 2 1:234/6 The Member", "operations: 3", "faults: (none)",
           "verdict: a run would work"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  const RunResult json = Check({"--json"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_NE(json.out.find("\"state\":\"hub\""), std::string::npos) << json.out;
  // The check changed nothing: a second one reads the same.
  EXPECT_EQ(Check().out, run.out);
}

TEST_F(CheckTest, EachBrokenSetUpIsNamedAndFails) {
  // Width 0 asks for an unaltered packet. The lambdas below hold it by reference and copy it
  // before changing bytes, so one case cannot spoil the packet for the next.
  const std::string packet = Packet(0, 0, 0);
  struct Case {
    const char* what;
    std::function<void(BbsTree&)> breakIt;
    // Written unescaped; the loop passes it through InQuotes before searching the output.
    std::string named;
    std::string dir = "";  // below ZEP, where bbs.cfg is
  };
  const std::string twoHubs =
      BbsTree::NodelistText({{1, "1:234/5"}, {2, "1:234/6"}, {2, "1:234/7"}});
  const std::vector<Case> cases = {
      {"archiver missing", [](BbsTree& t) { t.Remove("ARC/arj"); },
       "ARJ.exe is not in the directory 'C:\\ARC'"},
      {"inbound directory missing", [](BbsTree& t) { std::filesystem::remove_all(t.Host("IN")); },
       "'C:\\IN' does not exist"},
      {"outbound directory missing",
       [](BbsTree& t) { std::filesystem::remove_all(t.Host("ZEP/outbound")); },
       "the directory C:\\ZEP\\outbound ("},
      {"number out of range",
       [](BbsTree& t) {
         t.WriteText("ZEP/zepnlist.002", BbsTree::NodelistText({{1, "1:234/5"}, {40, "1:234/6"}}));
       },
       "zepnlist.002 line 6: BBS 40 is out of range: the league numbers its BBSes from 1 to 10"},
      {"numbers out of order",
       [](BbsTree& t) {
         t.WriteText("ZEP/zepnlist.002",
                     BbsTree::NodelistText({{1, "1:234/5"}, {3, "1:234/7"}, {2, "1:234/6"}}));
       },
       "zepnlist.002 line 10: BBS 2 comes after BBS 3"},
      {"number listed twice", [&](BbsTree& t) { t.WriteText("ZEP/zepnlist.002", twoHubs); },
       "zepnlist.002 line 10: BBS 2 is listed twice (also on line 6)"},
      {"address that does not parse",
       [](BbsTree& t) {
         t.WriteText("ZEP/zepnlist.002", BbsTree::NodelistText({{1, "1:234/5"}, {2, "1:234-6"}}));
       },
       "the address \"1:234-6\" of BBS 2 is not zone:net/node"},
      {"address listed twice",
       [](BbsTree& t) {
         t.WriteText("ZEP/zepnlist.002", BbsTree::NodelistText({{1, "1:234/5"}, {2, "1:234/5"}}));
       },
       "the address 1:234/5 is BBS 1's too (line 2)"},
      {"this BBS not in the source",
       [](BbsTree& t) {
         // BBS 1 is still listed, but at another address. The expected fault shows that this BBS
         // is looked up by the address in bbs.cfg, not by its number.
         t.WriteText("ZEP/zepnlist.002", BbsTree::NodelistText({{1, "1:234/9"}, {2, "1:234/6"}}));
       },
       "zepnlist.002: this BBS's address 1:234/5 (bbs.cfg) is not listed"},
      {"entry cut short",
       [](BbsTree& t) {
         t.WriteText("ZEP/zepnlist.002", "1\nThe Hub\n1:234/5\nHere\n2\nThe Member\n");
       },
       "line 5: the entry of BBS 2 ends before its four lines"},
      {"route without a node entry",
       [](BbsTree& t) {
         // 5 lies within the league's ten numbers but has no node. The next case uses 40, beyond
         // the directory's end, where reading the record itself fails and a different message is
         // due.
         t.WriteRoutes({2, 5});
       },
       "route.ctl line 2: BBS 5 has no entry in zepnodes.dat"},
      {"route beyond the node directory",
       [](BbsTree& t) {
         t.WriteRoutes({2, 40});
       },
       "route.ctl line 2: BBS 40: ERROR: File error occured in ibbsInfo::ReadZEPNodesRecord()"},
      {"route listed twice",
       [](BbsTree& t) {
         t.WriteRoutes({2, 2});
       },
       "route.ctl line 2: BBS 2 is listed twice (also on line 1)"},
      {"route to itself",
       [](BbsTree& t) {
         t.WriteRoutes({2, 1});
       },
       "route.ctl line 2: BBS 1 is this BBS itself"},
      {"route that is no number", [](BbsTree& t) { t.WriteText("ZEP/route.ctl", "2\nhub\n"); },
       "route.ctl line 2: \"hub\" is not a BBS number"},
      {"route.ctl missing", [](BbsTree& t) { t.Remove("ZEP/route.ctl"); }, "route.ctl is missing"},
      {"address not in the node directory",
       [](BbsTree& t) {
         // The third line is the address, and no node has 1:234/9. The node directory stays as
         // RESET made it, so the mismatch comes from bbs.cfg alone.
         t.WriteText("ZEP/bbs.cfg",
                     "A\nB\n1:234/9\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\nARJ\n7\nx\n");
       },
       "Unable to match address 1:234/9 from bbs.cfg"},
      {"node directory missing", [](BbsTree& t) { t.Remove("ZEP/zepnodes.dat"); },
       "zepnodes.dat is missing"},
      {"control file cut short", [](BbsTree& t) { t.WriteText("ZEP/network.ctl", "short"); },
       "network.ctl: ERROR: File Error in ibbsInfo::ReadNetworkRecord() from file network.ctl."},
      {"hub marker without control file", [](BbsTree& t) { t.Remove("ZEP/network.ctl"); },
       "hubnode.dat is there but network.ctl is not"},
      {"packet of another league",
       [&](BbsTree& t) {
         std::string p = packet;
         // Byte 6 is the low byte of the league number, so this turns league 7 into league 8 and
         // leaves the rest of the packet valid.
         p[6] = 8;
         t.WriteText("IN/zepabcde.356", p);
       },
       "inbound zepabcde.356: INBOUND passes it over and leaves it there: it is for league 8, "
       "this BBS is in league 7"},
      {"packet of an older generation",
       [&](BbsTree& t) {
         std::string p = packet;
         // Bytes 8 to 11 hold the league's creation date, low byte first. They become 0x60000000,
         // or 1610612736 seconds, which is 14 January 2021 in UTC. The expected text stops after
         // the month.
         p[8] = p[9] = p[10] = 0;
         p[11] = 0x60;
         t.WriteText("IN/zepabcde.356", p);
       },
       "it belongs to the league generation of 2021-01-"},
      {"file that is no packet", [](BbsTree& t) { t.WriteText("IN/zepqwert.356", "just words"); },
       "inbound zepqwert.356: INBOUND passes it over and leaves it there: it is not a packet"},
      {"packet without operations",
       [&](BbsTree& t) { t.WriteText("IN/zepabcde.356", packet.substr(0, 19)); },
       "it holds no whole operation"},
      {"packet paths too long for a netmail subject",
       [](BbsTree& t) {
         // A directory cannot be moved into itself, so ZEP is renamed aside, a new ZEP is made,
         // and the old one is moved below it. bbs.cfg must then name the deeper path, and the
         // case's dir makes the check start there.
         const std::string deep(60, 'd');
         std::filesystem::rename(t.Host("ZEP"), t.Host(deep));
         std::filesystem::create_directory(t.Host("ZEP"));
         std::filesystem::rename(t.Host(deep), t.Host("ZEP/" + deep));
         t.WriteText("ZEP/" + deep + "/bbs.cfg", "A\nB\n1:234/5\nC:\\ZEP\\" + deep +
                                                     "\nC:\\IN\nC:\\MAIL\nC:\\ARC\nARJ\n7\nx\n");
       },
       "longer than a netmail subject holds", std::string(60, 'd')},
      {"hub's file for another league", [](BbsTree& t) { t.WriteText("IN/zepnt008.ctl", "x"); },
       "inbound zepnt008.ctl: it is for league 008, this BBS is in league 007"},
  };
  // The fixture's hub has been through OUTBOUND in Packet and must still pass. Otherwise a fault
  // found below could come from the common set-up and not from the breakage.
  ASSERT_EQ(Check().exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case founds a fresh hub, so faults cannot add up from one case to the next.
    BbsTree broken;
    ASSERT_NO_FATAL_FAILURE(FoundHub(broken));
    c.breakIt(broken);
    const RunResult run = RunProgram({ZepinfoBinary(), "--check"}, broken.Host("ZEP/" + c.dir),
                                     {{"ZEPMAINT_DRIVE_C", broken.root()}}, "");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // Only the named fault is looked for; a breakage may cause further faults without failing the
    // test.
    EXPECT_NE(run.out.find(InQuotes(c.named)), std::string::npos) << c.named << "\n" << run.out;
    EXPECT_NE(run.out.find("fault(s): a run would trip"), std::string::npos);
  }
}

// --check --json: each fault an object a script can act on, its message the text form's line.
TEST_F(CheckTest, JsonFaultsNameTheirKindFileHostPathAndFix) {
  struct Case {
    const char* what;
    std::function<void(BbsTree&)> breakIt;
    std::string code;
    nlohmann::json file;   // DOS style, or null
    std::string hostPath;  // below the tree's root
    std::string fixNames;  // a piece of the fix
  };
  const std::vector<Case> cases = {
      {"outbound directory missing",
       [](BbsTree& t) { std::filesystem::remove_all(t.Host("ZEP/outbound")); }, "directory-missing",
       "C:\\ZEP\\outbound", "ZEP/outbound", "make the directory"},
      {"number out of range",
       [](BbsTree& t) {
         t.WriteText("ZEP/zepnlist.002", BbsTree::NodelistText({{1, "1:234/5"}, {40, "1:234/6"}}));
       },
       "nodelist-out-of-range", "C:\\ZEP\\zepnlist.002", "ZEP/zepnlist.002", "from 1 to 10"},
      {"route listed twice",
       [](BbsTree& t) {
         t.WriteRoutes({2, 2});
       },
       "route-twice", "C:\\ZEP\\route.ctl", "ZEP/route.ctl", "remove one"},
      {"node directory missing", [](BbsTree& t) { t.Remove("ZEP/zepnodes.dat"); },
       "node-directory-missing", "C:\\ZEP\\zepnodes.dat", "ZEP/zepnodes.dat", "COMPILE"},
      {"no bbs.cfg", [](BbsTree& t) { t.Remove("ZEP/bbs.cfg"); }, "no-settings", "bbs.cfg",
       "ZEP/bbs.cfg", "zepinfo --init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsTree broken;
    ASSERT_NO_FATAL_FAILURE(FoundHub(broken));
    c.breakIt(broken);
    // The arguments are taken by value so that the program and --check can be put in front:
    // {"--json"} becomes zepinfo --check --json. The tree is held by reference, so both calls
    // below look at the same broken hub.
    const auto check = [&](std::vector<std::string> argv) {
      argv.insert(argv.begin(), {ZepinfoBinary(), "--check"});
      return RunProgram(argv, broken.Host("ZEP"), {{"ZEPMAINT_DRIVE_C", broken.root()}}, "");
    };
    const RunResult text = check({});
    const RunResult run = check({"--json"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    ASSERT_TRUE(report["faults"].is_array()) << run.out;
    // Points into report, so report must outlive it. If two faults share the code, the later one
    // is kept.
    const nlohmann::json* found = nullptr;
    for (const nlohmann::json& fault : report["faults"]) {
      ASSERT_TRUE(fault.is_object()) << fault;
      // These three must be strings in every fault, including ones the case did not aim at. The
      // file is not among them because it may be null.
      for (const char* field : {"code", "message", "fix"}) {
        EXPECT_TRUE(fault[field].is_string()) << field << " " << fault;
      }
      // The text form shows the message as a list item of its own.
      EXPECT_NE(text.out.find("- \"" + InQuotes(fault["message"].get<std::string>()) + "\"\n"),
                std::string::npos)
          << fault << "\n"
          << text.out;
      if (fault["code"] == c.code) found = &fault;
    }
    // Fatal, because the lines after it dereference the pointer.
    ASSERT_NE(found, nullptr) << c.code << "\n" << run.out;
    EXPECT_EQ((*found)["file"], c.file) << *found;
    EXPECT_EQ((*found)["hostPath"], broken.Host(c.hostPath)) << *found;
    EXPECT_NE((*found)["fix"].get<std::string>().find(c.fixNames), std::string::npos) << *found;
  }
}

// A member: its own network.ctl and node directory, no hub marker. One behind a regional hub
// lists that regional; one that lists nothing reaches no BBS.
TEST(CheckMemberTest, AMemberRoutesToItsHubAndIsNotBbsOne) {
  struct Case {
    const char* what;
    std::string address;
    std::vector<int> routes;
    std::string named;  // empty: no fault
  } cases[] = {
      {"a sound member", "1:234/6", {1}, ""},
      {"behind a regional hub", "1:234/6", {3}, ""},
      {"no route at all",
       "1:234/6",
       {},
       "route.ctl lists no BBS: nothing this BBS sends reaches the league"},
      {"a member at the hub's number",
       "1:234/5",
       {2},
       "zepnodes.dat lists this BBS as BBS 1, the hub's number, but it holds no hubnode.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the address is set; the other settings keep their defaults. The address decides which
    // node this BBS is: 1:234/6 makes it BBS 2, and 1:234/5 makes it BBS 1.
    BbsTree member(BbsSettings{.address = c.address});
    NetworkStruct network;
    network.maxBbs = 5;
    network.maxBoothsPerBbs = 10;
    network.creationDate = 1700000000;
    member.WriteNetwork(network);
    // Three of the five possible nodes are filled. BBS 3 has to be there for the regional route to
    // lead to a known node.
    member.WriteNodes({{1, "1:234/5"}, {2, "1:234/6"}, {3, "1:234/7"}}, 5);
    member.WriteRoutes(c.routes);
    const RunResult run = RunProgram({ZepinfoBinary(), "--check"}, member.Host("ZEP"),
                                     {{"ZEPMAINT_DRIVE_C", member.root()}}, "");
    // Holds for the case at the hub's number too: no hub marker is written here, and the state
    // follows from that, not from the BBS number.
    EXPECT_NE(run.out.find("state: member"), std::string::npos) << run.out;
    // An empty text needs its own branch, since searching for it succeeds in any output and would
    // prove nothing.
    if (c.named.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.out;
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.out;
      EXPECT_NE(run.out.find(c.named), std::string::npos) << c.named << "\n" << run.out;
    }
  }
}

// A gap of the packet history is a fault naming the sender, the serials and since when; a packet
// waiting for its predecessors is noted.
TEST(CheckMemberTest, GapsAndWaitingPacketsAreNamed) {
  BbsTree member(BbsSettings{.address = "1:234/6"});
  NetworkStruct network;
  network.maxBbs = 5;
  network.maxBoothsPerBbs = 10;
  network.creationDate = 1700000000;
  member.WriteNetwork(network);
  member.WriteNodes({{1, "1:234/5"}, {2, "1:234/6"}}, 5);
  member.WriteRoutes({1});
  // The DOS date form: years since 1980 from bit 9, the month from bit 5 and the day in the low
  // five bits, so 47, 2 and 16 give 2027-02-16. In the time word the hour starts at bit 11, giving
  // 12:00.
  const uint32_t since = PackedStamp(static_cast<uint16_t>((2027 - 1980) << 9 | 2 << 5 | 16),
                                     static_cast<uint16_t>(12 << 11));
  // The 12 is the next hop serial expected from BBS 1. The gap record after it covers serials 7 to
  // 9, which were already given up as lost, so the two records lead to separate lines in the
  // report.
  const HistoryRecord link{'R', 0, 1, 12, 0, 0, 0};
  const HistoryRecord gap{'G', 0, 1, 7, 9, static_cast<int32_t>(since), 1803000000};
  member.WriteText("ZEP/data/zephist.dat", std::string(codec::Chars(link.Encode())) +
                                               std::string(codec::Chars(gap.Encode())));
  PacketIdentity identity;
  identity.key = PacketKey{'O', 4, 1700000000, 3};
  identity.fromBbs = 1;
  identity.toBbs = 2;
  // With 12 expected next, serial 14 leaves 12 and 13 missing, and those are the serials the
  // packet is said to wait for.
  identity.hopSerial = 14;
  PacketIdStruct header;
  header.fromBbs = 1;
  header.toBbs = 2;
  // The packet was made by BBS 4 but handed on by BBS 1. Hop serials count per link, so the report
  // must name BBS 1. The origin agrees with the one in the identity's key.
  header.originBbs = 4;
  header.leagueNumber = 7;
  // League number and creation date match this member's own. With others the packet would be
  // passed over as foreign or of an older generation and would not be reported as waiting.
  header.networkDate = 1700000000;
  header.signature = "WELKOR";
  // The identity follows straight after the encoded header, with no operations behind it.
  member.WriteText("IN/zepwaits.047",
                   std::string(codec::Chars(header.Encode())) + identity.Encode());
  const RunResult run = RunProgram({ZepinfoBinary(), "--check"}, member.Host("ZEP"),
                                   {{"ZEPMAINT_DRIVE_C", member.root()}}, "");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("hop serials 7-9 from BBS 1 never arrived (waited for since 2027-02-16 "
                         "12:00)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("zepwaits.047 (hop serial 14 from BBS 1) waits for hop serials 12-13"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace zep::testing
