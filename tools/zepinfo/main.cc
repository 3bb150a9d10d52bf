// zepinfo: shows what a league file holds, for sysops. Given a booth database, the user file,
// the update journal, a packet, a netmail message, the node directory, a control file or the hub
// marker, it prints the contents as text, or as JSON with --json. It reads every file through
// the program's own record layouts and store classes. A damaged file or one of another kind
// gets an error on standard error and exit code 2.
//
//   zepinfo [--json] [--kind KIND] [--network FILE] FILE
//
// KIND is booths, users, journal, packet, netmail, nodes, network or hub; without it the kind
// follows from the file name. The user file needs the league's limits: from --network, or a
// "network.ctl" in the file's directory or the one above it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/records.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"
#include "transport/netmail.h"

namespace zep::info {
namespace {

// A value of the report: text, number, list or record of named values, in order.
struct Value {
  enum Kind { kText, kNumber, kList, kRecord } kind = kText;
  std::string text;
  long long number = 0;
  std::vector<std::pair<std::string, Value>> items;  // names are empty in a list

  static Value Text(std::string t) { return Value{kText, std::move(t), 0, {}}; }
  static Value Number(long long n) { return Value{kNumber, {}, n, {}}; }
  static Value List() { return Value{kList, {}, 0, {}}; }
  static Value Record() { return Value{kRecord, {}, 0, {}}; }
  Value& Add(const std::string& name, Value v) {
    items.emplace_back(name, std::move(v));
    return items.back().second;
  }
  Value& Push(Value v) { return Add("", std::move(v)); }
};

struct Damaged {
  std::string why;
};

std::string Json(const Value& v) {
  switch (v.kind) {
    case Value::kNumber:
      return std::to_string(v.number);
    case Value::kText: {
      std::string out = "\"";
      for (unsigned char c : v.text) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
      }
      return out + "\"";
    }
    case Value::kList:
    case Value::kRecord: {
      const bool record = v.kind == Value::kRecord;
      std::string out = record ? "{" : "[";
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ",";
        if (record) out += Json(Value::Text(v.items[i].first)) + ":";
        out += Json(v.items[i].second);
      }
      return out + (record ? "}" : "]");
    }
  }
  return {};
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == 1) {
      out += "^A";
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Text(const Value& v, const std::string& indent, std::string& out) {
  for (const auto& [name, item] : v.items) {
    std::string label = indent + (name.empty() ? "-" : name + ":");
    if (item.kind == Value::kText) {
      out += label + " " + Printable(item.text) + "\n";
    } else if (item.kind == Value::kNumber) {
      out += label + " " + std::to_string(item.number) + "\n";
    } else {
      out += label + "\n";
      Text(item, indent + "  ", out);
    }
  }
}

std::string TimeText(int32_t seconds) {
  time_t t = seconds;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

Value Stamp(int32_t seconds) {
  Value v = Value::Record();
  v.Add("seconds", Value::Number(seconds));
  v.Add("utc", Value::Text(TimeText(seconds)));
  return v;
}

// A host path as the DOS name the platform resolves: drive C is the host root here.
std::string DosName(const std::string& host) {
  std::string dos = "C:" + std::filesystem::absolute(host).lexically_normal().string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

std::string ReadBytes(const std::string& host) {
  std::optional<File> file = File::Open(DosName(host), File::Mode::kRead);
  if (!file) throw Damaged{"cannot open " + host};
  return file->ReadAll();
}

template <typename Struct>
Struct DecodeAt(const std::string& bytes, size_t offset) {
  typename Struct::Bytes raw;
  std::copy(bytes.begin() + offset, bytes.begin() + offset + Struct::kSize, raw.begin());
  return Struct::Decode(raw);
}

Value Booths(const std::string& host) {
  const std::string bytes = ReadBytes(host);
  if (bytes.size() % BoothRecord::kSize != 0) {
    throw Damaged{"not a booth database: " + std::to_string(bytes.size()) +
                  " bytes is not a whole number of " + std::to_string(BoothRecord::kSize) +
                  "-byte booth records"};
  }
  Value booths = Value::List();
  for (size_t offset = 0; offset < bytes.size(); offset += BoothRecord::kSize) {
    const BoothRecord booth = DecodeAt<BoothRecord>(bytes, offset);
    Value& b = booths.Push(Value::Record());
    b.Add("record", Value::Number(static_cast<long long>(offset / BoothRecord::kSize + 1)));
    b.Add("name", Value::Text(booth.boothName));
    b.Add("text", Value::Text(booth.boothText));
    b.Add("made", Stamp(booth.madeTime));
    b.Add("description", Value::Text(booth.description));
    b.Add("flags", Value::Number(booth.boothFlags));
    b.Add("expires", Value::Text((booth.boothFlags & BoothRecord::kExpiresFlag) != 0
                                     ? "after " + std::to_string(booth.expireDays) + " days"
                                     : "never"));
    Value& choices = b.Add("choices", Value::List());
    for (size_t i = 0; i < booth.choices.size(); ++i) {
      if (booth.choices[i].empty() && booth.voteCounts[i] == 0) continue;
      Value& c = choices.Push(Value::Record());
      c.Add("slot", Value::Number(static_cast<long long>(i + 1)));
      c.Add("text", Value::Text(booth.choices[i]));
      c.Add("votes", Value::Number(booth.voteCounts[i]));
    }
  }
  Value report = Value::Record();
  report.Add("booths", std::move(booths));
  return report;
}

NetworkStruct NetworkOf(const std::string& host) {
  const std::string bytes = ReadBytes(host);
  if (bytes.size() < NetworkStruct::kSize) {
    throw Damaged{"not a control file: " + std::to_string(bytes.size()) + " bytes, " +
                  std::to_string(NetworkStruct::kSize) + " needed"};
  }
  return DecodeAt<NetworkStruct>(bytes, 0);
}

Value Network(const std::string& host) {
  const NetworkStruct n = NetworkOf(host);
  Value report = Value::Record();
  report.Add("maxBbs", Value::Number(n.maxBbs));
  report.Add("maxBoothsPerBbs", Value::Number(n.maxBoothsPerBbs));
  report.Add("allowAnonymous", Value::Number(n.allowAnonymous));
  report.Add("allowAddChoices", Value::Number(n.allowAddChoices));
  report.Add("allowExpire", Value::Number(n.allowExpire));
  report.Add("allowMake", Value::Number(n.allowMake));
  report.Add("allowDelete", Value::Number(n.allowDelete));
  report.Add("creationDate", Stamp(n.creationDate));
  return report;
}

Value Hub(const std::string& host) {
  const std::string bytes = ReadBytes(host);
  if (bytes.size() != 4) {
    throw Damaged{"not a hub marker: " + std::to_string(bytes.size()) + " bytes, 4 expected"};
  }
  Value report = Value::Record();
  report.Add("creationDate",
             Stamp(codec::GetInt32(reinterpret_cast<const uint8_t*>(bytes.data()))));
  return report;
}

Value Nodes(const std::string& host) {
  const std::string bytes = ReadBytes(host);
  if (bytes.size() % ZEPNodeStruct::kSize != 0) {
    throw Damaged{"not a node directory: " + std::to_string(bytes.size()) +
                  " bytes is not a whole number of 98-byte records"};
  }
  Value nodes = Value::List();
  size_t empty = 0;
  for (size_t offset = 0; offset < bytes.size(); offset += ZEPNodeStruct::kSize) {
    const ZEPNodeStruct node = DecodeAt<ZEPNodeStruct>(bytes, offset);
    if (node.description1.empty()) {
      ++empty;
      continue;
    }
    Value& n = nodes.Push(Value::Record());
    n.Add("bbs", Value::Number(node.bbsId));
    n.Add("address", Value::Text(node.address));
    n.Add("text1", Value::Text(node.description1));
    n.Add("text2", Value::Text(node.description2));
  }
  Value report = Value::Record();
  report.Add("records", Value::Number(static_cast<long long>(bytes.size() / ZEPNodeStruct::kSize)));
  report.Add("emptySlots", Value::Number(static_cast<long long>(empty)));
  report.Add("nodes", std::move(nodes));
  return report;
}

const char* OpName(uint8_t code) {
  switch (code) {
    case OP_ADD_VOTE:
      return "add vote";
    case OP_REMOVE_VOTE:
      return "remove vote";
    case OP_REMOVE_BOOTH:
      return "remove booth";
    case OP_ADD_BOOTH:
      return "add booth";
    case OP_ADD_CHOICE:
      return "add choice";
    case OP_REMOVE_CHOICE:
      return "remove choice";
    case OP_GLOBAL_RESET:
      return "global reset";
    default:
      return "unknown";
  }
}

template <typename Struct>
Struct DecodePayload(const std::vector<uint8_t>& payload) {
  typename Struct::Bytes raw{};
  std::copy(payload.begin(), payload.begin() + std::min(payload.size(), raw.size()), raw.begin());
  return Struct::Decode(raw);
}

Value Operations(const OperationList& list) {
  Value ops = Value::List();
  for (const Operation& operation : list.operations) {
    Value& o = ops.Push(Value::Record());
    o.Add("code", Value::Number(operation.op.opCode));
    o.Add("operation", Value::Text(OpName(operation.op.opCode)));
    o.Add("bbs", Value::Number(operation.op.bbsNumber));
    switch (operation.op.opCode) {
      case OP_ADD_VOTE:
      case OP_REMOVE_VOTE:
      case OP_REMOVE_BOOTH: {
        const VoteStruct vote = DecodePayload<VoteStruct>(operation.payload);
        o.Add("booth", Value::Text(vote.boothName));
        o.Add("choice", Value::Text(vote.choiceText));
        o.Add("count", Value::Number(vote.voteCount));
        break;
      }
      case OP_ADD_BOOTH: {
        const MakeStruct make = DecodePayload<MakeStruct>(operation.payload);
        o.Add("booth", Value::Text(make.boothName));
        o.Add("text", Value::Text(make.boothText));
        o.Add("made", Stamp(make.madeTime));
        o.Add("description", Value::Text(make.description));
        o.Add("flags", Value::Number(make.boothFlags));
        o.Add("expireDays", Value::Number(make.expireDays));
        break;
      }
      case OP_ADD_CHOICE:
      case OP_REMOVE_CHOICE: {
        const AddChoiceStruct choice = DecodePayload<AddChoiceStruct>(operation.payload);
        o.Add("booth", Value::Text(choice.boothName));
        o.Add("choice", Value::Text(choice.choiceText));
        break;
      }
      case OP_GLOBAL_RESET:
        o.Add("text", Value::Text(DecodePayload<GlobalResetStruct>(operation.payload).resetText));
        break;
    }
  }
  return ops;
}

void CheckWhole(const OperationList& list, const char* what) {
  if (list.endOffset != list.fileSize) {
    throw Damaged{std::string("damaged ") + what + ": " +
                  std::to_string(list.fileSize - list.endOffset) +
                  " bytes after the last whole operation"};
  }
}

Value Journal(const std::string& host) {
  ReadBytes(host);  // a clear error for a file that is not there
  Update update;
  update.updatePath = DosName(host);
  const OperationList list = update.ReadAllUpdateRecords();
  CheckWhole(list, "journal");
  Value report = Value::Record();
  report.Add("operations", Operations(list));
  return report;
}

Value Packet(const std::string& host) {
  ReadBytes(host);
  Update update;
  update.packetPath = DosName(host);
  OperationList list;
  if (!update.ReadAllPacketRecords(list)) {
    throw Damaged{"not a packet: no packet header with the signature " +
                  std::string(PacketIdStruct::kSignatureText)};
  }
  CheckWhole(list, "packet");
  Value report = Value::Record();
  Value& header = report.Add("header", Value::Record());
  header.Add("fromBbs", Value::Number(update.packetId.fromBbs));
  header.Add("toBbs", Value::Number(update.packetId.toBbs));
  header.Add("originBbs", Value::Number(update.packetId.originBbs));
  header.Add("leagueNumber", Value::Number(update.packetId.leagueNumber));
  header.Add("networkDate", Stamp(update.packetId.networkDate));
  header.Add("signature", Value::Text(update.packetId.signature));
  report.Add("operations", Operations(list));
  return report;
}

Value Netmail(const std::string& host) {
  const std::string bytes = ReadBytes(host);
  // A header, then a text of lines ending in its one NUL.
  if (bytes.size() < MessageHeader::kSize + 1 ||
      bytes.find('\0', MessageHeader::kSize) != bytes.size() - 1) {
    throw Damaged{
        "not a stored netmail message: a 190-byte header and a NUL-terminated text "
        "are needed"};
  }
  const MessageHeader h = DecodeAt<MessageHeader>(bytes, 0);
  Value report = Value::Record();
  report.Add("from", Value::Text(h.fromUserName + " at " +
                                 AddressText({h.origZone, h.origNet, h.origNode, h.origPoint})));
  report.Add("to", Value::Text(h.toUserName + " at " +
                               AddressText({h.destZone, h.destNet, h.destNode, h.destPoint})));
  report.Add("subject", Value::Text(h.subject));
  report.Add("date", Value::Text(h.dateTime));
  char attribute[8];
  std::snprintf(attribute, sizeof attribute, "0x%04X", h.attribute);
  report.Add("attribute", Value::Text(attribute));
  Value& lines = report.Add("lines", Value::List());
  const std::string text =
      bytes.substr(MessageHeader::kSize, bytes.size() - MessageHeader::kSize - 1);
  for (const std::string& line : MessageLines(text)) lines.Push(Value::Text(line));
  return report;
}

Value Users(const std::string& host, std::string networkFile) {
  if (networkFile.empty()) {
    const std::filesystem::path dir = std::filesystem::path(host).parent_path();
    for (const std::filesystem::path& candidate :
         {dir / "network.ctl", dir / ".." / "network.ctl"}) {
      if (std::filesystem::is_regular_file(candidate)) {
        networkFile = candidate.string();
        break;
      }
    }
  }
  if (networkFile.empty()) throw Damaged{"the user file needs the league's limits: give --network"};
  const NetworkStruct network = NetworkOf(networkFile);
  const std::string bytes = ReadBytes(host);
  User users;
  users.path = DosName(host);
  users.OpenForWalk(network.maxBbs, network.maxBoothsPerBbs);
  if (bytes.size() % users.EntrySize() != 0) {
    throw Damaged{"not a user file of this league: " + std::to_string(bytes.size()) +
                  " bytes is not a whole number of " + std::to_string(users.EntrySize()) +
                  "-byte entries"};
  }
  Value list = Value::List();
  const int16_t count = static_cast<int16_t>(bytes.size() / users.EntrySize());
  for (int16_t u = 1; u <= count; ++u) {
    users.ReadRecord(u);
    Value& entry = list.Push(Value::Record());
    entry.Add("number", Value::Number(u));
    entry.Add("name", Value::Text(users.entry.name));
    entry.Add("lastActive", Stamp(users.entry.lastActive));
    Value& votes = entry.Add("votes", Value::List());
    for (int b = 1; b <= network.maxBbs; ++b) {
      for (int s = 0; s < network.maxBoothsPerBbs; ++s) {
        if (users.Slot(b, s) == 0) continue;
        Value& vote = votes.Push(Value::Record());
        vote.Add("bbs", Value::Number(b));
        vote.Add("booth", Value::Number(s + 1));
        vote.Add("choice", Value::Number(users.Slot(b, s)));
      }
    }
  }
  Value report = Value::Record();
  report.Add("users", std::move(list));
  return report;
}

std::string KindFromName(const std::string& host) {
  std::string name = std::filesystem::path(host).filename().string();
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  auto matches = [&](const char* pattern) {
    return std::filesystem::path(name).string().size() > 0 && std::string(pattern).size() > 0 &&
           name.rfind(pattern, 0) == 0;
  };
  if (name.ends_with(".msg")) return "netmail";
  if (name == "zepnodes.dat") return "nodes";
  if (name == "network.ctl" || (matches("zepnt") && name.ends_with(".ctl"))) return "network";
  if (name == "hubnode.dat") return "hub";
  if (name == "user.dat") return "users";
  if (name == "update.dat" || name == "update.out") return "journal";
  if (matches("bbs") && name.ends_with(".dat")) return "booths";
  if (matches("zep")) return "packet";
  return "";
}

int Run(int argc, char** argv) {
  bool json = false;
  std::string kind, networkFile, file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--kind" && i + 1 < argc) {
      kind = argv[++i];
    } else if (arg == "--network" && i + 1 < argc) {
      networkFile = argv[++i];
    } else {
      file = arg;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: zepinfo [--json] [--kind KIND] [--network FILE] FILE\n");
    return 2;
  }
  if (kind.empty()) kind = KindFromName(file);
  Value report;
  try {
    if (kind == "booths") {
      report = Booths(file);
    } else if (kind == "users") {
      report = Users(file, networkFile);
    } else if (kind == "journal") {
      report = Journal(file);
    } else if (kind == "packet") {
      report = Packet(file);
    } else if (kind == "netmail") {
      report = Netmail(file);
    } else if (kind == "nodes") {
      report = Nodes(file);
    } else if (kind == "network") {
      report = Network(file);
    } else if (kind == "hub") {
      report = Hub(file);
    } else {
      throw Damaged{"cannot tell what kind of league file this is: give --kind"};
    }
  } catch (const Damaged& damaged) {
    std::fprintf(stderr, "zepinfo: %s: %s\n", file.c_str(), damaged.why.c_str());
    return 2;
  } catch (const Fatal& fatal) {
    std::string why;
    for (const std::string& piece : fatal.pieces) why += piece;
    while (!why.empty() && (why.front() == '\n')) why.erase(why.begin());
    while (!why.empty() && (why.back() == '\n')) why.pop_back();
    std::fprintf(stderr, "zepinfo: %s: %s\n", file.c_str(), why.c_str());
    return 2;
  }
  Value document = Value::Record();
  document.Add("file", Value::Text(file));
  document.Add("kind", Value::Text(kind));
  for (auto& item : report.items) document.items.push_back(std::move(item));
  std::string out;
  if (json) {
    out = Json(document) + "\n";
  } else {
    Text(document, "", out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace
}  // namespace zep::info

int main(int argc, char** argv) {
  // Drive C is the host root, so every host path has a DOS name.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("ZEPMAINT_DRIVE_") + letter;
    unsetenv(variable.c_str());
  }
  return zep::info::Run(argc, argv);
}
