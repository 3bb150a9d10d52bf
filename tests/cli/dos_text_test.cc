// A BBS whose sysop edits bbs.cfg, route.ctl and the nodelist on DOS (CR LF line ends and a
// Ctrl-Z at the end) runs exactly like the same BBS with Linux text files: COMPILE, OUTBOUND,
// INBOUND and RESET write the same node directory, packets, booth databases and netmails.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/update.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"

namespace zep::testing {
namespace {

// One frozen instant, so both BBSes draw the same times.
const std::vector<std::string> kFrozen = {"faketime", "-f", "2027-02-16 12:00:00"};

const std::vector<NodeEntry> kNodelist = {
    {1, "1:234/5", "Hub BBS", "Hubtown"},
    {2, "1:234/2", "Second BBS", "Twotown"},
    {3, "2:345/6.7", "Third BBS", "Threetown"},
};

// What a run leaves that must not depend on how the text files end their lines. Netmails are
// compared with the tree's own folder taken out of their subjects and without their date and
// MSGID serial; packets by their bytes.
std::map<std::string, std::string> Snapshot(const BbsTree& tree) {
  std::map<std::string, std::string> files;
  for (const char* name : {"zepnodes.dat", "network.ctl", "hubnode.dat"}) {
    const std::string relative = std::string("ZEP/") + name;
    files[relative] = tree.Exists(relative) ? tree.Read(relative) : "(none)";
  }
  for (const std::string& name : tree.List("ZEP/data")) {
    files["ZEP/data/" + name] = tree.Read("ZEP/data/" + name);
  }
  std::vector<std::string> packets;
  for (const std::string& name : tree.List("ZEP/outbound")) {
    packets.push_back(name.substr(8) + ":" + tree.Read("ZEP/outbound/" + name));
  }
  std::sort(packets.begin(), packets.end());
  for (size_t i = 0; i < packets.size(); ++i) files["packet " + std::to_string(i)] = packets[i];
  for (const std::string& name : tree.List("MAIL")) {
    std::string bytes = tree.Read("MAIL/" + name);
    if (bytes.size() < 190) {
      files["MAIL/" + name] = "(short) " + bytes;
      continue;
    }
    StoredMessage message = ReadStoredMessage(bytes);
    const std::string subject = message.subject;
    // The attached file: its place below the tree and its extension; the random part of a
    // packet name differs between runs.
    std::string attached = subject.substr(std::min(subject.size(), tree.root().size()));
    const size_t slash = attached.rfind('/');
    if (slash != std::string::npos && attached.compare(slash + 1, 3, "zep") == 0 &&
        attached.find("outbound") != std::string::npos) {
      attached = attached.substr(0, slash + 1) + "zep?????" + attached.substr(slash + 9);
    }
    std::string text = bytes.substr(190);
    const size_t msgid = text.find("\x01MSGID: ");
    if (msgid != std::string::npos) {
      const size_t serial = text.find(' ', msgid + 8);
      const size_t end = text.find('\r', serial);
      if (serial != std::string::npos && end != std::string::npos) {
        text.replace(serial + 1, end - serial - 1, "(serial)");
      }
    }
    files["MAIL/" + name] = message.destination + " " + attached + " " + bytes.substr(0, 72) +
                            bytes.substr(164, 26) + text;
  }
  return files;
}

class DosTextTest : public ::testing::Test {
 protected:
  DosTextTest() {
    for (bool dos : {false, true}) {
      trees_.push_back(std::make_unique<BbsTree>(BbsSettings{.league = "5", .dosText = dos}));
    }
    for (auto& tree : trees_) {
      tree->WriteSysopText("ZEP/zepnlist.001", BbsTree::NodelistText(kNodelist));
      tree->WriteRoutes({2, 3});
      // The text files really are different.
      EXPECT_EQ(tree->Read("ZEP/route.ctl"),
                tree->settings().dosText ? "2\r\n3\r\n\x1A" : "2\n3\n");
    }
  }

