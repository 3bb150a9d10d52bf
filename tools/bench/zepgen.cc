// zepgen: writes a league tree for the benchmark and for the comparison of two builds. A tree is
// a BBS mapped as drive C: the program directory ZEP (bbs.cfg, network.ctl, zepnodes.dat,
// route.ctl, nodelist sources, data with the booth databases, the user file and the journal,
// outbound), the inbound directory IN with packets and hub files, netmail MAIL and ARC with links
// to the archivers.
//
//   zepgen --root DIR --now EPOCH --random SEED
//       a random league from SEED: real work for every command, and odd cases (duplicate names,
//       negative and saturated counts, full databases, cut files, unknown operation codes).
//       Writes DIR.info: "maxbbs N" and one "user NAME" line per user name.
//   zepgen --root DIR --now EPOCH --workload NAME --size N
//       one of the benchmark's leagues at size N; prints the floor of the command: the files it
//       must at least read ("read PATH"), read and write ("copy PATH"), the records it must at
//       least read and write back ("record PATH OFFSET SIZE") and the bytes it must at least
//       write ("write BYTES").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/league_records.h"
#include "bench/spawn.h"

namespace zepgen {
namespace {

constexpr int32_t kDay = 86400;

// splitmix64: the same league for the same seed on every host.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // lo..hi, both included.
  int Int(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[static_cast<size_t>(Int(0, static_cast<int>(from.size()) - 1))];
  }

 private:
  uint64_t state_;
};

// The host side of a tree.
class Tree {
 public:
  explicit Tree(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path path = Host(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  }
  void Append(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(Host(relative), std::ios::binary | std::ios::app);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot append to " + relative);
  }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Host(relative));
  }
  // Modification time in seconds, with a nanosecond part that keeps the order of arrival.
  void Stamp(const std::string& relative, int64_t seconds, long nanos = 0) const {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = nanos;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, Host(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      throw std::runtime_error("cannot stamp " + relative);
    }
  }

 private:
  std::string root_;
};

// Paths of the tree's files, relative to its root: the program, data, outbound, inbound and
// netmail directories.
std::string InProgram(const std::string& name) {
  return "ZEP/" + name;
}
std::string InData(const std::string& name) {
  return "ZEP/" + Names().dataDir + "/" + name;
}
std::string InOutbound(const std::string& name) {
  return "ZEP/" + Names().outboundDir + "/" + name;
}
std::string InInbound(const std::string& name) {
  return "IN/" + name;
}

// What a league is made of before it is written.
struct League {
  std::string address = "1:100/1";
  std::string archiver = "ARJ";
  std::string leagueText = "7";
  bool dosText = false;  // the sysop's text files with CR LF and a Ctrl-Z
  NetworkPlan network;
  std::vector<NodePlan> nodes;
  std::vector<int> routes;
  bool writeRoutes = true;
  bool writeNodes = true;
  bool writeNetwork = true;
  bool hub = false;
  std::map<int, std::vector<BoothPlan>> databases;
  std::vector<UserPlan> users;
  bool writeUsers = true;
};

std::string DosText(const std::string& text) {
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos + '\x1A';
}

std::string SysopText(const League& league, const std::string& text) {
  return league.dosText ? DosText(text) : text;
}

std::string NodeAddress(int id) {
  return "1:" + std::to_string(100 + id / 500) + "/" + std::to_string(id % 500 + 1);
}

int LeagueNumber(const League& league) {
  return std::atoi(league.leagueText.c_str());
}

std::string NodelistText(const std::vector<NodePlan>& nodes) {
  std::string text = "; league nodelist\n";
  for (const NodePlan& node : nodes) {
    text += std::to_string(node.bbsId) + "\n" + node.text1 + "\n" + node.address + "\n" +
            node.text2 + "\n";
  }
  return text;
}

std::string NodesFile(const std::vector<NodePlan>& nodes) {
  std::string bytes;
  for (const NodePlan& node : nodes) bytes += NodeBytes(node);
  return bytes;
}

std::string DatabaseBytes(const std::vector<BoothPlan>& booths) {
  std::string bytes;
  bytes.reserve(booths.size() * 2207);
  for (const BoothPlan& booth : booths) bytes += BoothBytes(booth);
  return bytes;
}

