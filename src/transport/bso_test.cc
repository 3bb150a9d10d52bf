// Handing file attaches to a BinkleyTerm-style outbound: the flow file and line of each kind of
// message as the real netmail writer makes it, messages of others left alone, lines added to a
// flow file that holds some, the busy flag of another process waited for and given up on, and a
// run killed at any moment handing no message over twice.
#include "transport/bso.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "config/program.h"
#include "config/run_context.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "support/bbs_tree.h"
#include "support/kill.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

constexpr char kSelf[] = "1:100/1";

class BsoTest : public ::testing::Test {
 protected:
  BsoTest() : tree_(Settings()) {
    tree_.MakeDir("BSO");
    tree_.MakeDir("BSO/OUT");
    EnterTree(tree_);
    info_.Settings();
    settings_.outboundDir = "C:\\BSO\\OUT";
    settings_.domainZone = 1;
    settings_.waitSeconds = 1;
  }

  static BbsSettings Settings() {
    BbsSettings settings;
    settings.address = kSelf;
    return settings;
  }

  // A message as ZEPMaint writes it, attaching the file C:\ZEP\outbound\NAME.
  void Write(const std::string& to, const std::string& name, const std::string& flags,
             bool crash = false, bool hold = false) {
    tree_.WriteText("ZEP/outbound/" + name, "packet");
    NetmailStruct netmail = NetmailFrom(info_.Settings());
    netmail.crash = crash;
    netmail.hold = hold;
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    ASSERT_TRUE(WriteNetmail(unit, netmail, to, "C:\\ZEP\\outbound\\" + name, flags));
    unit.Commit();
  }

  // A message file laid out by hand: the header, the text and its NUL.
  void WriteMessage(uint32_t number, const MessageHeader& header, const std::string& text) {
    const MessageHeader::Bytes bytes = header.Encode();
    tree_.WriteText("MAIL/" + std::to_string(number) + ".msg",
                    std::string(bytes.begin(), bytes.end()) + text + '\0');
  }

  std::string Attached(const std::string& name) const { return tree_.Host("ZEP/outbound/" + name); }

  std::vector<bso::HandedOver> HandOver() { return bso::HandOverAll(info_.Settings(), settings_); }

  BbsTree tree_;
  RunContext info_;
  bso::Settings settings_;
};

struct FlowCase {
  const char* what;
  const char* to;
  const char* flags;
  bool crash;
  bool hold;
  const char* flowFile;  // below drive C
  const char* prefix;    // before the attached path
};

TEST_F(BsoTest, EachMessageBecomesTheLineOfItsFlowFile) {
  const FlowCase cases[] = {
      {"same zone, KFS", "1:100/2", "KFS", false, false, "BSO/OUT/00640002.flo", "^"},
      {"no flags", "1:100/3", "", false, false, "BSO/OUT/00640003.flo", ""},
      {"other zone", "2:345/6", "KFS", false, false, "BSO/OUT.002/01590006.flo", "^"},
      {"zone in hexadecimal", "31:1/2", "KFS", false, false, "BSO/OUT.01f/00010002.flo", "^"},
      {"a point", "1:100/2.7", "KFS", false, false, "BSO/OUT/00640002.pnt/00000007.flo", "^"},
      {"a point of another zone", "2:345/6.300", "", false, false,
       "BSO/OUT.002/01590006.pnt/0000012c.flo", ""},
      {"truncate when sent", "1:100/4", "TFS", false, false, "BSO/OUT/00640004.flo", "#"},
      {"crash", "1:100/5", "KFS", true, false, "BSO/OUT/00640005.clo", "^"},
      {"hold", "1:100/5", "KFS", false, true, "BSO/OUT/00640005.hlo", "^"},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("zep") + c.what[0] + c.what[1] + "xyz.001";
    Write(c.to, name, c.flags, c.crash, c.hold);
    const std::vector<bso::HandedOver> handed = HandOver();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(tree_.Read(c.flowFile), c.prefix + Attached(name) + "\n");
    EXPECT_EQ(tree_.List("MAIL").size(), 0u);
    EXPECT_FALSE(tree_.Exists(std::string(c.flowFile).substr(0, strlen(c.flowFile) - 3) + "bsy"));
    tree_.Remove(c.flowFile);
  }
}

