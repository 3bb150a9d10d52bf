/*
 * Turns one league file into a Json report. ShowFile takes a kind word and calls the matching
 * method of Shower, which loads the file, tests its size or structure against the record layout,
 * decodes it and passes league texts through the charset to UTF-8. What does not fit is thrown as
 * Damaged instead of being shown in part. KindFromName guesses the kind from the name alone and is
 * not called by ShowFile, so the caller joins the two. The user file cannot be read by itself,
 * because its entry size follows from the limits in the league's control file.
 */
#include "zepinfo/files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/run_context.h"
#include "formats/codec.h"
#include "formats/control_records.h"
#include "formats/league_files.h"
#include "formats/node_directory.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "store/database.h"
#include "store/packet_history.h"
#include "store/update.h"
#include "store/user.h"
#include "transport/netmail.h"
#include "transport/outside_programs.h"
#include "zepinfo/value_lines.h"

namespace zep::info {
namespace {

namespace stdfs = std::filesystem;

// A host path as the DOS name the platform resolves: drive C is the host root here.
std::string DosName(const std::string& host) {
  std::string dos = "C:" + stdfs::absolute(host).lexically_normal().string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// Gives the whole content in memory. The methods of Shower call it first, even where a store class
// reads the file again, so that a missing file gets the same plain message whatever its kind.
std::string ReadBytes(const std::string& host) {
  std::error_code error;
  // With the error_code form a path that cannot be examined counts as missing and does not throw a
  // filesystem exception past the callers, who deal in Damaged.
  if (!stdfs::exists(host, error)) throw Damaged{"cannot open: no such file"};
  std::optional<File> file = File::Open(DosName(host), File::Mode::kRead);
  if (!file) throw Damaged{"cannot open " + host};
  return file->ReadAll();
}

// Copies kSize bytes from offset and decodes them. Nothing here checks the range: the caller must
// have made sure that offset + kSize is within bytes, either by a minimum size or by a size that
// is a whole number of records.
template <typename Struct>
Struct DecodeAt(const std::string& bytes, size_t offset) {
  typename Struct::Bytes raw;
  std::copy(bytes.begin() + offset, bytes.begin() + offset + Struct::kSize, raw.begin());
  return Struct::Decode(raw);
}

// What one report is made with: the code page of league texts.
struct Shower {
  // Held by reference, so the charset must outlive the Shower; ShowFile makes one for the length
  // of a single call.
  const Charset& charset;

  std::string Text(const std::string& leagueText) const { return charset.ToUtf8(leagueText); }

  Json Booths(const std::string& host) const {
    const std::string bytes = ReadBytes(host);
    // The remainder test also guarantees that each DecodeAt below stays inside bytes. An empty
    // file passes it and gives an empty list of booths.
    if (bytes.size() % BoothRecord::kSize != 0) {
      throw Damaged{"not a booth database: " + std::to_string(bytes.size()) +
                    " bytes is not a whole number of " + std::to_string(BoothRecord::kSize) +
                    "-byte booth records"};
    }
    Json booths = Json::array();
    for (size_t offset = 0; offset < bytes.size(); offset += BoothRecord::kSize) {
      const BoothRecord booth = DecodeAt<BoothRecord>(bytes, offset);
      Json choices = Json::array();
      for (size_t i = 0; i < booth.choices.size(); ++i) {
        // A slot is left out only when it has neither text nor votes; votes on a blank choice are
        // still shown. The slot number stays the position in the record, so with the second of
        // three choices blank and without votes the report has slots 1 and 3.
        if (booth.choices[i].empty() && booth.voteCounts[i] == 0) continue;
        choices.push_back(
            {{"slot", i + 1}, {"text", Text(booth.choices[i])}, {"votes", booth.voteCounts[i]}});
      }
      // Records are numbered from 1: the one at offset 0 is record 1. The days to expiry are given
      // only when the expiry flag is set, since without it expireDays has no effect on what is
      // shown.
      booths.push_back({
          {"record", offset / BoothRecord::kSize + 1},
          {"name", Text(booth.boothName)},
          {"text", Text(booth.boothText)},
          {"made", Stamp(booth.madeTime)},
          {"description", Text(booth.description)},
          {"flags", booth.boothFlags},
          {"expires", (booth.boothFlags & BoothRecord::kExpiresFlag) != 0
                          ? "after " + std::to_string(booth.expireDays) + " days"
                          : "never"},
          {"choices", std::move(choices)},
      });
    }
    return Json{{"booths", std::move(booths)}};
  }

  static NetworkStruct NetworkOf(const std::string& host) {
    const std::string bytes = ReadBytes(host);
    // Only a lower bound: the record is taken from the start of the file and bytes after it are
    // ignored. Users relies on this too, for the limits it sizes its entries by.
    if (bytes.size() < NetworkStruct::kSize) {
      throw Damaged{"not a control file: " + std::to_string(bytes.size()) + " bytes, " +
                    std::to_string(NetworkStruct::kSize) + " needed"};
    }
    return DecodeAt<NetworkStruct>(bytes, 0);
  }

  Json Network(const std::string& host) const {
    const NetworkStruct n = NetworkOf(host);
    return Json{{"maxBbs", n.maxBbs},
                {"maxBoothsPerBbs", n.maxBoothsPerBbs},
                {"allowAnonymous", n.allowAnonymous},
                {"allowAddChoices", n.allowAddChoices},
                {"allowExpire", n.allowExpire},
                {"allowMake", n.allowMake},
                {"allowDelete", n.allowDelete},
                {"creationDate", Stamp(n.creationDate)}};
  }

  Json Hub(const std::string& host) const {
    const std::string bytes = ReadBytes(host);
    // The marker is one 32-bit time stamp and nothing else, so the size must match exactly before
    // GetInt32 may read the four bytes.
    if (bytes.size() != 4) {
      throw Damaged{"not a hub marker: " + std::to_string(bytes.size()) + " bytes, 4 expected"};
    }
    return Json{
        {"creationDate", Stamp(codec::GetInt32(reinterpret_cast<const uint8_t*>(bytes.data())))}};
  }

  Json Nodes(const std::string& host) const {
    const std::string bytes = ReadBytes(host);
    if (bytes.size() % ZEPNodeStruct::kSize != 0) {
      throw Damaged{"not a node directory: " + std::to_string(bytes.size()) +
                    " bytes is not a whole number of 98-byte records"};
    }
    Json nodes = Json::array();
    size_t empty = 0;
    for (size_t offset = 0; offset < bytes.size(); offset += ZEPNodeStruct::kSize) {
      const ZEPNodeStruct node = DecodeAt<ZEPNodeStruct>(bytes, offset);
      // A blank first description marks an unused slot. Such slots are counted but not listed, so
      // a directory of 5 records with 2 blank ones reports records 5, emptySlots 2 and three
      // nodes.
      if (node.description1.empty()) {
        ++empty;
        continue;
      }
      nodes.push_back({{"bbs", node.bbsId},
                       {"address", Text(node.address)},
                       {"text1", Text(node.description1)},
                       {"text2", Text(node.description2)}});
    }
    return Json{{"records", bytes.size() / ZEPNodeStruct::kSize},
                {"emptySlots", empty},
                {"nodes", std::move(nodes)}};
  }

  Json Nodelist(const std::string& host) const {
    // The bytes are dropped; the call is here for its Damaged on a file that cannot be opened,
    // before ReadNodelist gets the name.
    ReadBytes(host);
    const std::vector<NodelistEntry> entries = ReadNodelist(DosName(host));
    Json list = Json::array();
    for (const NodelistEntry& e : entries) {
      list.push_back({{"line", e.line},
                      {"bbs", e.bbsId},
                      {"text1", Text(e.text1)},
                      {"address", Text(e.address)},
                      {"text2", Text(e.text2)}});
    }
    Json faults = Json::array();
    // Faults in the text of a nodelist do not throw: they are listed beside the entries, so a
    // source with mistakes can still be looked at.
    for (const NodelistFault& fault : NodelistFaults(entries, 0))
      faults.push_back(Text(fault.text));
    return Json{{"entries", std::move(list)}, {"faults", std::move(faults)}};
  }

  template <typename Struct>
  static Struct DecodePayload(const std::vector<uint8_t>& payload) {
    // The buffer starts as zeros and takes at most its own size. A payload of 10 bytes for a
    // 30-byte record fills the first 10 and leaves 20 zeros; one of 40 bytes loses its last 10.
    // Unlike DecodeAt it therefore needs no size check by the caller.
    typename Struct::Bytes raw{};
    std::copy(payload.begin(), payload.begin() + std::min(payload.size(), raw.size()), raw.begin());
    return Struct::Decode(raw);
  }

  // Shared by Journal and Packet, whose readers both give an OperationList. The operations keep
  // the order of the file.
  Json Operations(const OperationList& list) const {
    Json ops = Json::array();
    for (const Operation& operation : list.operations) {
      Json o = {{"code", operation.op.opCode},
                {"operation", OperationName(operation.op.opCode)},
                {"bbs", operation.op.bbsNumber}};
      // The code decides which record the payload is decoded as. A code without a case here is
      // still listed, with just its code, name and BBS number.
      switch (operation.op.opCode) {
        // These three codes share one payload layout, so the removal of a booth also shows the
        // choice and count fields as they stand in its payload.
        case OP_ADD_VOTE:
        case OP_REMOVE_VOTE:
        case OP_REMOVE_BOOTH: {
          const VoteStruct vote = DecodePayload<VoteStruct>(operation.payload);
          o["booth"] = Text(vote.boothName);
          o["choice"] = Text(vote.choiceText);
          o["count"] = vote.voteCount;
          break;
        }
        case OP_ADD_BOOTH: {
          const MakeStruct make = DecodePayload<MakeStruct>(operation.payload);
          o["booth"] = Text(make.boothName);
          o["text"] = Text(make.boothText);
          o["made"] = Stamp(make.madeTime);
          o["description"] = Text(make.description);
          o["flags"] = make.boothFlags;
          o["expireDays"] = make.expireDays;
          break;
        }
        case OP_ADD_CHOICE:
        case OP_REMOVE_CHOICE: {
          const AddChoiceStruct choice = DecodePayload<AddChoiceStruct>(operation.payload);
          o["booth"] = Text(choice.boothName);
          o["choice"] = Text(choice.choiceText);
          break;
        }
        case OP_GLOBAL_RESET:
          o["text"] = Text(DecodePayload<GlobalResetStruct>(operation.payload).resetText);
          break;
      }
      ops.push_back(std::move(o));
    }
    return ops;
  }

  // Compares where the reader stopped with the size of the file. If it stopped at 960 of 1000
  // bytes, the message names the 40 left over; a file that ends exactly with an operation passes.
  static void CheckWhole(const OperationList& list, const char* what) {
    if (list.endOffset != list.fileSize) {
      throw Damaged{std::string("damaged ") + what + ": " +
                    std::to_string(list.fileSize - list.endOffset) +
                    " bytes after the last whole operation"};
    }
  }

  Json Journal(const std::string& host) const {
    ReadBytes(host);  // a clear error for a file that is not there
    Update update;
    update.updatePath = DosName(host);
    const OperationList list = update.ReadAllUpdateRecords();
    // Tested before the operations are turned into Json, so a journal with a broken tail is
    // refused as a whole and not shown up to the break.
    CheckWhole(list, "journal");
    return Json{{"operations", Operations(list)}};
  }

  Json Packet(const std::string& host) const {
    ReadBytes(host);
    Update update;
    // The packet reader works from packetPath, where the journal reader above works from
    // updatePath; the Update object is local, so neither setting reaches a later call.
    update.packetPath = DosName(host);
    OperationList list;
    if (!update.ReadAllPacketRecords(list)) {
      throw Damaged{"not a packet: no packet header with the signature " +
                    std::string(PacketIdStruct::kSignatureText)};
    }
    CheckWhole(list, "packet");
    // The header is taken from update and not from list, so this has to come after
    // ReadAllPacketRecords has succeeded.
    const PacketIdStruct& id = update.packetId;
    return Json{{"header",
                 {{"fromBbs", id.fromBbs},
                  {"toBbs", id.toBbs},
                  {"originBbs", id.originBbs},
                  {"leagueNumber", id.leagueNumber},
                  {"networkDate", Stamp(id.networkDate)},
                  {"signature", Text(id.signature)}}},
                {"operations", Operations(list)}};
  }

  // The packet history, read by INBOUND's and OUTBOUND's own reader.
  static Json History(const std::string& host) {
    // Beyond the check that the file is there, the bytes serve only for the size in the message
    // below; the records come from PacketHistory.
    const std::string bytes = ReadBytes(host);
    const PacketHistory history = PacketHistory::OfFile(DosName(host));
    // Bytes the reader could not make a record of are refused here, although the reader itself
    // goes past them and would still give the rest.
    if (history.passedOver() != 0) {
      throw Damaged{"not a packet history: " + std::to_string(history.passedOver()) + " of its " +
                    std::to_string(bytes.size()) + " bytes are no " +
                    std::to_string(HistoryRecord::kSize) + "-byte record of a known kind"};
    }
    Json sent = Json::array();
    for (const auto& [receiver, link] : history.SentLinks()) {
      // Without an announcement there is no time to show, so lastAnnounced then holds an empty
      // Json value and not a stamp made from an unused field.
      sent.push_back(
          {{"receiver", receiver},
           {"lastHopSerial", link.serial},
           {"sent", Stamp(link.sentAt)},
           {"announcements", link.announcements},
           {"lastAnnounced", link.announcements == 0 ? Json() : Stamp(link.announcedAt)}});
    }
    Json received = Json::array();
    for (const auto& [sender, expected] : history.Links()) {
      received.push_back({{"sender", sender}, {"nextHopSerial", expected}});
    }
    Json applied = Json::array();
    // An applied packet is identified by the four parts of the key together; the mapped value is
    // the time it was applied.
    for (const auto& [key, time] : history.applied()) {
      applied.push_back({{"kind", std::string(1, key.kind)},
                         {"creator", key.origin},
                         {"serial", key.serial},
                         {"leagueStamp", Stamp(static_cast<int32_t>(key.stamp))},
                         {"applied", Stamp(time)}});
    }
    Json gaps = Json::array();
    for (const PacketGap& gap : history.gaps()) {
      gaps.push_back({{"sender", gap.sender},
                      {"firstHopSerial", gap.first},
                      {"lastHopSerial", gap.last},
                      {"waitedSince", ShownStamp(gap.since)},
                      {"reported", Stamp(gap.reported)}});
    }
    return Json{{"lastCreatorSerial", history.originSerial()},
                {"sent", std::move(sent)},
                {"received", std::move(received)},
                {"applied", std::move(applied)},
                {"gaps", std::move(gaps)}};
  }

  Json Netmail(const std::string& host) const {
    const std::string bytes = ReadBytes(host);
    // A header, then a text of lines ending in its one NUL.
    if (bytes.size() < MessageHeader::kSize + 1 ||
        bytes.find('\0', MessageHeader::kSize) != bytes.size() - 1) {
      throw Damaged{
          "not a stored netmail message: a 190-byte header and a NUL-terminated text "
          "are needed"};
    }
    const MessageHeader h = DecodeAt<MessageHeader>(bytes, 0);
    // "0x", four hex digits and the closing NUL take 7 of the 8 bytes.
    char attribute[8];
    std::snprintf(attribute, sizeof attribute, "0x%04X", h.attribute);
    Json lines = Json::array();
    // The extra 1 takes off the closing NUL: of a 300-byte file with its 190-byte header, 109
    // characters of text remain.
    const std::string text =
        bytes.substr(MessageHeader::kSize, bytes.size() - MessageHeader::kSize - 1);
    for (const std::string& line : MessageLines(text)) lines.push_back(Text(line));
    return Json{{"from", Text(h.fromUserName) + " at " +
                             AddressText({h.origZone, h.origNet, h.origNode, h.origPoint})},
                {"to", Text(h.toUserName) + " at " +
                           AddressText({h.destZone, h.destNet, h.destNode, h.destPoint})},
                {"subject", Text(h.subject)},
                {"date", Text(h.dateTime)},
                {"attribute", attribute},
                {"lines", std::move(lines)}};
  }

  // An entry has one vote slot for each booth of each BBS, so its length depends on the league and
  // the limits must be known before the file can be divided into users. networkFile is taken by
  // value because an empty one is filled in here.
  Json Users(const std::string& host, std::string networkFile) const {
    const std::string bytes = ReadBytes(host);
    if (networkFile.empty()) {
      // The league's limits beside the user file or one directory up, found without case.
      const stdfs::path dir = stdfs::absolute(host).parent_path();
      // The file beside the user file wins over the one in the directory above; the search stops
      // at the first found.
      for (const stdfs::path& candidate :
           {dir / "network.ctl", dir.parent_path() / "network.ctl"}) {
        const std::string dos = DosName(candidate.string());
        if (fs::IsFile(dos)) {
          // The name as it is spelled on the host replaces the lower-case guess. ReadBytes tests
          // the host name as given, so a file stored as "NETWORK.CTL" would otherwise be called
          // missing on a file system that minds case.
          networkFile = fs::HostPath(dos).value_or(candidate.string());
          break;
        }
      }
    }
    if (networkFile.empty()) {
      throw Damaged{"the user file needs the league's limits: give --network"};
    }
    const NetworkStruct network = NetworkOf(networkFile);
    UserEntry users;
    // Has to come before EntrySize and DecodeEntry, which work with the sizes these limits set.
    users.SetLimits(network.maxBbs, network.maxBoothsPerBbs, files::InData(files::kUserFile));
    if (bytes.size() % users.EntrySize() != 0) {
      throw Damaged{"not a user file of this league: " + std::to_string(bytes.size()) +
                    " bytes is not a whole number of " + std::to_string(users.EntrySize()) +
                    "-byte entries"};
    }
    Json list = Json::array();
    const int16_t count = static_cast<int16_t>(bytes.size() / users.EntrySize());
    // Users are numbered from 1, so user u starts at (u - 1) entries: with entries of 100 bytes,
    // user 3 is read from offset 200.
    for (int16_t u = 1; u <= count; ++u) {
      // One UserEntry is used for all users, so it is cleared before each is decoded.
      users.ClearRecord();
      users.DecodeEntry(reinterpret_cast<const uint8_t*>(bytes.data()) +
                        static_cast<size_t>(u - 1) * static_cast<size_t>(users.EntrySize()));
      Json votes = Json::array();
      // BBS numbers start at 1 but booth slots at 0, hence the + 1 in the report. A slot of 0
      // means no vote and is left out; Slot(2, 0) holding 3 is shown as bbs 2, booth 1, choice 3.
      for (int b = 1; b <= network.maxBbs; ++b) {
        for (int s = 0; s < network.maxBoothsPerBbs; ++s) {
          if (users.Slot(b, s) == 0) continue;
          votes.push_back({{"bbs", b}, {"booth", s + 1}, {"choice", users.Slot(b, s)}});
        }
      }
      list.push_back({{"number", u},
                      {"name", Text(users.entry.name)},
                      {"lastActive", Stamp(users.entry.lastActive)},
                      {"votes", std::move(votes)}});
    }
    return Json{{"users", std::move(list)}};
  }

  // The archive is unpacked by the archiver it was made with into a folder of its own, which is
  // removed again; the file itself is only read.
  Json Archive(const std::string& host) const {
    const std::string bytes = ReadBytes(host);
    // The content decides, not the name. The casts matter: where char is signed, the byte 0xEA
    // reads as a negative number and would never compare equal.
    const bool arj = bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x60 &&
                     static_cast<uint8_t>(bytes[1]) == 0xEA;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that also copes with a file shorter than the signature.
    const bool zip = bytes.rfind("PK\x03\x04", 0) == 0;
    if (!arj && !zip) throw Damaged{"not a booth archive: neither an ARJ nor a ZIP archive"};
    const std::string program = arj ? "arj" : "unzip";
    std::string programDir;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    // Walks the parts between colons; the <= lets the last part be seen. For "/bin:/usr/bin", 13
    // characters, start goes 0, 5, 14 and the loop ends. Empty parts are skipped, so the current
    // directory is not searched.
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(start, end - start);
      if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
        programDir = dir;
        break;
      }
      start = end + 1;
    }
    if (programDir.empty())
      throw Damaged{"cannot list the archive: " + program + " is not installed"};

    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char pattern[] = "/tmp/zepinfo.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw Damaged{"cannot make a folder to unpack into"};
    const std::string folder = pattern;
    BBSStruct unpacker;  // the archiver found on the PATH, as a BBS's settings name it
    unpacker.archiveDir = DosName(programDir);
    unpacker.archiver = arj ? "A" : "Z";
    ExtractBoothArchive(unpacker, DosName(host), DosName(folder));
    std::vector<stdfs::path> unpacked;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder)) {
      unpacked.push_back(entry.path());
    }
    // A directory iterator gives its entries in no fixed order; sorting makes the report the same
    // on each run.
    std::sort(unpacked.begin(), unpacked.end());
    Json members = Json::array();
    for (const stdfs::path& member : unpacked) {
      const uintmax_t size = stdfs::is_regular_file(member) ? stdfs::file_size(member) : 0;
      Json m = {{"name", Text(member.filename().string())}, {"bytes", size}};
      // A member whose name stands for a booth database gets a booth count worked out from its
      // size, without being decoded. If the size does not divide evenly the count is left out and
      // the member is still listed, so one odd member does not end the report.
      if (KindFromName(member.string()) == "booths" && size % BoothRecord::kSize == 0) {
        m["booths"] = size / BoothRecord::kSize;
      }
      members.push_back(std::move(m));
    }
    // The folder goes before the test for an empty list, so that throw leaves nothing behind. A
    // failure to remove it does not spoil a report that is already complete.
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
    if (members.empty()) throw Damaged{"damaged archive: " + program + " unpacked nothing"};
    return Json{{"archiver", arj ? "ARJ" : "ZIP"}, {"members", std::move(members)}};
  }
};

}  // namespace