void WriteLayout(const Tree& tree, const League& league) {
  for (const std::string& dir :
       {InData(""), InOutbound(""), InInbound(""), std::string("MAIL"), std::string("ARC")}) {
    tree.MakeDir(dir);
  }
  for (const char* tool : {"arj", "zip", "unzip"}) {
    const std::string real = zepbench::FindOnPath(tool);
    const std::string link = tree.Host(std::string("ARC/") + tool);
    std::filesystem::remove(link);
    if (!real.empty()) std::filesystem::create_symlink(real, link);
  }
  tree.Write(InProgram(Names().settings),
             SysopText(league, "Bench BBS\nBench Sysop\n" + league.address +
                                   "\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\n" + league.archiver +
                                   "\n" + league.leagueText + "\nBench text\n"));
  if (league.writeNetwork) tree.Write(InProgram(Names().network), NetworkBytes(league.network));
  if (league.writeNodes) tree.Write(InProgram(Names().nodes), NodesFile(league.nodes));
  if (league.writeRoutes) {
    std::string routes;
    for (int route : league.routes) routes += std::to_string(route) + "\n";
    tree.Write(InProgram(Names().routes), SysopText(league, routes));
  }
  if (league.hub) {
    tree.Write(InProgram(Names().hubMarker), HubMarkerBytes(league.network.creationDate));
  }
  for (const auto& [bbs, booths] : league.databases) {
    tree.Write(InData(DatabaseFileName(bbs)), DatabaseBytes(booths));
  }
  if (league.writeUsers) {
    WriteUserFile(tree.root(), "C:\\ZEP", league.users, league.network.maxBbs,
                  league.network.maxBooths);
  }
}

std::vector<NodePlan> FullNodes(int count) {
  std::vector<NodePlan> nodes;
  for (int id = 1; id <= count; ++id) {
    nodes.push_back({static_cast<int16_t>(id), "BBS number " + std::to_string(id), NodeAddress(id),
                     "City " + std::to_string(id)});
  }
  return nodes;
}

BoothPlan PlainBooth(const std::string& name, int32_t madeTime, int choices) {
  BoothPlan booth;
  booth.name = name;
  booth.text = "Bench booth";
  booth.description = "A booth of the benchmark league";
  booth.madeTime = madeTime;
  for (int c = 0; c < choices; ++c) {
    booth.choices.push_back("Choice " + std::to_string(c + 1));
    booth.votes.push_back(static_cast<int8_t>(c % 5));
  }
  return booth;
}

std::string BoothName(int bbs, int slot) {
  return "Booth " + std::to_string(bbs) + "." + std::to_string(slot + 1);
}

// ---- the benchmark's leagues ----

struct Floor {
  std::vector<std::string> lines;
  void Read(const std::string& path) { lines.push_back("read " + path); }
  void Copy(const std::string& path) { lines.push_back("copy " + path); }
  void Write(int64_t bytes) { lines.push_back("write " + std::to_string(bytes)); }
  // Reads the record at offset of a file and writes it at that offset of the file's copy.
  void Record(const std::string& path, int64_t offset, int64_t size) {
    lines.push_back("record " + path + " " + std::to_string(offset) + " " + std::to_string(size));
  }
};

// A league of bbsCount BBSes with boothCount plain booths each, this BBS being number self.
League PlainLeague(int bbsCount, int boothCount, int self, int32_t now) {
  League league;
  league.address = NodeAddress(self);
  league.network.maxBbs = static_cast<int16_t>(bbsCount);
  league.network.maxBooths = static_cast<int16_t>(boothCount);
  league.network.creationDate = now - 400 * kDay;
  league.nodes = FullNodes(bbsCount);
  league.routes = {1};
  league.hub = self == 1;
  return league;
}

void FillDatabases(League& league, int bbsCount, int boothCount, int32_t now) {
  for (int b = 1; b <= bbsCount; ++b) {
    std::vector<BoothPlan>& booths = league.databases[b];
    for (int s = 0; s < boothCount; ++s)
      booths.push_back(PlainBooth(BoothName(b, s), now - 30 * kDay, 6));
  }
}

std::string PacketBytes(const PacketPlan& header, const std::vector<OpPlan>& ops) {
  std::string bytes = PacketHeaderBytes(header);
  for (const OpPlan& op : ops) bytes += OperationBytes(op);
  return bytes;
}

Floor BenchOutbound(const Tree& tree, int votes, int32_t now) {
  const int routes = 20;
  League league = PlainLeague(routes + 1, 30, 1, now);
  league.routes.clear();
  for (int r = 2; r <= routes + 1; ++r) league.routes.push_back(r);
  league.writeUsers = false;
  WriteLayout(tree, league);
  std::string journal;
  Random random(1);
  for (int v = 0; v < votes; ++v) {
    OpPlan op;
    op.code = kAddVote;
    op.bbs = static_cast<int16_t>(random.Int(1, routes + 1));
    op.booth = BoothName(op.bbs, random.Int(0, 29));
    op.choice = "Choice " + std::to_string(random.Int(1, 6));
    journal += OperationBytes(op);
  }
  tree.Write(InData(Names().journal), journal);
  Floor floor;
  floor.Read(InData(Names().journal));
  floor.Write(static_cast<int64_t>(routes) * static_cast<int64_t>(journal.size() + 19));
  return floor;
}

