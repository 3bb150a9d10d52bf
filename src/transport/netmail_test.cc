// The netmail writer: message numbers, paths and addresses, and whole message files read back
// by a stored-message reader of the test's own (header fields, addresses, attribute, control
// lines), the subject's host path and its length limit, and files never left half written.
#include "transport/netmail.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <ctime>

#include "formats/league_files.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "support/bbs_tree.h"
#include "support/kill.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

// A stored message as the FTS-0001 layout gives it, read without the code under test.
struct StoredMessage {
  std::string from, to, subject, date;
  uint16_t timesRead, destNode, origNode, cost, origNet, destNet, destZone, origZone, destPoint,
      origPoint, replyTo, attribute, nextReply;
  std::string text;                // up to the NUL
  std::vector<std::string> lines;  // the text split at each carriage return
  size_t bytesAfterNul;
};

std::string CString(const std::string& bytes, size_t offset, size_t width) {
  std::string field = bytes.substr(offset, width);
  size_t nul = field.find('\0');
  EXPECT_NE(nul, std::string::npos) << "field at " << offset << " has no NUL";
  return field.substr(0, nul);
}

uint16_t Word(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

StoredMessage ParseStoredMessage(const std::string& bytes) {
  StoredMessage m{};
  EXPECT_GE(bytes.size(), 191u);
  if (bytes.size() < 191) return m;
  m.from = CString(bytes, 0, 36);
  m.to = CString(bytes, 36, 36);
  m.subject = CString(bytes, 72, 72);
  m.date = CString(bytes, 144, 20);
  uint16_t* words[] = {&m.timesRead, &m.destNode,  &m.origNode, &m.cost,      &m.origNet,
                       &m.destNet,   &m.destZone,  &m.origZone, &m.destPoint, &m.origPoint,
                       &m.replyTo,   &m.attribute, &m.nextReply};
  for (size_t i = 0; i < std::size(words); ++i) *words[i] = Word(bytes, 164 + 2 * i);
  const size_t nul = bytes.find('\0', 190);
  EXPECT_NE(nul, std::string::npos);
  m.text = bytes.substr(190, nul - 190);
  m.bytesAfterNul = bytes.size() - nul - 1;
  size_t start = 0;
  for (;;) {
    size_t cr = m.text.find('\r', start);
    m.lines.push_back(m.text.substr(start, cr == std::string::npos ? cr : cr - start));
    if (cr == std::string::npos) break;
    start = cr + 1;
  }
  return m;
}

// "DD Mon YY  HH:MM:SS".
bool IsMessageDate(const std::string& date) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string shape = "dd mmm dd  dd:dd:dd";
  if (date.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' && !std::isdigit(static_cast<unsigned char>(date[i]))) return false;
    if (shape[i] != 'd' && shape[i] != 'm' && shape[i] != date[i]) return false;
  }
  const size_t month = kMonths.find(date.substr(3, 3));
  return month != std::string::npos && month % 3 == 0;
}

// A message written as the program writes one: a new file of a unit, which commits.
std::optional<std::string> Send(const NetmailStruct& info, const std::string& dest,
                                const std::string& attach, const std::string& flags) {
  Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
  std::optional<std::string> path = WriteNetmail(unit, info, dest, attach, flags);
  if (path) unit.Commit();
  return path;
}

class NetmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterTree(tree);
    tree.WriteText("ZEP/outbound/zepabcde.047", "packet");
  }
  NetmailStruct Info(const std::string& address) const {
    NetmailStruct info;
    info.origAddress = address;
    info.userName = "ZEPMaint";
    info.netmailDir = "C:\\MAIL";
    return info;
  }
  std::string Attached() const { return tree.root() + "/ZEP/outbound/zepabcde.047"; }

  BbsTree tree;
};

TEST(Join, OneBackslashBetween) {
  EXPECT_EQ(files::Join("C:\\MAIL", "1.msg"), "C:\\MAIL\\1.msg");
  EXPECT_EQ(files::Join("C:\\MAIL\\", "1.msg"), "C:\\MAIL\\1.msg");
  EXPECT_EQ(files::Join("C:\\", "*.msg"), "C:\\*.msg");
}

TEST(ParseAddress, FieldsAfterAMismatchStayZero) {
  struct Case {
    const char* text;
    uint16_t zone, net, node, point;
  };
  const Case cases[] = {{"1:234/5", 1, 234, 5, 0},
                        {"1:234/5.2", 1, 234, 5, 2},
                        {"2:345/6.7", 2, 345, 6, 7},
                        {"1:234", 1, 234, 0, 0},
                        {"1/234/5", 1, 0, 0, 0},
                        {"fido", 0, 0, 0, 0},
                        {"", 0, 0, 0, 0},
                        {"3:65535/65535.65535", 3, 65535, 65535, 65535}};
  for (const Case& c : cases) {
    FidoAddress a = ParseAddress(c.text);
    EXPECT_EQ(a.zone, c.zone) << c.text;
    EXPECT_EQ(a.net, c.net) << c.text;
    EXPECT_EQ(a.node, c.node) << c.text;
    EXPECT_EQ(a.point, c.point) << c.text;
  }
}

