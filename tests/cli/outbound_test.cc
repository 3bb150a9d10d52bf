// OUTBOUND through the real binary: one packet and one netmail per route carrying the whole
// journal, the journal gone afterwards; no journal; a journal left by an interrupted run; an
// operation that the door writes while the run is under way, kept and sent by the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/update.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"
#include "support/other_user.h"
#include "support/packet_identity.h"
#include "support/packet_names.h"

namespace zep::testing {
namespace {

constexpr int32_t kCreationDate = 1700000000;
const std::map<std::string, std::string> kFaketimeEnv = {
    {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

std::string Selected() {
  return "\r\nOUTBOUND command selected:\r\n";
}
const char kOpening[] = "\r\nProcessing any Outbound Files..";
const char kDone[] = "\r\nNew packets and NetMail created.\n";

// The routine's own output: what lies between the selected line and the entry's closing " \b".
std::string RoutineOutput(const RunResult& run) {
  const size_t at = run.out.find(Selected());
  const std::string closing = " \b";
  if (at == std::string::npos || run.out.size() < at + Selected().size() + closing.size() ||
      run.out.substr(run.out.size() - closing.size()) != closing) {
    return "(unexpected output) " + run.out;
  }
  const size_t start = at + Selected().size();
  return run.out.substr(start, run.out.size() - closing.size() - start);
}

class OutboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkStruct network;
    network.maxBbs = 20;
    network.maxBoothsPerBbs = 10;
    network.creationDate = kCreationDate;
    tree.WriteNetwork(network);
    tree.WriteNodes({{1, "1:234/1"}, {5, "1:234/5"}, {12, "2:345/6.7"}}, 20);
    tree.WriteRoutes({1, 12});
    EnterTree(tree);
  }

  // Appends operations to a journal the way the door does, returning their bytes.
  std::string AddOperations(const std::string& relative, const std::string& dosPath,
                            const std::vector<std::string>& booths) {
    const std::string before = tree.Exists(relative) ? tree.Read(relative) : "";
    Update u;
    u.updatePath = dosPath;
    for (const std::string& booth : booths) {
      u.op = {OP_ADD_VOTE, 12};
      u.vote = {booth, "Yes", 1};
      EXPECT_TRUE(u.WriteUpdateRecord());
    }
    return tree.Read(relative).substr(before.size());
  }
  std::string AddToJournal(const std::vector<std::string>& booths) {
    return AddOperations("ZEP/data/update.dat", "data\\update.dat", booths);
  }

  // The packets in the outbound directory, keyed by their contents' operations.
  std::vector<std::string> Packets() const { return tree.List("ZEP/outbound"); }

  // Checks one packet: its name, its header for the given receiver and its operations.
 public:
  void CheckPacket(const std::string& name, int16_t toBbs, const std::string& operations,
                   const std::string& day) const {
    ExpectPacket(name, toBbs, operations, day);
  }
  std::string Attached(const std::string& messageName) const { return AttachedPacket(messageName); }

 protected:
  void ExpectPacket(const std::string& name, int16_t toBbs, const std::string& operations,
                    const std::string& day) const {
    SCOPED_TRACE(name);
    ExpectPacketName(name, day);
    const std::string bytes = tree.Read("ZEP/outbound/" + name);
    ASSERT_EQ(bytes.size(), 19 + PacketIdentity::kSize + operations.size());
    EXPECT_EQ(Word(bytes, 0), 5);      // from this BBS
    EXPECT_EQ(Word(bytes, 2), toBbs);  // to the routed BBS
    EXPECT_EQ(Word(bytes, 4), 5);      // made here
    EXPECT_EQ(Word(bytes, 6), 7);      // league
    EXPECT_EQ(static_cast<int32_t>(Word(bytes, 8) | Word(bytes, 10) << 16), kCreationDate);
    EXPECT_EQ(bytes.substr(12, 7), std::string("WELKOR\0", 7));
    EXPECT_EQ(OperationsAfterIdentity(bytes, 5, 5, toBbs), operations);
  }

  // The packet a message attaches, checked against the route it must go to.
  std::string AttachedPacket(const std::string& messageName) const {
    const StoredMessage m = ReadStoredMessage(tree.Read("MAIL/" + messageName));
    EXPECT_EQ(m.flagsLine,
              "\x01"
              "FLAGS KFS");
    const std::string prefix = tree.root() + "/ZEP/outbound/";
    EXPECT_EQ(m.subject.substr(0, prefix.size()), prefix);
    const std::string name = m.subject.substr(prefix.size());
    const int16_t to = Word(tree.Read("ZEP/outbound/" + name), 2);
    if (to == 1) {
      EXPECT_EQ(m.destZone * 1000000 + m.destNet * 1000 + m.destNode, 1234001);
      EXPECT_EQ(m.destPoint, 0);
    } else {
      EXPECT_EQ(to, 12);
      EXPECT_EQ(m.destZone * 1000000 + m.destNet * 1000 + m.destNode, 2345006);
      EXPECT_EQ(m.destPoint, 7);
    }
    return name;
  }

  BbsTree tree;
};

TEST_F(OutboundTest, EveryRouteGetsAPacketOfTheWholeJournal) {
  const std::string ops = AddToJournal({"One", "Two", "Three"});
  ASSERT_EQ(ops.size(), 3u * 102u);
  RunResult run = tree.Run({"OUTBOUND"}, "", {"faketime", "2027-02-01 12:00:00"}, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(RoutineOutput(run), std::string(kOpening) + kDone);

  const std::vector<std::string> packets = Packets();
  ASSERT_EQ(packets.size(), 2u);
  ASSERT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg"}));
  const std::string first = AttachedPacket("2.msg"), second = AttachedPacket("3.msg");
  ExpectPacket(first, 1, ops, "032");  // routes served in the order of route.ctl
  ExpectPacket(second, 12, ops, "032");
  EXPECT_NE(first, second);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"zephist.dat"});