Floor BenchInbound(const Tree& tree, int votes, int32_t now) {
  const int bbsCount = 20, booths = 30;
  League league = PlainLeague(bbsCount, booths, 2, now);
  FillDatabases(league, bbsCount, booths, now);
  WriteLayout(tree, league);
  Random random(2);
  std::vector<OpPlan> ops;
  for (int v = 0; v < votes; ++v) {
    OpPlan op;
    op.code = random.Chance(80) ? kAddVote : kRemoveVote;
    op.bbs = static_cast<int16_t>(random.Int(1, bbsCount));
    op.booth = BoothName(op.bbs, random.Int(0, booths - 1));
    op.choice = "Choice " + std::to_string(random.Int(1, 6));
    ops.push_back(op);
  }
  PacketPlan header{1, 2, 1, 7, league.network.creationDate};
  tree.Write(InInbound("zepbench.001"), PacketBytes(header, ops));
  Floor floor;
  floor.Read(InInbound("zepbench.001"));
  for (int b = 1; b <= bbsCount; ++b) floor.Copy(InData(DatabaseFileName(b)));
  return floor;
}

Floor BenchInboundRemove(const Tree& tree, int removals, int32_t now) {
  const int bbsCount = 100, booths = 32, users = 255;
  League league = PlainLeague(bbsCount, booths, 2, now);
  FillDatabases(league, bbsCount, booths, now);
  Random random(3);
  for (int u = 0; u < users; ++u) {
    UserPlan user;
    user.name = "User " + std::to_string(u + 1);
    user.lastActive = now - random.Int(0, 60) * kDay;
    for (int b = 1; b <= bbsCount; ++b) {
      for (int s = 0; s < booths; s += random.Int(1, 8))
        user.votes.push_back({b, s, random.Int(1, 6)});
    }
    league.users.push_back(user);
  }
  WriteLayout(tree, league);
  std::vector<OpPlan> ops;
  std::set<int> touched;
  for (int r = 0; r < removals; ++r) {
    OpPlan op;
    op.code = kRemoveBooth;
    op.bbs = static_cast<int16_t>(r % bbsCount + 1);
    // The first booth of a BBS at each turn: every removal finds one.
    op.booth = BoothName(op.bbs, r / bbsCount);
    touched.insert(op.bbs);
    ops.push_back(op);
  }
  PacketPlan header{1, 2, 1, 7, league.network.creationDate};
  tree.Write(InInbound("zepbench.001"), PacketBytes(header, ops));
  Floor floor;
  floor.Read(InInbound("zepbench.001"));
  for (int b : touched) floor.Copy(InData(DatabaseFileName(b)));
  floor.Copy(InData(Names().users));
  return floor;
}

// Users with votes: each vote costs a booth record read and written and a journal operation.
League VotingLeague(int bbsCount, int booths, int32_t now) {
  League league = PlainLeague(bbsCount, booths, 2, now);
  FillDatabases(league, bbsCount, booths, now);
  return league;
}

// A journal operation taking one vote back.
constexpr int64_t kOperationBytes = 102;

// What taking the users' votes back must at least do: every booth record holding one of their
// votes read from its database and written back, each once, and one operation per vote.
void TakeBackFloor(Floor& floor, const std::vector<UserPlan>& users) {
  std::map<int, std::set<int>> records;  // database to slots
  int64_t votes = 0;
  for (const UserPlan& user : users) {
    for (const UserPlan::Vote& vote : user.votes) {
      records[vote.bbs].insert(vote.slot);
      ++votes;
    }
  }
  for (const auto& [bbs, slots] : records) {
    for (int slot : slots) {
      floor.Record(InData(DatabaseFileName(bbs)), static_cast<int64_t>(slot) * 2207, 2207);
    }
  }
  floor.Write(votes * kOperationBytes);
}

Floor BenchPurge(const Tree& tree, int inactive, int32_t now) {
  const int bbsCount = 1000, booths = 32, votesEach = 20;
  League league = VotingLeague(bbsCount, booths, now);
  Random random(4);
  for (int u = 0; u < inactive; ++u) {
    UserPlan user;
    user.name = "Gone " + std::to_string(u + 1);
    user.lastActive = now - random.Int(100, 300) * kDay;
    for (int v = 0; v < votesEach; ++v) {
      user.votes.push_back({random.Int(1, bbsCount), random.Int(0, booths - 1), random.Int(1, 6)});
    }
    league.users.push_back(user);
  }
  WriteLayout(tree, league);
  Floor floor;
  floor.Copy(InData(Names().users));
  TakeBackFloor(floor, league.users);
  return floor;
}