TEST(MessageDate, DayMonthTwoDigitYearAndTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(MessageDate(978685387), "05 Jan 01  09:03:07");  // 2001-01-05 09:03:07
  EXPECT_EQ(MessageDate(946684799), "31 Dec 99  23:59:59");  // 1999-12-31 23:59:59
  EXPECT_EQ(MessageDate(1803297600), "22 Feb 27  12:00:00");
}

// Tossers never send 1.msg, so an empty directory starts at 2.
TEST_F(NetmailTest, NextNumberIsOneAboveTheHighestAndNeverOne) {
  EXPECT_EQ(NextMessageNumber("C:\\MAIL"), 2u);
  tree.WriteText("MAIL/abc.msg", "");
  EXPECT_EQ(NextMessageNumber("C:\\MAIL"), 2u);
  tree.WriteText("MAIL/1.msg", "");
  EXPECT_EQ(NextMessageNumber("C:\\MAIL"), 2u);
  tree.WriteText("MAIL/7.msg", "");
  tree.WriteText("MAIL/12.MSG", "");
  tree.WriteText("MAIL/99.txt", "");
  tree.WriteText("MAIL/.500.msg", "");
  tree.MakeDir("MAIL/300.msg");
  EXPECT_EQ(NextMessageNumber("C:\\MAIL"), 13u);
  EXPECT_EQ(NextMessageNumber("C:\\MAIL\\"), 13u);
}

TEST_F(NetmailTest, MessagesParseAsStoredMessages) {
  struct Case {
    const char* orig;
    const char* dest;
    const char* flags;
    std::vector<std::string> kludges;  // the lines before MSGID
    const char* msgidAddress;
  };
  const Case cases[] = {
      {"1:234/5", "1:234/6", "KFS", {}, "1:234/5"},
      {"1:234/5.2",
       "2:345/6.7",
       "KFS",
       {"\x01TOPT 7",
        "\x01"
        "FMPT 2",
        "\x01INTL 2:345/6 1:234/5"},
       "1:234/5.2"},
      {"1:234/5", "1:234/6.3", "", {"\x01TOPT 3"}, "1:234/5"},
      {"1:234/5.9",
       "1:999/1",
       "",
       {"\x01"
        "FMPT 9"},
       "1:234/5.9"},
      {"3:1/2", "1:234/6", "KFS", {"\x01INTL 1:234/6 3:1/2"}, "3:1/2"},
  };
  uint32_t expectedNumber = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.orig) + " -> " + c.dest);
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_TRUE(Send(Info(c.orig), c.dest, "C:\\ZEP\\outbound\\ZEPABCDE.047", c.flags));
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    const std::string name = "MAIL/" + std::to_string(expectedNumber++) + ".msg";
    ASSERT_TRUE(tree.Exists(name));
    const StoredMessage m = ParseStoredMessage(tree.Read(name));

    EXPECT_EQ(m.from, "ZEPMaint");
    EXPECT_EQ(m.to, "ZEPMaint");
    EXPECT_EQ(m.subject, Attached());  // the host path, spelled as on disk
    EXPECT_TRUE(IsMessageDate(m.date)) << m.date;
    const FidoAddress o = ParseAddress(c.orig), d = ParseAddress(c.dest);
    EXPECT_EQ(m.origZone, o.zone);
    EXPECT_EQ(m.origNet, o.net);
    EXPECT_EQ(m.origNode, o.node);
    EXPECT_EQ(m.origPoint, o.point);
    EXPECT_EQ(m.destZone, d.zone);
    EXPECT_EQ(m.destNet, d.net);
    EXPECT_EQ(m.destNode, d.node);
    EXPECT_EQ(m.destPoint, d.point);
    EXPECT_EQ(m.attribute, 0x0191);
    EXPECT_EQ(m.timesRead + m.cost + m.replyTo + m.nextReply, 0);
    EXPECT_EQ(m.bytesAfterNul, 0u);

    ASSERT_EQ(m.lines.size(), c.kludges.size() + 3);
    for (size_t i = 0; i < c.kludges.size(); ++i) EXPECT_EQ(m.lines[i], c.kludges[i]);
    const std::string& msgidLine = m.lines[c.kludges.size()];
    const std::string prefix = std::string("\x01MSGID: ") + c.msgidAddress + " ";
    ASSERT_EQ(msgidLine.substr(0, prefix.size()), prefix);
    const std::string serial = msgidLine.substr(prefix.size());
    ASSERT_FALSE(serial.empty());
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
    EXPECT_NE(serial[0], '0');
    const unsigned long value = std::stoul(serial, nullptr, 16);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after + 32767u);
    EXPECT_EQ(m.lines[c.kludges.size() + 1], "\x01PID: KARVEX 1");
    EXPECT_EQ(m.lines.back(), std::string("\x01"
                                          "FLAGS ") +
                                  c.flags);
  }
}