  // Both copies are one packet of this BBS, each the first of its link; the next journal is the
  // next packet, the second of each link.
  const std::optional<PacketIdentity> one = IdentityIn(tree.Read("ZEP/outbound/" + first));
  const std::optional<PacketIdentity> other = IdentityIn(tree.Read("ZEP/outbound/" + second));
  ASSERT_TRUE(one && other);
  EXPECT_EQ(one->key, other->key);
  EXPECT_EQ(one->key.stamp, static_cast<uint32_t>(kCreationDate));
  EXPECT_EQ(one->hopSerial, 1u);
  EXPECT_EQ(other->hopSerial, 1u);
  tree.Remove("ZEP/outbound/" + first);
  tree.Remove("ZEP/outbound/" + second);
  AddToJournal({"Four"});
  run = tree.Run({"OUTBOUND"}, "", {"faketime", "2027-02-01 12:00:00"}, kFaketimeEnv);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& name : Packets()) {
    const std::optional<PacketIdentity> next = IdentityIn(tree.Read("ZEP/outbound/" + name));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->key.serial, one->key.serial + 1);
    EXPECT_EQ(next->hopSerial, 2u);
  }
}

TEST_F(OutboundTest, WithoutAJournalNothingHappens) {
  tree.Remove("ZEP/network.ctl");  // not even read
  RunResult run = tree.Run({"o"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(RoutineOutput(run),
            std::string(kOpening) + "\r\nNo update file. Operation unneeded.\n");
  EXPECT_EQ(Packets(), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

TEST_F(OutboundTest, AJournalWithoutOperationsIsRemovedWithoutMail) {
  tree.WriteText("ZEP/data/update.dat", "");
  RunResult run = tree.Run({"OUTBOUND"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(RoutineOutput(run), std::string(kOpening) + kDone);
  EXPECT_EQ(Packets(), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
}

// A route whose node slot is empty is reported and skipped; its netmail never goes elsewhere.
TEST_F(OutboundTest, ARouteWithoutANodeRecordGetsNothing) {
  tree.WriteRoutes({1, 9, 12});
  const std::string ops = AddToJournal({"One"});
  RunResult run = tree.Run({"OUTBOUND"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(RoutineOutput(run),
            std::string(kOpening) +
                "\r\nBBS 9 has no record in zepnodes.dat; no packet was sent to it.\r\n" + kDone);
  ASSERT_EQ(Packets().size(), 2u);
  ASSERT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg"}));
  ExpectPacket(AttachedPacket("2.msg"), 1, ops, Packets()[0].substr(9));
  ExpectPacket(AttachedPacket("3.msg"), 12, ops, Packets()[0].substr(9));
}

// A journal that an interrupted run took is sent first, the door's new journal after it, both
// in one run, each once per route.
TEST_F(OutboundTest, AJournalLeftByAnInterruptedRunIsSentFirst) {
  const std::string old =
      AddOperations("ZEP/data/update.out", "data\\update.out", {"Old one", "Old two"});
  const std::string fresh = AddToJournal({"New"});
  RunResult run = tree.Run({"OUTBOUND"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(RoutineOutput(run), std::string(kOpening) + kDone);
  ASSERT_EQ(Packets().size(), 4u);
  ASSERT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
  const std::string day = Packets()[0].substr(9);
  ExpectPacket(AttachedPacket("2.msg"), 1, old, day);
  ExpectPacket(AttachedPacket("3.msg"), 12, old, day);
  ExpectPacket(AttachedPacket("4.msg"), 1, fresh, day);
  ExpectPacket(AttachedPacket("5.msg"), 12, fresh, day);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"zephist.dat"});
}

// The door writes while OUTBOUND runs: once into the journal OUTBOUND has taken (a write it had
// begun before the journal was taken) and once into a new journal. The run is held at the
// routing list, which it reads only after the journal, by making "route.ctl" a pipe.
TEST_F(OutboundTest, OperationsWrittenDuringTheRunAreSentByTheNext) {
  const std::string ops = AddToJournal({"One", "Two", "Three"});
  tree.Remove("ZEP/route.ctl");
  ASSERT_EQ(mkfifo(tree.Host("ZEP/route.ctl").c_str(), 0644), 0);

  RunResult run;
  std::thread outbound([&] { run = tree.Run({"OUTBOUND"}); });
  // The pipe has a writer only once OUTBOUND has opened it for its first route.
  int fd = -1;
  for (int i = 0; i < 1000 && fd < 0; ++i) {
    fd = open(tree.Host("ZEP/route.ctl").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd >= 0) {
    EXPECT_TRUE(tree.Exists("ZEP/data/update.out"));
    EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
    AddOperations("ZEP/data/update.out", "data\\update.out", {"Late"});
    AddToJournal({"New"});
    // Later readings of the routing list find an ordinary file with the same one route.
    tree.WriteText("ZEP/route.new", "1\n");
    EXPECT_EQ(rename(tree.Host("ZEP/route.new").c_str(), tree.Host("ZEP/route.ctl").c_str()), 0);
    EXPECT_EQ(write(fd, "1\n", 2), 2);
    close(fd);
  } else {
    ADD_FAILURE() << "OUTBOUND never read the routing list";
  }
  outbound.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(RoutineOutput(run), std::string(kOpening) + kDone);
  ASSERT_EQ(Packets().size(), 1u);
  ExpectPacket(AttachedPacket("2.msg"), 1, ops, Packets()[0].substr(9));

  Update probe;
  probe.updatePath = "data\\update.out";
  const OperationList late = probe.ReadAllUpdateRecords();
  ASSERT_EQ(late.operations.size(), 1u);
  probe.updatePath = "data\\update.dat";
  ASSERT_EQ(probe.ReadAllUpdateRecords().operations.size(), 1u);

  // The next run sends both, the late write first.
  for (const std::string& name : Packets()) tree.Remove("ZEP/outbound/" + name);
  const std::string lateBytes = tree.Read("ZEP/data/update.out");
  const std::string newBytes = tree.Read("ZEP/data/update.dat");
  run = tree.Run({"OUTBOUND"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(Packets().size(), 2u);
  ASSERT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  ExpectPacket(AttachedPacket("3.msg"), 1, lateBytes, Packets()[0].substr(9));
  ExpectPacket(AttachedPacket("4.msg"), 1, newBytes, Packets()[0].substr(9));
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"zephist.dat"});
}

// Many packets in one run: every name new and of the right form, never 'l' or 't' second.
TEST_F(OutboundTest, ManyPacketsAllGetNamesOfTheirOwn) {
  const std::string ops = AddToJournal({"One"});
  tree.WriteText("ZEP/outbound/ZEPNLABC.032", "");  // names of other kinds stay as they are
  tree.WriteRoutes(std::vector<int>(100, 1));
  RunResult run = tree.Run({"OUTBOUND"}, "", {"faketime", "2027-02-01 12:00:00"}, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> packets = Packets();
  ASSERT_EQ(packets.size(), 101u);
  EXPECT_EQ(packets.front(), "ZEPNLABC.032");
  packets.erase(packets.begin());
  for (const std::string& name : packets) ExpectPacket(name, 1, ops, "032");
  EXPECT_EQ(tree.List("MAIL").size(), 100u);
}

}  // namespace
}  // namespace zep::testing

namespace zep::testing {
namespace {

// Packets under a path that no netmail subject holds could never leave: the journal stays, and
// the run fails naming the path and the limit.
TEST(OutboundPathTest, APathTooLongForANetmailKeepsTheJournalAndFails) {
  BbsSettings settings;
  settings.programDir = "C:\\" + std::string(60, 'P');
  BbsTree tree(settings);
  const std::string program = std::string(60, 'P');
  NetworkStruct network;
  network.maxBbs = 20;
  network.maxBoothsPerBbs = 10;
  tree.WriteNetwork(network, program + "/network.ctl");
  tree.WriteNodes({{1, "1:234/1"}, {5, "1:234/5"}}, 20);
  tree.WriteText(program + "/zepnodes.dat", tree.Read("ZEP/zepnodes.dat"));
  tree.WriteText(program + "/route.ctl", "1\n");
  const std::string journal("\x63\x0C\x00", 3);  // one operation of an unknown code
  tree.WriteText(program + "/data/update.dat", journal);
  RunResult run = tree.Run({"OUTBOUND"});
  EXPECT_EQ(run.exitCode, 10) << run.err;
  const std::string sample = tree.Host(program + "/outbound/zepaaaaa.001");
  EXPECT_EQ(run.err, "\n\nERROR: Packets in outbound would have paths like " + sample + " (" +
                         std::to_string(sample.size()) +
                         " characters, more than the 71 a netmail subject holds); "
                         "data\\update.dat is kept. Choose a shorter program directory.\n\n");
  EXPECT_EQ(tree.Read(program + "/data/update.dat"), journal);
  EXPECT_EQ(tree.List(program + "/outbound"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

// What OUTBOUND says when it stops short and keeps the journal.
std::string KeptJournal(const std::string& failure) {
  return "\r\nOUTBOUND stopped: " + failure +
         ". The operations of data\\update.out are kept and go out with the next run.\r\n";
}

// After a run that kept the journal, the next one sends its operations once per route and
// removes it.
void ExpectSentOnceByTheNextRun(OutboundTest& test, const BbsTree& tree, const std::string& ops) {
  ASSERT_EQ(tree.Read("ZEP/data/update.out"), ops);
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
  RunResult again = tree.Run({"OUTBOUND"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(RoutineOutput(again), std::string(kOpening) + kDone);
  ASSERT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg"}));
  ASSERT_EQ(tree.List("ZEP/outbound").size(), 2u);
  const std::string day = tree.List("ZEP/outbound")[0].substr(9);
  test.CheckPacket(test.Attached("2.msg"), 1, ops, day);
  test.CheckPacket(test.Attached("3.msg"), 12, ops, day);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"zephist.dat"});
}

// The netmail directory takes no file: the packet already written is taken back, the journal
// stays whole, the run ends with exit code 10, and the next run sends it once.
TEST_F(OutboundTest, AnUnwritableNetmailDirectoryKeepsTheJournal) {
  const std::string ops = AddToJournal({"One", "Two"});
  // Permissions do not bind the superuser: then the run goes as another user, on a tree handed
  // to it.
  HandOver(tree);
  chmod(tree.Host("MAIL").c_str(), 0555);
  RunResult run = RunAsAnotherUser(tree, {"OUTBOUND"});
  chmod(tree.Host("MAIL").c_str(), 0755);
  EXPECT_EQ(run.exitCode, 10) << run.err;  // nothing was sent: no success
  const std::string mail = tree.root() + "/ZEP/outbound/";
  const std::string noMessage = "\r\nNo netmail message for " + mail;
  const size_t named = run.out.find(noMessage);
  ASSERT_NE(named, std::string::npos) << run.out;
  const std::string packet = run.out.substr(named + noMessage.size(), 12);
  EXPECT_EQ(RoutineOutput(run), std::string(kOpening) + "\r\nNo netmail message for " + mail +
                                    packet + " could be written in C:\\MAIL.\r\n" +
                                    KeptJournal("the netmail for C:\\ZEP\\outbound\\" + packet +
                                                " could not be written"));
  ExpectSentOnceByTheNextRun(*this, tree, ops);
}

// Writes cut short by a limit on the size of a file: the packet is not sent half written, the
// journal stays whole, the run ends with exit code 10, and the next run sends it once.
TEST_F(OutboundTest, APacketCutShortByAFileSizeLimitKeepsTheJournal) {
  std::vector<std::string> booths;
  for (int i = 0; i < 60; ++i) booths.push_back("Booth " + std::to_string(i));
  const std::string ops = AddToJournal(booths);
  ASSERT_GT(ops.size(), 4096u);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  signal(SIGXFSZ, SIG_IGN);         // a write past the limit fails instead of ending the program
  setrlimit(RLIMIT_FSIZE, &small);  // the child inherits it
  RunResult run = tree.Run({"OUTBOUND"});
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(run.exitCode, 10) << run.err;  // nothing was sent: no success
  const std::string output = RoutineOutput(run);
  const std::string packetAt = "the packet C:\\ZEP\\outbound\\";
  const size_t named = output.find(packetAt);
  ASSERT_NE(named, std::string::npos) << output;
  const std::string packet = output.substr(named + packetAt.size(), 12);
  EXPECT_EQ(output, std::string(kOpening) + KeptJournal("the packet C:\\ZEP\\outbound\\" + packet +
                                                        " could not be written"));
  ExpectSentOnceByTheNextRun(*this, tree, ops);
}

}  // namespace
}  // namespace zep::testing