Floor BenchUser(const Tree& tree, int bbsCount, int32_t now) {
  const int booths = 32, users = 20, votesPerBbs = 4;
  League league = VotingLeague(bbsCount, booths, now);
  for (int u = 0; u < users; ++u) {
    UserPlan user;
    user.name = u == 0 ? "Bench User" : "Other " + std::to_string(u);
    user.lastActive = now - kDay;
    for (int b = 1; b <= bbsCount; ++b) {
      for (int v = 0; v < votesPerBbs; ++v)
        user.votes.push_back({b, v * 7 + u % 7, 1 + (b + v) % 6});
    }
    league.users.push_back(user);
  }
  WriteLayout(tree, league);
  Floor floor;
  floor.Copy(InData(Names().users));
  TakeBackFloor(floor, {league.users.front()});
  return floor;
}

// The results site (zepinfo --html) of a league of bbsCount BBSes with 32 full booths each: 31
// choices of the full 62 characters, with characters HTML must escape, so that the pages are as
// large as a league's can be. Its floor is every database read once; scripts/bench adds the
// writing of each page, as a file of its own, once it has them.
Floor BenchSite(const Tree& tree, int bbsCount, int32_t now) {
  const int booths = 32;
  League league = PlainLeague(bbsCount, booths, 1, now);
  for (int b = 1; b <= bbsCount; ++b) {
    for (int s = 0; s < booths; ++s) {
      BoothPlan booth = PlainBooth(BoothName(b, s) + " <&> \"q\"", now - s * kDay, 0);
      for (int c = 0; c < 31; ++c) {
        std::string choice = "Choice " + std::to_string(c + 1) + " <b>&amp;</b> ";
        choice.resize(62, '&');
        booth.choices.push_back(choice);
        booth.votes.push_back(static_cast<int8_t>((b + s + c) % 100));
      }
      league.databases[b].push_back(booth);
    }
  }
  WriteLayout(tree, league);
  Floor floor;
  for (int b = 1; b <= bbsCount; ++b) floor.Read(InData(DatabaseFileName(b)));
  return floor;
}

Floor BenchExpire(const Tree& tree, int bbsCount, int32_t now) {
  const int booths = 32, users = 100;
  League league = PlainLeague(bbsCount, booths, 2, now);
  for (int b = 1; b <= bbsCount; ++b) {
    for (int s = 0; s < booths; ++s) {
      BoothPlan booth = PlainBooth(BoothName(b, s), now - 60 * kDay, 6);
      // Every other booth has expired.
      if (s % 2 == 0) {
        booth.flags = ExpiresFlag();
        booth.expireDays = 30;
      }
      league.databases[b].push_back(booth);
    }
  }
  Random random(5);
  for (int u = 0; u < users; ++u) {
    UserPlan user;
    user.name = "Voter " + std::to_string(u + 1);
    user.lastActive = now - kDay;
    for (int b = 1; b <= bbsCount; ++b) {
      for (int s = 0; s < booths; s += random.Int(1, 4))
        user.votes.push_back({b, s, random.Int(1, 6)});
    }
    league.users.push_back(user);
  }
  WriteLayout(tree, league);
  Floor floor;
  for (int b = 1; b <= bbsCount; ++b) floor.Copy(InData(DatabaseFileName(b)));
  floor.Copy(InData(Names().users));
  return floor;
}

Floor BenchCompile(const Tree& tree, int bbsCount, int32_t now) {
  League league = PlainLeague(bbsCount, 1, 1, now);
  league.writeNodes = false;
  league.writeUsers = false;
  WriteLayout(tree, league);
  tree.Write(InProgram(NodelistSource("001")), NodelistText(FullNodes(bbsCount)));
  // The source is read and kept as a copy, and the directory written.
  Floor floor;
  floor.Copy(InProgram(NodelistSource("001")));
  floor.Write(static_cast<int64_t>(bbsCount) * 98);
  return floor;
}

// ---- random leagues ----

const std::vector<std::string> kBoothNames = {
    "Best Editor",
    "best editor",
    "Pizza",
    "Weather",
    "Dup",
    "Dup",
    "A",
    "",
    "A booth name of exactly 33 chars!",
    "A booth name much longer than its field allows it to be",
    "Tab\there",
    "Favourite BBS",
    "Old booth"};
const std::vector<std::string> kChoiceTexts = {
    "Yes",   "No",
    "Maybe", "yes",
    "",      "Dup",
    "Dup",   "A choice text long enough to reach past the sixty-three characters of its field",
    "Blue",  "Red"};