TEST_F(NetmailTest, CrashAndHoldAddTheirAttributes) {
  NetmailStruct info = Info("1:234/5");
  info.crash = true;
  EXPECT_TRUE(Send(info, "1:234/6", "C:\\ZEP\\outbound\\zepabcde.047", ""));
  info.crash = false;
  info.hold = true;
  EXPECT_TRUE(Send(info, "1:234/6", "C:\\ZEP\\outbound\\zepabcde.047", ""));
  EXPECT_EQ(ParseStoredMessage(tree.Read("MAIL/2.msg")).attribute, 0x0193);
  EXPECT_EQ(ParseStoredMessage(tree.Read("MAIL/3.msg")).attribute, 0x0391);
}

TEST_F(NetmailTest, NumberAboveTheHighestAndNothingOverwritten) {
  tree.WriteText("MAIL/7.msg", "seven");
  tree.WriteText("MAIL/12.msg", "twelve");
  NetmailStruct info = Info("1:234/5");
  info.netmailDir = "C:\\MAIL\\";
  EXPECT_TRUE(Send(info, "1:234/6", "C:\\ZEP\\outbound\\zepabcde.047", "KFS"));
  EXPECT_EQ(tree.List("MAIL"), (std::vector<std::string>{"12.msg", "13.msg", "7.msg"}));
  EXPECT_EQ(tree.Read("MAIL/12.msg"), "twelve");
}

// A subject holds 71 characters: one path that just fits and one that does not.
TEST_F(NetmailTest, AHostPathTooLongForTheSubjectIsNotSent) {
  const std::string fixed = tree.root() + "/ZEP/";
  ASSERT_LT(fixed.size() + 14, 71u);
  const std::string fits = std::string(71 - fixed.size() - 13, 'd');  // dir + "/zepabcde.047"
  const std::string longer = fits + "d";
  for (const std::string& dir : {fits, longer}) {
    tree.WriteText("ZEP/" + dir + "/zepabcde.047", "packet");
  }
  EXPECT_TRUE(Send(Info("1:234/5"), "1:234/6", "C:\\ZEP\\" + fits + "\\zepabcde.047", "KFS"));
  ASSERT_TRUE(tree.Exists("MAIL/2.msg"));
  EXPECT_EQ(ParseStoredMessage(tree.Read("MAIL/2.msg")).subject.size(), 71u);

  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(Send(Info("1:234/5"), "1:234/6", "C:\\ZEP\\" + longer + "\\zepabcde.047", "KFS"));
  console::Flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(out,
            "\r\nThe path of " + fixed + longer +
                "/zepabcde.047 is too long for a netmail subject; no message was written.\r\n");
}

// A write that the file system cuts short leaves no message file behind.
TEST_F(NetmailTest, AMessageCutShortIsDeleted) {
  auto writeWithSmallFileLimit = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    bool sent = false;
    {
      Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
      sent = TryWriteNetmail(unit, Info("1:234/5"), "1:234/6", "C:\\ZEP\\outbound\\zepabcde.047",
                             "KFS")
                 .has_value();
    }
    _exit(!sent && tree.List("MAIL").empty() ? 0 : 1);
  };
  EXPECT_EXIT(writeWithSmallFileLimit(), ::testing::ExitedWithCode(0), "");
}

// A run killed while it writes netmails leaves only whole messages under a message name: a
// header, a text ending in its FLAGS line and the terminating NUL.
TEST_F(NetmailTest, AMessageKilledWhileWrittenNeverAppearsDamaged) {
  int messages = 0;
  for (int round = 0; round < 60; ++round) {
    ASSERT_TRUE(RunAndKill(
        [this] {
          FinishUnits("C:\\ZEP", {"C:\\ZEP", "C:\\MAIL"});
          for (;;) {
            (void)Send(Info("1:234/5"), "1:234/6", "C:\\ZEP\\outbound\\zepabcde.047", "KFS");
          }
        },
        KillDelay(round)));
    for (const std::string& name : tree.List("MAIL")) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
      ++messages;
      const std::string bytes = tree.Read("MAIL/" + name);
      ASSERT_GT(bytes.size(), 190u) << name;
      ASSERT_EQ(bytes.back(), '\0') << name;
      const StoredMessage m = ParseStoredMessage(bytes);
      ASSERT_EQ(m.lines.back(),
                "\x01"
                "FLAGS KFS")
          << name;
    }
    for (const std::string& name : tree.List("MAIL")) tree.Remove("MAIL/" + name);
  }
  EXPECT_GT(messages, 0);
}

}  // namespace
}  // namespace zep::testing
