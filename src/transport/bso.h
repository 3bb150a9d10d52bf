// Handing this BBS's file-attach messages to a BinkleyTerm-style outbound (BSO), the spool a
// mailer such as binkd sends from: each message becomes one line of its destination's flow file,
// and the message is deleted. The flow file is changed only while its busy flag is held, and it
// is rewritten whole, so a run killed at any moment hands no message over twice. Nothing is
// kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/control_records.h"
#include "transport/netmail.h"

namespace zep::bso {

struct Settings {
  std::string outboundDir;  // DOS path of the outbound of the domain zone
  uint16_t domainZone = 1;  // the zone whose flow files lie in outboundDir itself
  int waitSeconds = 30;     // how long a busy flag held by another process is waited for
};

// What a stored message asks the mailer to do, as read from its header and control lines.
struct Attach {
  FidoAddress from;      // INTL and FMPT where present, otherwise the header
  FidoAddress to;        // INTL and TOPT where present, otherwise the header
  std::string fromUser;  // the header's sender name
  std::string path;      // the subject: host path of the attached file
  std::string flags;     // the FLAGS line's text
  uint16_t attribute = 0;
  bool fileAttached = false;
  bool crash = false;
  bool hold = false;
};
Attach ReadAttach(const StoredMessage& message);

// Why a message that names this program as its sender is not handed over, or nothing: only one
// this program wrote at this BBS is, Local set, Received, Sent and In-transit clear, from self,
// attaching a file of its own (no link) named "zep*" directly in one of ownDirs (host paths: this
// BBS's outbound and program directories). A file that is not there passes: the caller deletes
// such a message.
std::optional<std::string> AttachRefusal(const Attach& attach, const FidoAddress& self,
                                         const std::vector<std::string>& ownDirs);

// The flow file of an address (DOS path): zone directory, "NNNNnnnn" of net and node, a ".pnt"
// directory for a point, extension "clo" for crash, "hlo" for hold, otherwise "flo".
std::string FlowFilePath(const Settings& settings, const FidoAddress& to, bool crash, bool hold);
// The busy flag that guards a flow file: the same name with "bsy".
std::string BusyFlagPath(const std::string& flowFile);
// The flow line of an attach: the path, "^" before it for KFS (sent, then deleted), "#" for TFS
// (sent, then truncated).
std::string FlowLine(const Attach& attach);

struct HandedOver {
  std::string message;   // name of the message file
  std::string flowFile;  // DOS path
  std::string line;
};

// Hands over every message of the netmail directory that this program wrote from this BBS's
// address, in message-number order; others' messages are left alone, and one that names this
// program but fails AttachRefusal stays with a warning naming it. A message whose attached
// file is gone is deleted with a warning. A flow file whose busy
// flag another process holds past the wait is skipped with its messages, and the run ends with
// a Fatal that names them after all other messages were handed over.
std::vector<HandedOver> HandOverAll(const BBSStruct& bbs, const Settings& settings);

// Ends the run: the outbound directory, as the sysop gave it, does not exist.
[[noreturn]] void OutboundMissing(const std::string& outboundDir);

}  // namespace zep::bso