const std::vector<std::string> kUserNames = {
    "Nora Quint", "NORA QUINT",     "Sam Reyes", "Sam Reyes", "Bo", "A Very Long User Name Indeed",
    "Lee",        "Ann Marie Dell", "x"};

// One of the edge values now and then (each with a chance of 1 in slots), else a plain value
// from lo..hi.
int EdgeOrPlain(Random& random, const std::vector<int>& edges, int slots, int lo, int hi) {
  const int k = random.Int(0, slots - 1);
  return k < static_cast<int>(edges.size()) ? edges[k] : random.Int(lo, hi);
}

int8_t RandomCount(Random& random) {
  return static_cast<int8_t>(EdgeOrPlain(random, {127, -128, -1, 126, 0}, 10, 0, 40));
}

BoothPlan RandomBooth(Random& random, int32_t now) {
  BoothPlan booth;
  booth.name = random.Pick(kBoothNames);
  booth.text = random.Chance(80) ? "Booth text" : "A booth text far too long for it";
  booth.description = random.Chance(90) ? "Description" : std::string(200, 'd');
  booth.madeTime = now - random.Int(-3, 120) * kDay - random.Int(0, kDay - 1);
  const int choices = random.Chance(10) ? 31 : random.Int(0, 6);
  for (int c = 0; c < choices; ++c) {
    booth.choices.push_back(random.Chance(85) ? random.Pick(kChoiceTexts) + std::to_string(c % 3)
                                              : random.Pick(kChoiceTexts));
    booth.votes.push_back(RandomCount(random));
  }
  if (random.Chance(50)) {
    booth.flags = static_cast<int16_t>(ExpiresFlag() | (random.Chance(30) ? 1 : 0));
    booth.expireDays =
        static_cast<int16_t>(random.Chance(10) ? random.Int(-5, 0) : random.Int(1, 90));
  } else if (random.Chance(20)) {
    booth.flags = static_cast<int16_t>(random.Int(0, 3));
  }
  return booth;
}

int16_t RandomBbsNumber(Random& random, int maxBbs) {
  return static_cast<int16_t>(EdgeOrPlain(random, {0, -1, maxBbs + 1}, 20, 1, std::max(1, maxBbs)));
}

// The count of a vote operation: the low byte counts, as a signed byte.
int16_t RandomVoteCount(Random& random) {
  return static_cast<int16_t>(EdgeOrPlain(random, {255, 127, -1, 300, -128, 0, 2}, 12, 1, 1));
}

OpPlan RandomOperation(Random& random, const League& league, int32_t now, bool allowReset) {
  OpPlan op;
  const int roll = random.Int(1, 100);
  if (roll <= 35) {
    op.code = kAddVote;
  } else if (roll <= 50) {
    op.code = kRemoveVote;
  } else if (roll <= 60) {
    op.code = kRemoveBooth;
  } else if (roll <= 75) {
    op.code = kAddBooth;
  } else if (roll <= 85) {
    op.code = kAddChoice;
  } else if (roll <= 90) {
    op.code = kRemoveChoice;
  } else if (roll <= 93 && allowReset) {
    op.code = kGlobalReset;
  } else {
    op.code = static_cast<uint8_t>(random.Int(6, 254));
  }
  op.bbs = RandomBbsNumber(random, league.network.maxBbs);
  // Mostly a booth and a choice that exist, so the operation does real work.
  auto found = league.databases.find(op.bbs);
  if (found != league.databases.end() && !found->second.empty() && random.Chance(75)) {
    const BoothPlan& booth = random.Pick(found->second);
    op.booth = booth.name;
    op.choice = !booth.choices.empty() && random.Chance(85) ? random.Pick(booth.choices)
                                                            : random.Pick(kChoiceTexts);
  } else {
    op.booth = random.Pick(kBoothNames);
    op.choice = random.Pick(kChoiceTexts);
  }
  op.count = RandomVoteCount(random);
  if (op.code == kAddBooth) {
    op.make = RandomBooth(random, now);
    if (random.Chance(50)) op.booth = op.make.name;
  }
  if (op.code == kGlobalReset) op.choice = "KJ DTX TKMKKTZKGBM RPD!";
  return op;
}

std::string RandomOperations(Random& random, const League& league, int32_t now, int count,
                             bool allowReset) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += OperationBytes(RandomOperation(random, league, now, allowReset));
  return bytes;
}

std::string PacketName(Random& random, int day) {
  std::string name = "zep";
  for (int i = 0; i < 5; ++i) name += static_cast<char>('a' + random.Int(0, 25));
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%03d", day);
  return name + ext;
}

