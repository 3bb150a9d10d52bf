// binkd, the FidoNet mailer, for a BBS tree in the league scenarios: a configuration below the
// tree ("BSO/binkd.cfg"; "BSO/OUT" the outbound of zone 1, the tree's inbound directory as
// binkd's inbound), a server on a loopback port that lives as long as the object, and polls
// that send what the outbound holds and end. zepbso fills the outbound from the netmail
// directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {

// The installed binkd, or empty when there is none.
std::string BinkdBinary();
// A TCP port on 127.0.0.1 that nothing listens on just now.
int FreeLoopbackPort();

// The password of the binkp link between two addresses, the same on both sides and another for
// every link.
std::string LinkPassword(const std::string& a, const std::string& b);

struct BinkdPeer {
  std::string address;  // zone:net/node
  int port = 0;
};

class BinkdSite {
 public:
  // Writes the configuration of tree (its FidoNet address from its settings) and starts the
  // server on port; the peers are the nodes it may call and answer.
  BinkdSite(const BbsTree& tree, int port, const std::vector<BinkdPeer>& peers);
  ~BinkdSite();
  BinkdSite(const BinkdSite&) = delete;
  BinkdSite& operator=(const BinkdSite&) = delete;

  // The binkd lines of this site, as the README gives them to a sysop: listening on 127.0.0.1
  // only, a password per link, this BBS's inbound directory as the secure inbound.
  static std::string Config(const std::string& root, const std::string& address, int port,
                            const std::vector<BinkdPeer>& peers);

  // Runs zepbso in the program directory: the netmail becomes flow files of "BSO/OUT".
  RunResult HandOver() const;
  // Runs binkd as a client until the outbound is sent; its exit code.
  int Poll() const;
  // Names of the flow files still waiting in the outbound (every zone and point directory).
  std::vector<std::string> WaitingFlowFiles() const;
  std::string Log() const;

 private:
  const BbsTree& tree_;
  std::string config_;
  pid_t server_ = -1;
};

}  // namespace zep::testing