// The list is built on the first call and lives as long as the program, so the reference stays
// valid. A new kind needs its word here and in ShowFile, and in KindFromName if a name can tell
// it.
const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds = {"booths",   "users",   "journal", "packet",
                                                 "netmail",  "nodes",   "network", "hub",
                                                 "nodelist", "archive", "history"};
  return kinds;
}

// Looks at the last part of the path, in lower case. The order of the tests carries meaning: the
// last one takes any name starting with "zep", so the other kinds with that prefix must be
// recognized before it.
std::string KindFromName(const std::string& host) {
  std::string name = stdfs::path(host).filename().string();
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  if (name.ends_with(".msg")) return "netmail";
  if (name == "zepnodes.dat") return "nodes";
  if (name == "network.ctl" || (starts("zepnt") && name.ends_with(".ctl"))) return "network";
  if (name == "hubnode.dat") return "hub";
  if (name == "user.dat") return "users";
  if (name == "zephist.dat") return "history";
  if (name == "update.dat" || name == "update.out") return "journal";
  if (starts("bbs") && name.ends_with(".dat")) return "booths";
  if (starts("zepnlist.") || starts("zepnl")) return "nodelist";
  // A booth archive is zepna + league tag + "." + digits; zepna + letters is a packet.
  if (starts("zepna") && name.size() >= 8 && std::isdigit(static_cast<unsigned char>(name[5])) &&
      std::isdigit(static_cast<unsigned char>(name[6])) &&
      std::isdigit(static_cast<unsigned char>(name[7]))) {
    return "archive";
  }
  if (starts("zep")) return "packet";
  // Passed on as the kind, the empty word matches nothing in ShowFile and ends in its request for
  // --kind.
  return "";
}

// networkFile matters for the user file alone. The words compared here must be spelled as in
// Kinds, since any other word, the empty one included, reaches the throw at the end.
Json ShowFile(const std::string& host, const std::string& kind, const std::string& networkFile,
              const Charset& charset) {
  const Shower show{charset};
  if (kind == "booths") return show.Booths(host);
  if (kind == "users") return show.Users(host, networkFile);
  if (kind == "journal") return show.Journal(host);
  if (kind == "packet") return show.Packet(host);
  if (kind == "netmail") return show.Netmail(host);
  if (kind == "nodes") return show.Nodes(host);
  if (kind == "network") return show.Network(host);
  if (kind == "hub") return show.Hub(host);
  if (kind == "nodelist") return show.Nodelist(host);
  if (kind == "archive") return show.Archive(host);
  if (kind == "history") return show.History(host);
  throw Damaged{"cannot tell what kind of league file this is: give --kind"};
}

}  // namespace zep::info
