// A stand-in for the BBSes' FidoNet mailers, for the example league and the league scenarios:
// it delivers every file-attach message waiting in the netmail directories of a set of BBSes
// that share one machine. Each BBS is given by the host folder that is its drive C; its
// "bbs.cfg" lies in the program directory below it ("ZEP" unless named).
#pragma once

#include <string>
#include <vector>

namespace zep::league_tools {

struct Delivery {
  std::string file;  // name of the attached file
  std::string from;  // sender's address
  std::string to;    // destination address
};

// One BBS of the machine: "ROOT" or "ROOT:PROGRAMDIR" (PROGRAMDIR relative to ROOT).
struct MailerBbs {
  std::string root;
  std::string programDir = "ZEP";
};
MailerBbs ParseMailerBbs(const std::string& spec);

// For every message in every netmail directory: copies the attached file (the subject holds its
// host path) into the inbound directory of the BBS whose address the message names (a name that
// is there already arriving as NAME.1, NAME.2, ..., but for the hub's copies), deletes the
// attached file when the FLAGS line holds "KFS", and deletes the message. A message for an
// address none of the BBSes has stays where it is. Returns what was delivered, in order.
std::vector<Delivery> DeliverAll(const std::vector<MailerBbs>& bbses);

}  // namespace zep::league_tools
