/*
 * Gives one BBS tree its own binkd mailer on the loopback interface. Building a site writes
 * directories and configuration, spawns the server and waits for its port; destroying it stops and
 * reaps that process. In between, HandOver fills the outbound and Poll runs a second binkd on the
 * same configuration to send it. Each end derives the link password from the two addresses. The
 * tree is held by reference and must outlive the site.
 */
#include "support/binkd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zep::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Accepts a dot, any one character and a lower-case "lo" at the end: "00640001.flo" passes,
// "00640001.out" does not. The length check keeps size() - 4 in range.
bool IsFlowFile(const std::string& name) {
  return name.size() > 4 && (name.ends_with("lo")) && name[name.size() - 4] == '.';
}

}  // namespace

std::string BinkdBinary() {
  std::string found = FindOnPath("binkd");
  for (const char* dir : {"/usr/sbin/binkd", "/usr/local/sbin/binkd"}) {
    if (found.empty() && access(dir, X_OK) == 0) found = dir;
  }
  return found;
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose; getsockname then reads the choice back.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Ordering the addresses as strings gives both ends the same result, and turning all but digits
// into x keeps it one word in the node line: 1:100/2 and 1:100/1 give zep-1x100x1-1x100x2.
std::string LinkPassword(const std::string& a, const std::string& b) {
  std::string password = "zep";
  for (const std::string& address : {std::min(a, b), std::max(a, b)}) {
    password += "-";
    for (char c : address) password += std::isdigit(static_cast<unsigned char>(c)) ? c : 'x';
  }
  return password;
}

std::string BinkdSite::Config(const std::string& root, const std::string& address, int port,
                              const std::vector<BinkdPeer>& peers) {
  std::string text = "domain fidonet " + root +
                     "/BSO/OUT 1\n"
                     "address " +
                     address +
                     "@fidonet\n"
                     "sysname \"BBS " +
                     address +
                     "\"\n"
                     "sysop \"Sysop\"\n"
                     "location \"Loopback\"\n"
                     "nodeinfo 115200,TCP,BINKP\n"
                     "listen 127.0.0.1:" +
                     std::to_string(port) +
                     "\n"
                     "inbound " +
                     root +
                     "/IN\n"
                     "inbound-nonsecure " +
                     root +
                     "/BSO/UNSECURE\n"
                     "temp-inbound " +
                     root +
                     "/BSO/PARTIAL\n"
                     "overwrite zepnt*.ctl zepnl*.* zepna*.*\n"
                     "pid-file " +
                     root +
                     "/BSO/binkd.pid\n"
                     "log " +
                     root +
                     "/BSO/binkd.log\n"
                     "loglevel 4\n"
                     "conlog 0\n"
                     "call-delay 1\n"
                     "rescan-delay 1\n";
  for (const BinkdPeer& peer : peers) {
    text += "node " + peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " +
            LinkPassword(address, peer.address) + "\n";
  }
  return text;
}

BinkdSite::BinkdSite(const BbsTree& tree, int port, const std::vector<BinkdPeer>& peers)
    : tree_(tree), config_(tree.Host("BSO/binkd.cfg")) {
  // The parent comes first. The configured inbound, IN, is not made here but expected in the tree.
  for (const char* dir : {"BSO", "BSO/OUT", "BSO/UNSECURE", "BSO/PARTIAL"}) tree.MakeDir(dir);
  tree.WriteText("BSO/binkd.cfg", Config(tree.root(), tree.settings().address, port, peers));
  const std::string binary = BinkdBinary();
  // With -s binkd only answers calls; making them is left to Poll.
  std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("-s"),
                             const_cast<char*>("-q"), const_cast<char*>(config_.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Actions run in the order added, so descriptor 1 is already /dev/null when 2 becomes its copy.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int rc = posix_spawn(&server_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("binkd could not be started");
  // At most 500 tries 10 ms apart, about five seconds, so a server that never opens its port
  // cannot hang the test.
  for (int wait = 0; wait < 500 && !Listening(port); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

BinkdSite::~BinkdSite() {
  // Without a child server_ is still -1, and kill(-1, ...) would signal every process this user
  // may signal.
  if (server_ <= 0) return;
  // A server just started may not stop on SIGTERM yet: it is killed after a while.
  kill(server_, SIGTERM);
  for (int wait = 0; wait < 200; ++wait) {
    // Returns 0 while the server runs; once it has ended, this also reaps it. The loop allows
    // about two seconds.
    if (waitpid(server_, nullptr, WNOHANG) == server_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
}

RunResult BinkdSite::HandOver() const {
  return RunTool(tree_, ZepbsoBinary(), {"C:\\BSO\\OUT", "1"});
}

// Blocks until the client ends; if timeout has to stop it after 60 seconds, the result is 124.
int BinkdSite::Poll() const {
  // A hung session fails the test instead of stopping it.
  return RunProgram({"timeout", "60", BinkdBinary(), "-p", "-q", config_}, tree_.root(), {}, "")
      .exitCode;
}

// Starts at BSO rather than BSO/OUT, because the outbounds of other zones are directories beside
// OUT. Only bare names are returned, in no fixed order, so equal names from two directories appear
// twice.
std::vector<std::string> BinkdSite::WaitingFlowFiles() const {
  std::vector<std::string> waiting;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_.Host("BSO"))) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && IsFlowFile(name)) waiting.push_back(name);
  }
  return waiting;
}

std::string BinkdSite::Log() const {
  return tree_.Read("BSO/binkd.log");
}

}  // namespace zep::testing
