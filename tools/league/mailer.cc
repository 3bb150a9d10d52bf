/*
 * Plays the mailer between several BBSes whose directories lie on one host. DeliverAll first reads
 * each BBS's address and directories from its bbs.cfg, then goes through each netmail directory,
 * matches a message's destination to one of those addresses and copies the attached file into that
 * BBS's inbound directory. All sites are read before the first delivery, so a message can also go
 * to a BBS later in the list.
 */
#include "league/mailer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "transport/netmail.h"

namespace zep::league_tools {
namespace fsys = std::filesystem;
namespace {

struct Site {
  std::string address;
  fsys::path inbound;
  fsys::path netmail;
};

// A file that cannot be opened gives an empty string, which callers see as a bbs.cfg without
// values or a message too short to use.
std::string ReadAll(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A DOS directory of bbs.cfg as a host folder below the BBS's drive C.
fsys::path HostDir(const std::string& root, std::string dos) {
  if (dos.size() >= 2 && dos[1] == ':') dos = dos.substr(2);
  std::replace(dos.begin(), dos.end(), '\\', '/');
  // relative_path drops the leading slash; joining an absolute path would discard root. With root
  // "/one", "C:\zep\in" becomes "/one/zep/in".
  return fsys::path(root) / fsys::path(dos).relative_path();
}

// The value lines of bbs.cfg: comments cut, trailing blanks dropped, blank lines skipped.
std::vector<std::string> ValueLines(const std::string& text) {
  std::vector<std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Cutting the comment before trimming also removes the blanks in front of it: "abc ; note"
    // becomes "abc".
    line = line.substr(0, line.find(';'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) values.push_back(line);
  }
  return values;
}

Site ReadSite(const MailerBbs& bbs) {
  std::vector<std::string> values =
      ValueLines(ReadAll(fsys::path(bbs.root) / bbs.programDir / "bbs.cfg"));
  // Settings are found by position among the value lines, and a short file is padded with empty
  // strings so that the indexes below exist.
  values.resize(10);
  return Site{values[2], HostDir(bbs.root, values[4]), HostDir(bbs.root, values[5])};
}

// Compares the parsed numbers, so two spellings of one address still match.
bool SameAddress(const std::string& a, const std::string& b) {
  FidoAddress x = ParseAddress(a), y = ParseAddress(b);
  return x.zone == y.zone && x.net == y.net && x.node == y.node && x.point == y.point;
}

// Takes the leading digits of the name, so 2.msg sorts before 10.msg; a name without them counts
// as 0.
uint32_t MessageNumber(const fsys::path& path) {
  return static_cast<uint32_t>(std::strtoul(path.filename().string().c_str(), nullptr, 10));
}

}  // namespace

// The last colon splits the spec: "/one:zep" gives root "/one" and programDir "zep". Without a
// colon programDir keeps its default.
MailerBbs ParseMailerBbs(const std::string& spec) {
  MailerBbs bbs;
  size_t colon = spec.rfind(':');
  if (colon == std::string::npos) {
    bbs.root = spec;
  } else {
    bbs.root = spec.substr(0, colon);
    bbs.programDir = spec.substr(colon + 1);
  }
  return bbs;
}

std::vector<Delivery> DeliverAll(const std::vector<MailerBbs>& bbses) {
  std::vector<Site> sites;
  for (const MailerBbs& bbs : bbses) sites.push_back(ReadSite(bbs));
  std::vector<Delivery> delivered;
  for (const Site& site : sites) {
    // The names are collected before any message is handled, so the removals below do not disturb
    // the directory walk. A directory that cannot be opened yields no messages.
    std::vector<fsys::path> messages;
    std::error_code error;
    for (const auto& entry : fsys::directory_iterator(site.netmail, error)) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      if (entry.is_regular_file() && name.size() > 4 && name.ends_with(".msg")) {
        messages.push_back(entry.path());
      }
    }
    std::sort(messages.begin(), messages.end(), [](const fsys::path& a, const fsys::path& b) {
      return MessageNumber(a) < MessageNumber(b);
    });
    for (const fsys::path& message : messages) {
      const std::string bytes = ReadAll(message);
      if (bytes.size() < MessageHeader::kSize) continue;
      MessageHeader::Bytes raw;
      std::copy(bytes.begin(), bytes.begin() + MessageHeader::kSize, raw.begin());
      const MessageHeader h = MessageHeader::Decode(raw);
      const std::string to = AddressText({h.destZone, h.destNet, h.destNode, h.destPoint});
      const std::string from = AddressText({h.origZone, h.origNet, h.origNode, h.origPoint});
      const fsys::path attached = h.subject;
      const std::string text = bytes.substr(MessageHeader::kSize);
      std::string flags;
      // The literal is split because F is a hex digit and would otherwise join the \x01 escape.
      // The marker is 7 characters long: for "\x01FLAGS KFS\r" at 0 the end is at 10, leaving the
      // 3 characters "KFS".
      size_t at = text.find(
          "\x01"
          "FLAGS ");
      if (at != std::string::npos)
        flags = text.substr(at + 7, text.find_first_of(std::string("\r\0", 2), at) - at - 7);
      auto target = std::find_if(sites.begin(), sites.end(),
                                 [&](const Site& s) { return SameAddress(s.address, to); });
      // A message for an address outside the list stays where it is.
      if (target == sites.end()) continue;
      if (fsys::is_regular_file(attached)) {
        // A mailer gives the received file its sender's time, which keeps packets in order. A
        // name that is there already is kept as NAME.1 (NAME.2, ...), as binkd keeps it, but for
        // the hub's copies, which replace the older ones.
        fsys::path received = target->inbound / attached.filename();
        const std::string name = attached.filename().string();
        const bool hubCopy = name.size() >= 5 && (strncasecmp(name.c_str(), "zepnt", 5) == 0 ||
                                                  strncasecmp(name.c_str(), "zepnl", 5) == 0 ||
                                                  strncasecmp(name.c_str(), "zepna", 5) == 0);
        for (int n = 1; !hubCopy && fsys::exists(received); ++n) {
          received = target->inbound / (name + "." + std::to_string(n));
        }
        // Overwriting matters only for the hub's copies, as the loop above has found a free name
        // for the others.
        fsys::copy_file(attached, received, fsys::copy_options::overwrite_existing, error);
        fsys::last_write_time(received, fsys::last_write_time(attached, error), error);
        // Comes after the copy and the time stamp, which both read the sender's file.
        if (flags.find("KFS") != std::string::npos) fsys::remove(attached, error);
        delivered.push_back({attached.filename().string(), from, to});
      }
      fsys::remove(message, error);
    }
  }
  return delivered;
}

}  // namespace zep::league_tools