TEST_F(BsoTest, OthersMessagesStayAndLinesAreAppended) {
  tree_.WriteText("BSO/OUT/00640002.flo", "^/srv/other/packet.pkt\r\n/srv/files/list.txt");
  Write("1:100/2", "zepaaaaa.001", "KFS");
  // The same kind of message from another program, from another address, and without a file.
  MessageHeader header;
  header.fromUserName = "Sysop";
  header.toUserName = programName;
  header.subject = Attached("zepbbbbb.001");
  header.destNet = 100;
  header.destNode = 2;
  header.destZone = 1;
  header.origZone = 1;
  header.origNet = 100;
  header.origNode = 1;
  header.attribute = MessageHeader::kBaseAttribute;
  const std::string text = MessageText({1, 100, 1, 0}, {1, 100, 2, 0}, 1, "KFS");
  ASSERT_NO_FATAL_FAILURE(WriteMessage(20, header, text));
  header.fromUserName = programName;
  header.origNode = 9;
  ASSERT_NO_FATAL_FAILURE(
      WriteMessage(21, header, MessageText({1, 100, 9, 0}, {1, 100, 2, 0}, 1, "KFS")));
  header.origNode = 1;
  header.attribute = MessageHeader::kBaseAttribute & ~0x0010;
  ASSERT_NO_FATAL_FAILURE(WriteMessage(22, header, text));
  // One of ZEPMaint's own still being written: its text has no end yet.
  header.attribute = MessageHeader::kBaseAttribute;
  const MessageHeader::Bytes bytes = header.Encode();
  tree_.WriteText("MAIL/23.msg", std::string(bytes.begin(), bytes.end()) + "\x01PID: KARVEX 1\r");
  Write("1:100/2", "zepccccc.001", "KFS");

  const std::vector<bso::HandedOver> handed = HandOver();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(tree_.Read("BSO/OUT/00640002.flo"), "^/srv/other/packet.pkt\r\n/srv/files/list.txt\n^" +
                                                    Attached("zepaaaaa.001") + "\n^" +
                                                    Attached("zepccccc.001") + "\n");
  EXPECT_EQ(tree_.List("MAIL"), (std::vector<std::string>{"20.msg", "21.msg", "22.msg", "23.msg"}));
}

// Only a message this program wrote at this BBS is handed over: one that names ZEPMaint as its
// sender but was not written here, was already sent or received, or attaches anything but a file
// of its own named zep* directly in the outbound or program directory stays where it is.
TEST_F(BsoTest, OnlyMessagesThisProgramWroteHereAreHandedOver) {
  tree_.WriteText("ZEP/outbound/zepaaaaa.001", "packet");
  tree_.WriteText("ZEP/zepnt007.ctl", "control copy");
  tree_.WriteText("ZEP/outbound/other.001", "not a league file");
  tree_.WriteText("secret", "root only");
  ASSERT_EQ(symlink(tree_.Host("secret").c_str(), tree_.Host("ZEP/outbound/zeplink.001").c_str()),
            0);
  const uint16_t base = MessageHeader::kBaseAttribute;
  struct Case {
    const char* what;
    uint16_t attribute;
    std::string subject;
    bool handed;
  } cases[] = {
      {"a packet of the outbound", base, Attached("zepaaaaa.001"), true},
      {"a copy in the program directory", base, tree_.Host("ZEP/zepnt007.ctl"), true},
      {"not written here", static_cast<uint16_t>(base & ~0x0100), Attached("zepaaaaa.001"), false},
      {"received", static_cast<uint16_t>(base | 0x0004), Attached("zepaaaaa.001"), false},
      {"sent", static_cast<uint16_t>(base | 0x0008), Attached("zepaaaaa.001"), false},
      {"in transit", static_cast<uint16_t>(base | 0x0020), Attached("zepaaaaa.001"), false},
      {"a file outside the BBS", base, "/etc/passwd", false},
      {"a way out of the outbound", base, tree_.Host("ZEP/outbound/../../secret"), false},
      {"a link", base, Attached("zeplink.001"), false},
      {"a file not named zep*", base, Attached("other.001"), false},
  };
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    MessageHeader header;
    header.fromUserName = programName;
    header.toUserName = programName;
    header.subject = cases[i].subject;
    header.destZone = 1, header.destNet = 100, header.destNode = 2;
    header.origZone = 1, header.origNet = 100, header.origNode = 1;
    header.attribute = cases[i].attribute;
    const unsigned long number = 10 + i;
    ASSERT_NO_FATAL_FAILURE(
        WriteMessage(number, header, MessageText({1, 100, 1, 0}, {1, 100, 2, 0}, 1, "")));
    if (cases[i].handed) expected.push_back(std::to_string(number) + ".msg");
  }
  std::vector<std::string> handed;
  for (const bso::HandedOver& over : HandOver()) handed.push_back(over.message);
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(tree_.List("MAIL").size(), std::size(cases) - expected.size());
  EXPECT_EQ(tree_.Read("BSO/OUT/00640002.flo"),
            Attached("zepaaaaa.001") + "\n" + tree_.Host("ZEP/zepnt007.ctl") + "\n");
  EXPECT_EQ(tree_.Read("secret"), "root only");
}