  // Runs the same command on both BBSes and expects the same outcome.
  void Both(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<RunResult> runs;
    for (auto& tree : trees_) runs.push_back(tree->Run(args, input, kFrozen, kFaketimeEnv));
    EXPECT_EQ(runs[0].exitCode, 0) << args[0] << "\n" << runs[0].out << runs[0].err;
    EXPECT_EQ(runs[1].exitCode, runs[0].exitCode) << args[0] << "\n" << runs[1].err;
    EXPECT_EQ(runs[1].err, runs[0].err) << args[0];
    ExpectSame(args[0]);
  }

  void ExpectSame(const std::string& step) {
    const std::map<std::string, std::string> lf = Snapshot(*trees_[0]);
    const std::map<std::string, std::string> dos = Snapshot(*trees_[1]);
    EXPECT_EQ(lf.size(), dos.size()) << step;
    for (const auto& [name, bytes] : lf) {
      auto it = dos.find(name);
      ASSERT_NE(it, dos.end()) << step << ": the DOS BBS lacks " << name;
      EXPECT_TRUE(it->second == bytes) << step << ": " << name << " differs";
    }
  }

  void Door(const std::vector<std::string>& args) {
    for (auto& tree : trees_) {
      const RunResult run = RunDoor(*tree, args, kFrozen, kFaketimeEnv);
      ASSERT_EQ(run.exitCode, 0) << run.err;
    }
  }

  std::vector<std::unique_ptr<BbsTree>> trees_;
};

TEST_F(DosTextTest, CommandsWriteTheSameFilesAsWithLinuxTextFiles) {
  // Founding the league compiles the nodelist and sends it to the routes.
  Both({"RESET"}, "yy50\n20\nyyyyy");
  EXPECT_NE(trees_[1]->Read("ZEP/zepnodes.dat").find(std::string("1:234/5\0", 8)),
            std::string::npos);

  // A newer nodelist source, compiled on its own.
  std::vector<NodeEntry> grown = kNodelist;
  grown.push_back({7, "1:234/7", "Seventh BBS", "Seventown"});
  for (auto& tree : trees_) {
    tree->WriteSysopText("ZEP/zepnlist.002", BbsTree::NodelistText(grown));
    tree->SetModified("ZEP/zepnlist.002", time(nullptr) + 60);
  }
  Both({"COMPILE"});

  // The door's changes go out as packets to both routes.
  Door({"make", "Lunch", "Pizza", "Soup"});
  Door({"vote", "Ann", "1", "Lunch", "Pizza"});
  for (auto& tree : trees_) {
    for (const std::string& name : tree->List("MAIL")) tree->Remove("MAIL/" + name);
  }
  Both({"OUTBOUND"});
  ASSERT_EQ(trees_[0]->List("ZEP/outbound").size(), 2u);

  // A packet from BBS 2 is applied and relayed to BBS 3.
  std::string packet;
  for (const std::string& name : trees_[0]->List("ZEP/outbound")) {
    const std::string bytes = trees_[0]->Read("ZEP/outbound/" + name);
    if (Word(bytes, 2) == 2) packet = bytes;
  }
  ASSERT_FALSE(packet.empty());
  packet[0] = 2;  // from BBS 2
  packet[2] = 1;  // to the hub
  for (auto& tree : trees_) {
    for (const std::string& name : tree->List("ZEP/outbound")) tree->Remove("ZEP/outbound/" + name);
    for (const std::string& name : tree->List("MAIL")) tree->Remove("MAIL/" + name);
    tree->WriteText("IN/zepfromb.047", packet);
  }
  Both({"INBOUND"});
  EXPECT_EQ(trees_[1]->List("ZEP/outbound").size(), 1u);

  // A second RESET of the hub sends global resets to its routes.
  for (auto& tree : trees_) {
    for (const std::string& name : tree->List("ZEP/outbound")) tree->Remove("ZEP/outbound/" + name);
    for (const std::string& name : tree->List("MAIL")) tree->Remove("MAIL/" + name);
  }
  Both({"RESET"}, "yyy10\n20\nyyyyy");
  EXPECT_EQ(trees_[1]->List("ZEP/outbound").size(), 2u);
}

}  // namespace
}  // namespace zep::testing