// Packs files (name, bytes) into an archive of the tree's inbound directory with the real arj
// or zip, members stamped with a fixed time.
void WriteArchive(const Tree& tree, const std::string& relative, bool arj,
                  const std::vector<std::pair<std::string, std::string>>& members, int64_t stamp) {
  const std::string staging = tree.Host("ARC/.staging");
  std::filesystem::create_directories(staging);
  std::vector<std::string> argv =
      arj ? std::vector<std::string>{"arj", "a", "-y", "-i", "archive.arj"}
          : std::vector<std::string>{"zip", "-q", "-X", "archive.zip"};
  for (const auto& [name, bytes] : members) {
    std::ofstream(staging + "/" + name, std::ios::binary) << bytes;
    struct timespec times[2] = {{static_cast<time_t>(stamp), 0}, {static_cast<time_t>(stamp), 0}};
    utimensat(AT_FDCWD, (staging + "/" + name).c_str(), times, 0);
    argv.push_back(name);
  }
  if (zepbench::Spawn(argv, staging, "/dev/null") == 0) {
    std::filesystem::rename(staging + (arj ? "/archive.arj" : "/archive.zip"), tree.Host(relative));
  }
  std::filesystem::remove_all(staging);
}

std::string RandomNodelist(Random& random, const League& league) {
  std::vector<NodePlan> nodes;
  const int count = league.network.maxBbs + (random.Chance(10) ? 2 : 0);
  for (int id = 1; id <= count; ++id) {
    if (random.Chance(15)) continue;  // a number the list skips
    NodePlan node{static_cast<int16_t>(id), "Listed BBS " + std::to_string(id), NodeAddress(id),
                  random.Chance(5) ? std::string(140, 'w') : "Town ; with a comment"};
    nodes.push_back(node);
  }
  if (random.Chance(10) && !nodes.empty()) std::reverse(nodes.begin(), nodes.end());
  std::string text = NodelistText(nodes);
  if (random.Chance(10)) text += "\n\n   \n";
  return league.dosText ? DosText(text) : text;
}