TEST_F(BsoTest, MessageWhoseFileIsGoneIsDeleted) {
  Write("1:100/2", "zepaaaaa.001", "KFS");
  tree_.Remove("ZEP/outbound/zepaaaaa.001");
  EXPECT_EQ(HandOver().size(), 0u);
  EXPECT_EQ(tree_.List("MAIL").size(), 0u);
  EXPECT_FALSE(tree_.Exists("BSO/OUT/00640002.flo"));
}

// A child process that stays alive until it is killed, to hold a busy flag.
class Holder {
 public:
  Holder() {
    pid_ = fork();
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~Holder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST_F(BsoTest, BusyFlagOfAnotherProcessIsWaitedForThenGivenUp) {
  Holder holder;
  tree_.WriteText("BSO/OUT/00640002.bsy", std::to_string(holder.pid()) + "\n");
  Write("1:100/2", "zepaaaaa.001", "KFS");
  Write("1:100/3", "zepbbbbb.001", "KFS");
  const time_t start = time(nullptr);
  const Fatal fatal = ExpectFatal([&] { HandOver(); });
  EXPECT_GE(time(nullptr) - start, 1);
  EXPECT_EQ(fatal.exitCode, 1);
  EXPECT_EQ(Joined(fatal),
            "\n\nERROR: The busy flag " + tree_.Host("BSO/OUT/00640002.bsy") +
                " is held by process " + std::to_string(holder.pid()) +
                "; gave up after 1 second.\nIts messages wait in the netmail directory for "
                "the next run. If no mailer is running, delete the flag.\n\n");
  // The other destination's message went; the busy one waits, its flag untouched.
  EXPECT_EQ(tree_.List("MAIL").size(), 1u);
  EXPECT_FALSE(tree_.Exists("BSO/OUT/00640002.flo"));
  EXPECT_TRUE(tree_.Exists("BSO/OUT/00640003.flo"));
  EXPECT_EQ(tree_.Read("BSO/OUT/00640002.bsy"), std::to_string(holder.pid()) + "\n");

  // Released while waited for: the message goes.
  settings_.waitSeconds = 10;
  std::thread release([&] {
    clock::DelayMs(500);
    tree_.Remove("BSO/OUT/00640002.bsy");
  });
  EXPECT_EQ(HandOver().size(), 1u);
  release.join();
  EXPECT_EQ(tree_.Read("BSO/OUT/00640002.flo"), "^" + Attached("zepaaaaa.001") + "\n");
  EXPECT_FALSE(tree_.Exists("BSO/OUT/00640002.bsy"));
}

TEST_F(BsoTest, FlagOfAProcessThatIsGoneIsTakenOver) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  tree_.WriteText("BSO/OUT/00640002.bsy", std::to_string(gone) + "\n");
  Write("1:100/2", "zepaaaaa.001", "KFS");
  EXPECT_EQ(HandOver().size(), 1u);
  EXPECT_FALSE(tree_.Exists("BSO/OUT/00640002.bsy"));
}

// Killed at any moment and run again, every message is handed over exactly once.
TEST_F(BsoTest, KilledRunHandsEveryMessageOverOnce) {
  const char* const destinations[] = {"1:100/2", "1:100/3", "2:5/6.1"};
  const char* const flowFiles[] = {"BSO/OUT/00640002.flo", "BSO/OUT/00640003.flo",
                                   "BSO/OUT.002/00050006.pnt/00000001.flo"};
  constexpr int kMessages = 12;
  int killedMidway = 0;
  for (int round = 0; round < 40; ++round) {
    std::string expected[3];
    for (int i = 0; i < kMessages; ++i) {
      const std::string name = "zep" + std::to_string(round) + "m" + std::to_string(i) + ".001";
      Write(destinations[i % 3], name, "KFS");
      expected[i % 3] += "^" + Attached(name) + "\n";
    }
    ASSERT_TRUE(RunAndKill([&] { HandOver(); }, KillDelay(round)));
    if (!tree_.List("MAIL").empty()) ++killedMidway;
    settings_.waitSeconds = 10;
    HandOver();
    EXPECT_EQ(tree_.List("MAIL").size(), 0u) << "round " << round;
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(tree_.Read(flowFiles[d]), expected[d]) << "round " << round;
      tree_.Remove(flowFiles[d]);
    }
    for (const char* dir : {"BSO/OUT", "BSO/OUT.002", "BSO/OUT.002/00050006.pnt"}) {
      for (const std::string& left : tree_.List(dir)) {
        EXPECT_TRUE(left == "OUT.002" || left == "00050006.pnt") << dir << "/" << left;
      }
    }
  }
  EXPECT_GT(killedMidway, 0);
}

}  // namespace
}  // namespace zep::testing
