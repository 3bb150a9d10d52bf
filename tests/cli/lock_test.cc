// The run lock and the door lock through the real binary: a run that finds the run lock taken
// says so in one line and waits, a run that finds the door lock taken waits without a word, and
// either gives up after ZEPMAINT_LOCK_TIMEOUT seconds with exit code 75 and a message naming the
// lock file, or goes on once the lock is let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// The holder is this test's process.
std::string Holder() {
  return "process " + std::to_string(getpid()) + " (";
}
std::string WaitLine() {
  return "\r\nAnother run of ZEPMaint, " + Holder();
}

// An fcntl write lock over the whole file, as the door takes it; released when closed.
int HoldLock(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDWR | O_CREAT, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_SETLK, &whole), 0);
  return fd;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Locks, ARunWaitsForAHeldLockAndGivesUpOrGoesOn) {
  struct Case {
    const char* lockFile;
    bool released;  // let go half a second into the wait
    int exitCode;
    size_t waitLines;
    int timeout;
    const char* gaveUp;  // the end of the message of a run that gave up
  } cases[] = {
      {"zepmaint.lck", false, 75, 1, 1, ") after 1 second. Nothing was done; try again later.\n\n"},
      {"zepmaint.lck", true, 0, 1, 2, ""},
      {"zepdoor.lck", false, 75, 0, 2,
       ") after 2 seconds. The change that waited for it was not made; try again later.\n\n"},
      {"zepdoor.lck", true, 0, 0, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lockFile) + (c.released ? ", let go" : ", held"));
    BbsTree tree;
    NetworkStruct network;
    network.maxBbs = 20;
    network.maxBoothsPerBbs = 10;
    tree.WriteNetwork(network, "IN/zepnt007.ctl");
    const int fd = HoldLock(tree.Host(std::string("ZEP/") + c.lockFile));
    std::thread release;
    if (c.released) {
      release = std::thread([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        close(fd);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult run =
        tree.Run({"SYNC"}, "", {}, {{"ZEPMAINT_LOCK_TIMEOUT", std::to_string(c.timeout)}});
    const auto waited = std::chrono::steady_clock::now() - start;
    if (release.joinable()) {
      release.join();
    } else {
      close(fd);
    }
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(Count(run.out, WaitLine()), c.waitLines) << run.out;
    if (c.waitLines > 0) {
      EXPECT_NE(run.out.find("cli_lock_test"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("), is under way; waiting for it to end..\r\n"), std::string::npos)
          << run.out;
    }
    if (c.released) {
      EXPECT_TRUE(tree.Exists("ZEP/network.ctl"));
      EXPECT_LT(waited, std::chrono::seconds(2));
    } else {
      EXPECT_GE(waited, std::chrono::seconds(c.timeout));
      // "\n\nERROR: zepmaint.lck is still held by process N (COMMAND) after ..."
      EXPECT_EQ(run.err.rfind(
                    "\n\nERROR: " + std::string(c.lockFile) + " is still held by " + Holder(), 0),
                0u)
          << run.err;
      EXPECT_NE(run.err.find("cli_lock_test"), std::string::npos) << run.err;
      const std::string end = c.gaveUp;
      EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), end.size())), end)
          << run.err;
      EXPECT_EQ(tree.List("IN"), std::vector<std::string>{"zepnt007.ctl"}) << "nothing was done";
    }
  }
}

// OUTBOUND changes no file the door shares but the journal it takes (the door appends to a new
// one): it needs the run lock only, and goes on while the door holds its lock.
TEST(Locks, OutboundGoesOnWhileTheDoorHoldsItsLock) {
  BbsTree tree;
  NetworkStruct network;
  network.maxBbs = 20;
  network.maxBoothsPerBbs = 10;
  tree.WriteNetwork(network);
  tree.WriteNodes({{1, "1:234/5"}, {2, "1:234/2"}}, 20);
  tree.WriteRoutes({2});
  tree.WriteText("ZEP/data/update.dat", std::string("\x63\x0C\x00", 3));
  const int fd = HoldLock(tree.Host("ZEP/zepdoor.lck"));
  const RunResult run = tree.Run({"OUTBOUND"}, "", {}, {{"ZEPMAINT_LOCK_TIMEOUT", "2"}});
  close(fd);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1u);
  EXPECT_EQ(tree.List("MAIL").size(), 1u);
}

}  // namespace
}  // namespace zep::testing