void RandomLeague(const Tree& tree, uint64_t seed, int32_t now, const std::string& infoPath) {
  Random random(seed * 7919 + 17);
  League league;
  const bool tiny = random.Chance(10);
  league.network.maxBbs = static_cast<int16_t>(tiny ? random.Int(1, 2) : random.Int(2, 12));
  league.network.maxBooths =
      static_cast<int16_t>(random.Chance(10) ? random.Int(29, 34) : random.Int(1, 8));
  for (int16_t& allow : league.network.allow) allow = static_cast<int16_t>(random.Int(0, 1));
  league.network.creationDate = now - random.Int(10, 500) * kDay;
  const int maxBbs = league.network.maxBbs, maxBooths = league.network.maxBooths;
  const int self = random.Chance(40) ? 1 : random.Int(1, maxBbs);
  league.hub = self == 1 && random.Chance(80);
  league.address = NodeAddress(self);
  league.archiver = random.Chance(60) ? "ARJ" : "ZIP";
  league.leagueText = random.Pick(std::vector<std::string>{"7", "7", "07", "123"});
  league.dosText = random.Chance(25);

  // Node directory: one record per number, some empty, some extra records past the league.
  league.nodes = FullNodes(maxBbs);
  for (NodePlan& node : league.nodes) {
    if (node.bbsId != self && random.Chance(10)) node.address.clear();
  }
  if (random.Chance(10))
    league.nodes.push_back(
        {static_cast<int16_t>(maxBbs + 1), "Extra", NodeAddress(maxBbs + 1), ""});
  league.writeNodes = !random.Chance(3);
  league.writeNetwork = !random.Chance(3);

  // Routes: others of the league mostly, now and then this BBS, a missing number or junk.
  const int routeCount = random.Int(0, std::min(5, maxBbs));
  for (int r = 0; r < routeCount; ++r) league.routes.push_back(random.Int(1, maxBbs));
  if (random.Chance(10)) league.routes.push_back(maxBbs + 3);
  if (random.Chance(5)) league.routes.push_back(-2);
  league.writeRoutes = !random.Chance(5);

  // Booth databases: empty, partly filled, full, one past full; now and then missing.
  for (int b = 1; b <= maxBbs; ++b) {
    if (random.Chance(8)) continue;
    int count = random.Int(0, maxBooths);
    if (random.Chance(20)) count = maxBooths;
    if (random.Chance(3)) count = maxBooths + 1;
    std::vector<BoothPlan>& booths = league.databases[b];
    for (int s = 0; s < count; ++s) booths.push_back(RandomBooth(random, now));
  }

  // Users: duplicate names, inactive and active ones, stamps in the future; now and then a full
  // file of 255 entries.
  const int userCount = random.Chance(8) ? 255 : random.Int(0, 12);
  for (int u = 0; u < userCount; ++u) {
    UserPlan user;
    user.name = u < 12 ? random.Pick(kUserNames) : "Member " + std::to_string(u);
    user.lastActive = now - random.Int(-2, 200) * kDay - random.Int(0, kDay - 1);
    for (int16_t& word : user.words) word = static_cast<int16_t>(random.Int(-3, 300));
    for (const auto& [bbs, booths] : league.databases) {
      for (int s = 0; s < static_cast<int>(booths.size()) && s < maxBooths; ++s) {
        if (!random.Chance(40)) continue;
        const int choices = static_cast<int>(booths[s].choices.size());
        user.votes.push_back(
            {bbs, s,
             random.Chance(90) && choices > 0 ? random.Int(1, choices) : random.Int(0, 31)});
      }
    }
    league.users.push_back(user);
  }
  league.writeUsers = !random.Chance(5);
  WriteLayout(tree, league);
  int64_t stamp = now - 5 * kDay;
  // Files of the inbound directory arrive one after the other, now and then two at once.
  auto stampNext = [&](const std::string& relative) {
    tree.Stamp(relative, stamp, 0);
    stamp += random.Chance(10) ? 0 : random.Int(1, 5000);
  };
  if (league.writeUsers && random.Chance(4)) tree.Append(InData(Names().users), "partial");
  if (league.writeUsers && random.Chance(3)) tree.Write(InData(Names().users), "");
  for (const auto& [bbs, booths] : league.databases) {
    if (random.Chance(4)) tree.Append(InData(DatabaseFileName(bbs)), std::string(100, 'x'));
  }
  // A booth database that cannot be opened as a file: a command that needs it ends there.
  if (random.Chance(4)) {
    const std::string name = InData(DatabaseFileName(random.Int(1, maxBbs)));
    std::filesystem::remove(tree.Host(name));
    tree.MakeDir(name);
  }

  // The journal the door wrote, now and then cut short, and a taken journal an interrupted run
  // left behind.
  if (random.Chance(80)) {
    std::string journal = RandomOperations(random, league, now, random.Int(0, 30), false);
    if (random.Chance(10)) journal += std::string(5, '\0');
    tree.Write(InData(Names().journal), journal);
  }
  if (random.Chance(10))
    tree.Write(InData(Names().takenJournal),
               RandomOperations(random, league, now, random.Int(1, 5), false));

  // Inbound packets in an order of arrival of their own.
  const int day = 100 + random.Int(0, 200);
  const int packets = random.Int(0, 3);
  for (int p = 0; p < packets; ++p) {
    PacketPlan header;
    header.from = static_cast<int16_t>(random.Chance(50) ? 1 : random.Int(1, maxBbs));
    header.to = static_cast<int16_t>(random.Chance(95) ? self : random.Int(1, maxBbs));
    header.origin = header.from;
    header.league = static_cast<int16_t>(random.Chance(90) ? LeagueNumber(league) : 8);
    header.networkDate =
        random.Chance(88) ? league.network.creationDate : league.network.creationDate + 1;
    header.signature =
        random.Chance(90) ? "WELKOR" : random.Pick(std::vector<std::string>{"welkor", "BADSIG"});
    // A global reset now and then, anywhere in the packet: what follows it is not applied.
    const int opCount = random.Chance(5) ? 0 : random.Int(1, 40);
    const int resetAt = random.Chance(25) ? random.Int(0, opCount) : -1;
    std::string bytes = PacketHeaderBytes(header);
    for (int i = 0; i <= opCount; ++i) {
      if (i == resetAt) {
        OpPlan reset;
        reset.code = kGlobalReset;
        reset.bbs = 1;
        reset.choice = "KJ DTX TKMKKTZKGBM RPD!";
        bytes += OperationBytes(reset);
      }
      if (i < opCount)
        bytes += OperationBytes(RandomOperation(random, league, now, random.Chance(2)));
    }
    if (random.Chance(10)) bytes += std::string(7, '\x01');
    const std::string name = InInbound(PacketName(random, day));
    tree.Write(name, bytes);
    stampNext(name);
  }

  // What the hub sends: a control-file copy, nodelist copies and a booth archive.
  const std::string tag = LeagueTag(league.leagueText);
  if (random.Chance(15)) {
    NetworkPlan copy = league.network;
    if (random.Chance(30)) copy.creationDate += kDay;
    if (random.Chance(30)) copy.maxBooths = static_cast<int16_t>(copy.maxBooths + 1);
    tree.Write(InInbound(ControlCopy(tag)), NetworkBytes(copy));
    stampNext(InInbound(ControlCopy(tag)));
  }
  if (random.Chance(15)) {
    const std::string name = InInbound(NodelistCopy(tag, day));
    tree.Write(name, RandomNodelist(random, league));
    stampNext(name);
  }
  const int archives = random.Chance(15) ? random.Int(1, 2) : 0;
  for (int a = 0; a < archives; ++a) {
    std::vector<std::pair<std::string, std::string>> members;
    for (int b = 1; b <= maxBbs; ++b) {
      if (!random.Chance(70)) continue;
      std::vector<BoothPlan> booths;
      for (int s = random.Int(0, maxBooths); s > 0; --s) booths.push_back(RandomBooth(random, now));
      members.push_back({DatabaseFileName(b), DatabaseBytes(booths)});
    }
    if (random.Chance(20)) members.push_back({Names().journal, "not a journal"});
    if (members.empty()) members.push_back({DatabaseFileName(1), ""});
    const bool arj = random.Chance(80) ? league.archiver == "ARJ" : league.archiver != "ARJ";
    const std::string name = InInbound(BoothArchive(tag, day + a));
    WriteArchive(tree, name, arj, members, now - 3 * kDay);
    if (std::filesystem::exists(tree.Host(name))) stampNext(name);
  }

  // Nodelist sources in the program directory, newer or older than the node directory.
  if (league.writeNodes) tree.Stamp(InProgram(Names().nodes), now - 5 * kDay);
  if (random.Chance(75)) {
    tree.Write(InProgram(NodelistSource("001")), RandomNodelist(random, league));
    tree.Stamp(InProgram(NodelistSource("001")), now - random.Int(1, 6) * kDay);
  }
  if (random.Chance(20)) {
    tree.Write(InProgram(NodelistSource("002")), RandomNodelist(random, league));
    tree.Stamp(InProgram(NodelistSource("002")), now - random.Int(2, 6) * kDay + 7);
  }
  if (random.Chance(30))
    tree.Write(InProgram(Names().nodelistKeptCopy), RandomNodelist(random, league));

  // Things already waiting in outbound and netmail.
  if (random.Chance(15)) tree.Write(InOutbound("zepqwert.001"), "old packet");
  if (random.Chance(10)) tree.Write(InOutbound(BoothArchive(tag, 500)), "old archive");
  const int messages = random.Chance(20) ? random.Int(1, 3) : 0;
  for (int m = 0; m < messages; ++m)
    tree.Write("MAIL/" + std::to_string(m + 2) + ".msg", std::string(190, 'm'));

  std::ofstream info(infoPath);
  info << "maxbbs " << maxBbs << "\n";
  std::set<std::string> names;
  for (const UserPlan& user : league.users) names.insert(user.name);
  for (const std::string& name : names) info << "user " << name << "\n";
}

int Usage() {
  std::cerr << "usage: zepgen --root DIR --now EPOCH (--random SEED | --workload NAME --size N)\n"
               "workloads: outbound inbound inbound-remove purge expire compile user site\n";
  return 2;
}

int Main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || options.count("--root") == 0 || options.count("--now") == 0) return Usage();
  std::filesystem::create_directories(options["--root"]);
  const Tree tree(std::filesystem::absolute(options["--root"]).lexically_normal().string());
  const int32_t now = static_cast<int32_t>(std::stoll(options["--now"]));
  if (options.count("--random") != 0) {
    std::string info = tree.root();
    while (!info.empty() && info.back() == '/') info.pop_back();
    RandomLeague(tree, std::stoull(options["--random"]), now, info + ".info");
    return 0;
  }
  if (options.count("--workload") == 0 || options.count("--size") == 0) return Usage();
  const std::string workload = options["--workload"];
  const int size = std::stoi(options["--size"]);
  Floor floor;
  if (workload == "outbound") {
    floor = BenchOutbound(tree, size, now);
  } else if (workload == "inbound") {
    floor = BenchInbound(tree, size, now);
  } else if (workload == "inbound-remove") {
    floor = BenchInboundRemove(tree, size, now);
  } else if (workload == "purge") {
    floor = BenchPurge(tree, size, now);
  } else if (workload == "expire") {
    floor = BenchExpire(tree, size, now);
  } else if (workload == "compile") {
    floor = BenchCompile(tree, size, now);
  } else if (workload == "user") {
    floor = BenchUser(tree, size, now);
  } else if (workload == "site") {
    floor = BenchSite(tree, size, now);
  } else {
    return Usage();
  }
  for (const std::string& line : floor.lines) std::cout << line << "\n";
  return 0;
}

}  // namespace
}  // namespace zepgen

int main(int argc, char** argv) {
  try {
    return zepgen::Main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "zepgen: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "zepgen: the program's record code ended the run\n";
  }
  return 1;
}
