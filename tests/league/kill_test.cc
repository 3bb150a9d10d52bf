// The kill test. Every command that changes league files is started on a prepared league and
// killed with SIGKILL at an instant drawn evenly over the file changes it makes (ChangeTracer
// kills it just before change number k, k drawn from 0 up to the changes of a whole run), then
// run again to its end; its mail is carried and applied where its work goes on through the
// league. The league must then hold what a run that was never killed leaves. Each kill counts in
// the columns of a table: lost (something the never-killed run's league holds is missing: a
// booth, a vote, a journal operation, a file), applied twice (the league went beyond it: counts,
// booths, slots or operations the other run does not have), damaged file (a league file that
// does not decode or has a bad size), stray files (files the other run does not leave:
// temporary files, staging directories, packets or archives without their netmail) and next run
// failing (a run after the kill ended with an exit code other than 0).
//
// RESET runs as a former hub under a clock that stands still (every run founds the same league);
// after a kill the next run finishes what it committed, and RESET is run again with the same
// answers only when its change did not land, as a sysop would; the members then apply the global
// resets.
//
// Runs compare by content: packet, archive, temporary and netmail names are random or numbered
// and netmail dates and serials differ, so only what the files hold counts, and files in the
// mail directories count by kind.
//
// SYNC and ADD recover from a kill and run in CTest always; the other commands do not recover
// yet and run only when ZEP_RECOVERY_TESTS is set (the CMake option ZEP_RECOVERY_TESTS=ON sets it
// for CTest). ZEP_KILLTEST_KILLS gives the kills per
// command (15), ZEP_KILLTEST_SEED the seed (1). scripts/killtest runs it and prints the table.
#include "support/kill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "formats/league_files.h"
#include "league/league_scenario.h"
#include "store/database.h"
#include "store/update.h"
#include "support/league_files.h"
#include "support/power.h"

namespace zep::testing {
namespace {

constexpr int kBbsCount = 3;  // the hub, BBS 2 and BBS 3

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Hex(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int(c);
  return out.str();
}

// A short stand-in for a file's bytes: equal bytes, equal text.
std::string Digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every run of digits of a text as the one letter n.
std::string DigitsAsN(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!digit) {
      out += text[i];
    } else if (i == 0 || std::isdigit(static_cast<unsigned char>(text[i - 1])) == 0) {
      out += 'n';
    }
  }
  return out;
}

// A finding without the count it found (": 4 where" becomes ": n where"), so that findings of
// the same kind are told once.
std::string WithoutCount(const std::string& finding) {
  const size_t where = finding.find(" where ");
  const size_t colon = finding.rfind(": ", where);
  if (where == std::string::npos || colon == std::string::npos) return finding;
  return finding.substr(0, colon) + ": n" + finding.substr(where);
}

// A file or directory name as runs compare it: the random or numbered parts of packet, archive,
// temporary and netmail names left out.
std::string Normalized(const std::string& dir, const std::string& name) {
  const std::string lower = Lower(name);
  if (lower.ends_with(".$$$")) return "(temporary).$$$";
  // "zep", five random letters, "." and the day of the year; the second letter is never l or t,
  // since zepnl... and zepnt... are the league's own files.
  const size_t n = lower.size();
  const bool threeDigits =
      n >= 4 && lower[n - 4] == '.' && std::all_of(lower.end() - 3, lower.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      });
  if (threeDigits && lower.size() == 12 && lower.rfind("zep", 0) == 0 &&
      std::all_of(lower.begin() + 3, lower.begin() + 8,
                  [](char c) { return c >= 'a' && c <= 'z'; }) &&
      lower[4] != 'l' && lower[4] != 't') {
    return "zep?????.nnn";
  }
  if (threeDigits && lower.rfind("zepna", 0) == 0) return lower.substr(0, lower.size() - 3) + "nnn";
  if (dir == "mail") return DigitsAsN(lower);
  return lower;
}

// Joins a file's path and its digest in Snapshot::values.
constexpr const char* kHolding = " holding ";

// What a league holds, as compared between runs.
struct Snapshot {
  // Booths and their counts, users and their votes (by booth name), journal operations and the
  // contents of the other files of the program and data directories: name -> number.
  std::map<std::string, long> values;
  // Files and directories by normalized path -> how many.
  std::map<std::string, int> entries;
  // Host path -> digest, to check only the files that changed.
  std::map<std::string, std::string> digests;
  // Damaged files with what is wrong.
  std::vector<std::string> damaged;
};

// The zepinfo kind of a file the damage check reads; empty for files it leaves alone.
std::string KindToCheck(const std::string& dir, const std::string& lower) {
  // What lies in a temporary directory is not in place: it counts as stray.
  if (dir.find(".$$$") != std::string::npos) return "";
  if (lower.ends_with(".msg")) return "netmail";
  if (Normalized(dir, lower) == "zep?????.nnn") return "packet";
  if (lower == "network.ctl" || lower == "zepnodes.dat" || lower == "hubnode.dat") return "auto";
  if (lower == "update.dat" || lower == "update.out") return "journal";
  if (lower.rfind("bbs", 0) == 0 && lower.ends_with(".dat")) return "booths";
  return "";
}

// Runs zepinfo on a file; its text, or nothing with the complaint in why when it is damaged.
std::optional<std::string> Zepinfo(const std::string& host, const std::string& kind,
                                   std::string& why) {
  std::vector<std::string> argv = {ZepinfoBinary()};
  if (kind != "auto") argv.insert(argv.end(), {"--kind", kind});
  argv.push_back(host);
  const RunResult run = RunProgram(argv, "/", {}, "");
  if (run.exitCode == 0) return run.out;
  why = run.err.empty() ? "zepinfo ended with " + std::to_string(run.exitCode) : run.err;
  // Without "zepinfo: HOSTPATH: ", which differs from run to run.
  const std::string prefix = "zepinfo: " + host + ": ";
  if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return std::nullopt;
}

// Takes the snapshot of a league's trees; one object takes one snapshot.
class Snapshotter {
 public:
  // start, when given, is the snapshot of the prepared league: files whose bytes are still the
  // same are not checked for damage again.
  Snapshotter(League& league, const Snapshot* start) : league_(league), start_(start) {}

  Snapshot Take() {
    for (int bbs = 1; bbs <= league_.BbsCount(); ++bbs) TakeTree(bbs);
    return std::move(shot_);
  }

 private:
  void TakeTree(int bbs) {
    const std::string tag = "BBS " + std::to_string(bbs) + ": ";
    const BbsTree& tree = league_.Tree(bbs);
    // Booth names first: the user file's slots are named by the booths they point at.
    std::map<int, std::vector<std::string>> booths;
    std::vector<std::filesystem::path> files;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(tree.root());
         it != fs::recursive_directory_iterator(); ++it) {
      const fs::path relative = fs::relative(it->path(), tree.root());
      // The run log tells of every run, killed ones too; it holds no league data.
      if (relative == fs::path("ZEP") / files::kRunLog) continue;
      const std::string dir = Lower(relative.parent_path().string());
      const bool isDir = it->is_directory() && !it->is_symlink();
      std::string path = dir.empty() ? "" : dir + "/";
      path += Normalized(dir, relative.filename().string()) + (isDir ? "/" : "");
      ++shot_.entries[tag + path];
      if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
      const std::string dir = Lower(fs::relative(file.parent_path(), tree.root()).string());
      const std::string lower = Lower(file.filename().string());
      if (dir == "zep/data" && lower.rfind("bbs", 0) == 0 && lower.ends_with(".dat")) {
        ReadBooths(tag, tree.Read(fs::relative(file, tree.root()).string()), lower, booths);
      }
    }
    for (const fs::path& file : files) {
      const std::string host = file.string();
      const std::string dir = Lower(fs::relative(file.parent_path(), tree.root()).string());
      const std::string lower = Lower(file.filename().string());
      const std::string bytes = tree.Read(fs::relative(file, tree.root()).string());
      const std::string digest = Digest(bytes);
      shot_.digests[host] = digest;
      const bool unchanged = start_ != nullptr && start_->digests.count(host) != 0 &&
                             start_->digests.at(host) == digest;
      const std::string kind = KindToCheck(dir, lower);
      std::string why;
      if (!kind.empty() && !unchanged && !Zepinfo(host, kind, why)) {
        shot_.damaged.push_back(tag + dir + "/" + file.filename().string() + ": " + why);
        continue;
      }
      if (kind == "booths") continue;  // read above
      if (lower == "update.dat" || lower == "update.out") {
        ReadJournal(tag, bytes);
      } else if (dir == "zep/data" && lower == "user.dat") {
        ReadUsers(tag, host, booths);
      } else if (dir == "zep/data" && lower == files::kPacketHistory) {
        // Which packets were sent and applied: how many depends on where a run was killed (a
        // killed OUTBOUND may send its journal as two packets), as the packets themselves do.
      } else if (dir == "zep" || dir == "zep/data") {
        ++shot_.values[tag + dir + "/" + Normalized(dir, lower) + kHolding + digest];
      }
    }
  }

  // The booths of the database of that (lower-case) name.
  void ReadBooths(const std::string& tag, const std::string& bytes, const std::string& lower,
                  std::map<int, std::vector<std::string>>& booths) {
    const int owner = std::atoi(lower.c_str() + 3);
    for (size_t offset = 0; offset + BoothRecord::kSize <= bytes.size();
         offset += BoothRecord::kSize) {
      BoothRecord::Bytes raw;
      std::copy_n(bytes.begin() + static_cast<long>(offset), BoothRecord::kSize, raw.begin());
      const BoothRecord booth = BoothRecord::Decode(raw);
      const std::string name = "booth " + std::to_string(owner) + ":'" + booth.boothName + "'";
      booths[owner].push_back(name);
      ++shot_.values[tag + name];
      for (size_t i = 0; i < booth.choices.size(); ++i) {
        if (booth.choices[i].empty()) continue;
        shot_.values[tag + name + " '" + booth.choices[i] + "' votes"] += booth.voteCounts[i];
      }
    }
  }

  void ReadJournal(const std::string& tag, const std::string& bytes) {
    size_t offset = 0;
    while (offset + OpStruct::kSize <= bytes.size()) {
      OpStruct::Bytes header;
      std::copy_n(bytes.begin() + static_cast<long>(offset), OpStruct::kSize, header.begin());
      const size_t size = OpStruct::kSize + PayloadSize(OpStruct::Decode(header).opCode);
      if (size == OpStruct::kSize || offset + size > bytes.size()) break;  // zepinfo tells
      ++shot_.values[tag + "journal operation " + Hex(bytes.substr(offset, size))];
      offset += size;
    }
  }

  // The user file through zepinfo's text: "name: X" starts a user, "bbs:", "booth:" and
  // "choice:" give one of the user's votes.
  void ReadUsers(const std::string& tag, const std::string& host,
                 const std::map<int, std::vector<std::string>>& booths) {
    std::string why;
    const std::optional<std::string> text = Zepinfo(host, "users", why);
    if (!text) {
      shot_.damaged.push_back(tag + "zep/data/user.dat: " + why);
      return;
    }
    std::istringstream lines(*text);
    std::string line, user;
    int bbs = 0, booth = 0;
    while (std::getline(lines, line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      key.erase(0, key.find_first_not_of(' '));
      const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
      if (key == "name" && line.rfind("    name:", 0) == 0) {
        user = "user '" + value + "'";
        ++shot_.values[tag + user];
      } else if (key == "bbs") {
        bbs = std::atoi(value.c_str());
      } else if (key == "booth") {
        booth = std::atoi(value.c_str());
      } else if (key == "choice") {
        auto owner = booths.find(bbs);
        const std::string boothName =
            owner != booths.end() && booth <= static_cast<int>(owner->second.size())
                ? owner->second[booth - 1]
                : "booth " + std::to_string(bbs) + ":#" + std::to_string(booth) + " (no booth)";
        shot_.values[tag + user + " voted in " + boothName] = std::atoi(value.c_str());
      }
    }
  }

  League& league_;
  const Snapshot* start_;
  Snapshot shot_;
};

// The columns of the table.
enum Column { kLost, kTwice, kDamaged, kStray, kFailing, kColumns };
const char* const kColumnNames[kColumns] = {"lost", "applied twice", "damaged file", "stray files",
                                            "next run failing"};

// How one run's end differs from the never-killed run's, column by column (empty: no fault).
using Findings = std::array<std::vector<std::string>, kColumns>;

// A value between the start's and the reference's (the start's included) is work left undone; any
// other value off the reference is work done beyond it.
Findings Compare(const Snapshot& start, const Snapshot& reference, const Snapshot& end) {
  Findings found;
  auto get = [](const auto& map, const std::string& key) -> long {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
  };
  std::set<std::string> keys;
  for (const auto& [key, value] : reference.values) keys.insert(key);
  for (const auto& [key, value] : end.values) keys.insert(key);
  for (const std::string& key : keys) {
    const long s = get(start.values, key), r = get(reference.values, key), k = get(end.values, key);
    if (k == r) continue;
    // A file neither run had before and the never-killed run does not leave is stray only.
    const size_t holding = key.find(kHolding);
    if (holding != std::string::npos) {
      const std::string path = key.substr(0, holding);
      if (start.entries.count(path) == 0 && reference.entries.count(path) == 0) continue;
    }
    const bool undone = (s <= k && k < r) || (r < k && k <= s);
    found[undone ? kLost : kTwice].push_back(
        key + ": " + std::to_string(k) + " where the never-killed run has " + std::to_string(r));
  }
  keys.clear();
  for (const auto& [key, value] : reference.entries) keys.insert(key);
  for (const auto& [key, value] : end.entries) keys.insert(key);
  for (const std::string& key : keys) {
    const long r = get(reference.entries, key), k = get(end.entries, key);
    if (k > r) found[kStray].push_back(key + " left (" + std::to_string(k - r) + ")");
    if (k < r) found[kLost].push_back(key + " missing (" + std::to_string(r - k) + ")");
  }
  found[kDamaged] = end.damaged;
  return found;
}

// One run of a scenario on a copy of the prepared league.
class Trial {
 public:
  explicit Trial(const League& prepared) : league("ARJ", kBbsCount) {
    for (int bbs = 1; bbs <= kBbsCount; ++bbs) {
      league.Tree(bbs).CopyFrom(const_cast<League&>(prepared).Tree(bbs));
    }
  }

  // A run after the command: one that does not end with 0 counts as next run failing.
  void Run(int bbs, const std::vector<std::string>& args, const std::string& input = "",
           const std::vector<std::string>& prefix = {},
           const std::map<std::string, std::string>& env = {}) {
    const RunResult run = league.Tree(bbs).Run(args, input, prefix, env);
    if (run.exitCode != 0) {
      // The end of what it wrote says why.
      std::string said = run.out + run.err;
      said.erase(0, said.size() > 240 ? said.size() - 240 : 0);
      for (char& c : said) c = c == '\n' || c == '\r' ? ' ' : c;
      failing.push_back("BBS " + std::to_string(bbs) + " " + args[0] + " ended with " +
                        std::to_string(run.exitCode) + ": ..." + said);
    }
  }
  void Mail() { league.Mail(); }

  League league;
  std::vector<std::string> failing;
};

struct Scenario {
  const char* name;  // test parameter
  const char* row;   // the table's row
  // Brings the common league to this scenario's start.
  std::function<void(League&)> prepare;
  int bbs;
  std::vector<std::string> command;
  // What goes on while the command runs (the door's users).
  std::function<void(League&)> meanwhile;
  // Carries the command's work on through the league: mail, and the runs that apply it.
  std::function<void(Trial&)> after;
  // The command's answers on standard input, and whether it runs under the frozen clock.
  std::string input = "";
  bool frozenClock = false;
  // What follows a kill before after; running the command again when not given.
  std::function<void(Trial&, const League& prepared)> again = {};
};

// Old users: their last activity lies 200 days back.
const std::vector<std::string> kLongAgo = {"faketime", "-f", "-200d"};

// RESET under a clock that stands still, so that every run founds the same league (one
// creationDate, the same packet names); file times stay the host's. The library is preloaded
// without faketime's wrapper, which leaves a semaphore behind when it is killed (and a later
// wrapper of the same process number then fails).
std::string FakeTimeLibrary() {
  std::error_code failed;
  for (const auto& arch : std::filesystem::directory_iterator("/usr/lib", failed)) {
    const std::filesystem::path library = arch.path() / "faketime" / "libfaketime.so.1";
    if (std::filesystem::exists(library, failed)) return library.string();
  }
  return "";
}
const std::map<std::string, std::string> kFrozenClockEnv = {
    {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
    {"LD_PRELOAD", FakeTimeLibrary()},
    {"FAKETIME", "2026-06-01 12:00:00"},
    {"NO_FAKE_STAT", "1"}};
// The front end's confirmation, the former hub's, the hub question and the league's settings.
const std::string kHubResetAnswers = "yyy10\n20\nyyyyy";

void SendFrom(Trial& t, int bbs) {
  t.Run(bbs, {"OUTBOUND"});
  t.Mail();
  for (int other = 1; other <= kBbsCount; ++other) {
    if (other != bbs) t.Run(other, {"INBOUND"});
    t.Mail();
  }
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all = {
      {"Outbound",
       "OUTBOUND (door voting meanwhile)",
       [](League& l) {
         for (const char* user : {"Eve", "Fay", "Gus"}) {
           l.Door(2, {"vote", user, "1", "Lunch", "Soup"});
           l.Door(2, {"vote", user, "2", "Weekend", "Read"});
           l.Door(2, {"vote", user, "3", "Pets", "Dog"});
           l.Door(2, {"vote", user, "3", "Music", "Jazz"});
         }
       },
       2,
       {"OUTBOUND"},
       [](League& l) {
         for (const char* user : {"Hal", "Ida"}) {
           l.Door(2, {"vote", user, "1", "Lunch", "Pizza"});
           l.Door(2, {"vote", user, "2", "Games", "Go"});
           l.Door(2, {"vote", user, "3", "Pets", "Fish"});
         }
       },
       [](Trial& t) { SendFrom(t, 2); }},
      {"Inbound",
       "INBOUND (applying and relaying a packet)",
       [](League& l) {
         for (const char* user : {"Eve", "Fay", "Gus", "Hal"}) {
           l.Door(2, {"vote", user, "1", "Lunch", "Soup"});
           l.Door(2, {"vote", user, "2", "Weekend", "Read"});
           l.Door(2, {"vote", user, "3", "Pets", "Dog"});
         }
         l.Door(2, {"make", "New on two", "Left", "Right"});
         l.Door(2, {"choice", "2", "Weekend", "Swim"});
         l.Zep(2, {"OUTBOUND"});
         l.Mail();
       },
       1,
       {"INBOUND"},
       {},
       [](Trial& t) {
         t.Mail();
         t.Run(3, {"INBOUND"});
         t.Mail();
       }},
      {"User", "USER", [](League&) {}, 3, {"USER", "Ann"}, {}, [](Trial& t) { SendFrom(t, 3); }},
      {"Purge",
       "PURGE",
       [](League& l) {
         for (const char* user : {"Old", "Older"}) {
           l.Door(3, {"vote", user, "1", "Lunch", "Salad"}, kLongAgo, kFaketimeEnv);
           l.Door(3, {"vote", user, "2", "Games", "Chess"}, kLongAgo, kFaketimeEnv);
           l.Door(3, {"vote", user, "3", "Music", "Rock"}, kLongAgo, kFaketimeEnv);
         }
         l.Round();
       },
       3,
       {"PURGE", "90"},
       {},
       [](Trial& t) { SendFrom(t, 3); }},
      {"Expire", "EXPIRE", [](League&) {}, 2, {"EXPIRE"}, {}, [](Trial&) {}},
      {"Sync",
       "SYNC",
       [](League& l) {
         l.Zep(3, {"RESET"}, "yn");
         l.Zep(1, {"ADD", "3"});
         l.Mail();
       },
       3,
       {"SYNC"},
       {},
       [](Trial&) {}},
      {"Add",
       "ADD",
       [](League& l) { l.Zep(3, {"RESET"}, "yn"); },
       1,
       {"ADD", "3"},
       {},
       [](Trial& t) {
         t.Mail();
         t.Run(3, {"SYNC"});
         t.Mail();
       }},
      {"Reset",
       "RESET (former hub)",
       [](League& l) {
         l.Door(1, {"vote", "Eve", "1", "Lunch", "Soup"});
       },
       1,
       {"RESET"},
       {},
       [](Trial& t) {
         // The global resets clear the members, who take the new league's files with them.
         t.Mail();
         for (int bbs = 2; bbs <= kBbsCount; ++bbs) t.Run(bbs, {"INBOUND"});
         t.Mail();
       },
       kHubResetAnswers,
       true,
       [](Trial& t, const League& prepared) {
         // The next run finishes a RESET that was committed (this one is declined at once);
         // one that was not left the former league whole, and the sysop runs it again.
         t.Run(1, {"RESET"}, "n");
         const std::string marker = "ZEP/HubNode.dat";
         if (t.league.Tree(1).Read(marker) == const_cast<League&>(prepared).Tree(1).Read(marker)) {
           t.Run(1, {"RESET"}, kHubResetAnswers, {}, kFrozenClockEnv);
         }
       }},
  };
  return all;
}

// The league every scenario starts from: booths on every BBS (one of each long expired), users
// of every BBS voting in most of them, every copy alike.
void FoundCommonLeague(League& l) {
  l.HubReset(false);
  l.Door(1, {"make", "Lunch", "Pizza", "Soup", "Salad"});
  l.Door(1, {"make", "Old lunch", "--expire", "10", "--age", "30", "Yes", "No"});
  l.Zep(1, {"OUTBOUND"});  // no routes yet: the members take these booths from ADD's archive
  l.JoinMembers();
  l.Door(2, {"make", "Weekend", "Hike", "Read"});
  l.Door(2, {"make", "Old weekend", "--expire", "5", "--age", "20", "Sat", "Sun"});
  l.Door(2, {"make", "Games", "Chess", "Go"});
  l.Door(3, {"make", "Pets", "Cat", "Dog", "Fish"});
  l.Door(3, {"make", "Old pets", "--expire", "7", "--age", "40", "Cat", "Dog"});
  l.Door(3, {"make", "Music", "Jazz", "Rock"});
  l.Round();
  const std::vector<std::vector<std::string>> votes = {
      {"3", "Ann", "1", "Lunch", "Pizza"},     {"3", "Ann", "1", "Old lunch", "Yes"},
      {"3", "Ann", "2", "Weekend", "Hike"},    {"3", "Ann", "2", "Old weekend", "Sat"},
      {"3", "Ann", "2", "Games", "Go"},        {"3", "Ann", "3", "Pets", "Cat"},
      {"3", "Ann", "3", "Music", "Jazz"},      {"2", "Bob", "1", "Lunch", "Soup"},
      {"2", "Bob", "2", "Old weekend", "Sun"}, {"2", "Bob", "2", "Games", "Chess"},
      {"2", "Bob", "3", "Pets", "Dog"},        {"2", "Bob", "3", "Old pets", "Cat"},
      {"2", "Bob", "3", "Music", "Rock"},      {"1", "Cid", "1", "Lunch", "Salad"},
      {"1", "Cid", "1", "Old lunch", "No"},    {"1", "Cid", "2", "Weekend", "Read"},
      {"1", "Cid", "3", "Pets", "Fish"},       {"1", "Cid", "3", "Music", "Jazz"},
      {"3", "Dee", "2", "Weekend", "Hike"},    {"3", "Dee", "2", "Games", "Go"},
      {"3", "Dee", "3", "Old pets", "Dog"},    {"3", "Dee", "3", "Music", "Rock"},
  };
  for (const auto& v : votes) l.Door(std::stoi(v[0]), {"vote", v[1], v[2], v[3], v[4]});
  l.Round();
  l.ExpectConverged();
}

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The common league brought to the scenario's start in prepared.
void Prepare(const Scenario& scenario, League& prepared) {
  League common("ARJ", kBbsCount);
  FoundCommonLeague(common);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the common league could not be made";
  for (int bbs = 1; bbs <= kBbsCount; ++bbs) prepared.Tree(bbs).CopyFrom(common.Tree(bbs));
  scenario.prepare(prepared);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the scenario's start could not be made";
}

struct Result {
  Snapshot end;
  int changes = 0;
  bool killed = false;
  std::vector<std::string> failing;
};

// The scenario once on a copy of the prepared league, killed before change killAt (never when
// negative), then run again, its work carried on, and the league's end taken.
Result RunScenario(const Scenario& scenario, const League& prepared, const Snapshot& start,
                   int killAt) {
  Trial trial(prepared);
  std::thread door;
  if (scenario.meanwhile) door = std::thread([&] { scenario.meanwhile(trial.league); });
  ChangeTracer tracer(killAt);
  // The sanitizer's leak check traces the process itself, which a traced process cannot do.
  trial.league.Tree(scenario.bbs)
      .Run(scenario.command, scenario.input, {},
           scenario.frozenClock
               ? kFrozenClockEnv
               : std::map<std::string, std::string>{{"ASAN_OPTIONS", "detect_leaks=0"}},
           tracer.tracer());
  if (door.joinable()) door.join();
  if (tracer.killed() && scenario.frozenClock) {
    // The faketime library of a killed process leaves its shared memory behind, named by the
    // process number; a faketime wrapper started later under that number would fail.
    for (const pid_t pid : tracer.processes()) {
      std::error_code ignored;
      for (const char* name : {"/dev/shm/faketime_shm_", "/dev/shm/sem.faketime_sem_"}) {
        std::filesystem::remove(name + std::to_string(pid), ignored);
      }
    }
  }
  Result result;
  result.changes = tracer.changes();
  result.killed = tracer.killed();
  if (result.killed) {
    if (scenario.again) {
      scenario.again(trial, prepared);
    } else {
      trial.Run(scenario.bbs, scenario.command);
    }
  }
  scenario.after(trial);
  result.failing = trial.failing;
  result.end = Snapshotter(trial.league, &start).Take();
  return result;
}

class KillTest : public ::testing::TestWithParam<size_t> {};

// The commands whose killed runs recover: their kill test always runs.
bool Recovers(const Scenario& scenario) {
  const std::string name = scenario.name;
  return name == "Sync" || name == "Add" || name == "User" || name == "Purge" || name == "Expire" ||
         name == "Inbound" || name == "Outbound" || name == "Reset";
}

TEST_P(KillTest, KilledRunsEndLikeRunsNeverKilled) {
  const Scenario& scenario = Scenarios()[GetParam()];
  if (!Recovers(scenario) && std::getenv("ZEP_RECOVERY_TESTS") == nullptr) {
    GTEST_SKIP() << "killed runs do not recover yet; set ZEP_RECOVERY_TESTS to run this";
  }
  const int kills = EnvNumber("ZEP_KILLTEST_KILLS", 15);
  const int seed = EnvNumber("ZEP_KILLTEST_SEED", 1);

  League prepared("ARJ", kBbsCount);
  Prepare(scenario, prepared);
  ASSERT_FALSE(HasFailure());
  const Snapshot start = Snapshotter(prepared, nullptr).Take();
  ASSERT_TRUE(start.damaged.empty()) << start.damaged.front();

  const Result reference = RunScenario(scenario, prepared, start, -1);
  const Result again = RunScenario(scenario, prepared, start, -1);
  ASSERT_GT(reference.changes, 0) << "no file changes seen: does this machine allow ptrace?";
  ASSERT_TRUE(reference.failing.empty()) << reference.failing.front();
  ASSERT_TRUE(reference.end.damaged.empty()) << reference.end.damaged.front();
  // The command's work shows, and two runs never killed compare alike (or the comparison sees
  // noise).
  const Findings work = Compare(start, start, reference.end);
  ASSERT_TRUE(std::any_of(work.begin(), work.end(), [](const auto& c) { return !c.empty(); }))
      << "the command changed nothing";
  const Findings noise = Compare(start, reference.end, again.end);
  for (int c = 0; c < kColumns; ++c) {
    ASSERT_TRUE(noise[c].empty()) << "two runs never killed differ (" << kColumnNames[c]
                                  << "): " << noise[c].front();
  }

  std::mt19937 random(static_cast<unsigned>(seed) * 7919u + static_cast<unsigned>(GetParam()));
  std::array<int, kColumns> counts{};
  std::array<std::map<std::string, int>, kColumns> examples;
  int landed = 0;
  for (int k = 0; k < kills; ++k) {
    const int killAt =
        std::uniform_int_distribution<int>(0, std::max(0, reference.changes - 1))(random);
    const Result killed = RunScenario(scenario, prepared, start, killAt);
    if (!killed.killed) continue;  // the run made fewer changes this time and ended first
    ++landed;
    Findings found = Compare(start, reference.end, killed.end);
    found[kFailing] = killed.failing;
    for (int c = 0; c < kColumns; ++c) {
      if (found[c].empty()) continue;
      ++counts[c];
      // What is the same in every such kill, without the numbers, tells the fault.
      ++examples[c][WithoutCount(found[c].front())];
    }
  }

  // One line of the table, then what each fault looked like most often.
  std::ostringstream row;
  row << "| " << scenario.row << " | " << landed;
  for (int c = 0; c < kColumns; ++c) row << " | " << counts[c];
  row << " |";
  std::cout << "KILLTEST-ROW " << row.str() << "\n";
  for (int c = 0; c < kColumns; ++c) {
    if (examples[c].empty()) continue;
    auto most = std::max_element(examples[c].begin(), examples[c].end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    std::cout << "KILLTEST-NOTE " << scenario.row << ", " << kColumnNames[c] << ": " << most->first
              << " (" << most->second << " of " << counts[c] << ")\n";
  }
  std::cout << std::flush;
  if (landed < kills)
    std::cout << "KILLTEST-NOTE " << scenario.row << ": " << kills - landed
              << " runs ended before their kill\n";
  for (int c = 0; c < kColumns; ++c) {
    EXPECT_EQ(counts[c], 0) << kColumnNames[c] << " after " << counts[c] << " of " << landed
                            << " kills";
  }
}

// The power test. The command runs once on a copy of the prepared league with every change to
// files recorded (platform/power_log.h), and then the door's users vote; from that record the
// disks a power cut could leave are rebuilt (support/power.h), up to ZEP_POWERTEST_STATES of them
// (8) drawn with ZEP_POWERTEST_SEED (1). On each the command is run again as after a kill, the
// users vote again when the cut came before they did, and the league goes on; the table counts
// as the kill test's does. scripts/powertest runs it and prints the table.

// What the door's users do once the command is through: votes in records the command changed,
// so that finishing the command again over them would show.
void DoorAfter(const Scenario& scenario, League& league) {
  const std::string name = scenario.name;
  if (scenario.meanwhile) {
    scenario.meanwhile(league);
  } else if (name == "User") {
    league.Door(3, {"vote", "Zed", "1", "Lunch", "Pizza"});
  } else if (name == "Purge") {
    league.Door(3, {"vote", "Zed", "1", "Lunch", "Salad"});
  } else if (name == "Expire") {
    league.Door(2, {"vote", "Zed", "1", "Lunch", "Pizza"});
  } else if (name == "Inbound") {
    league.Door(1, {"vote", "Zed", "2", "Weekend", "Read"});
  }
}

// Before USER and PURGE, the door's users vote in every booth, so that the journal the command
// appends to ends past most of a 4096-byte page and the append crosses into the next one.
void PowerPrepare(const Scenario& scenario, League& league) {
  const std::string name = scenario.name;
  if (name != "User" && name != "Purge") return;
  const std::vector<std::vector<std::string>> booths = {
      {"1", "Lunch", "Pizza"},  {"1", "Old lunch", "Yes"},   {"2", "Weekend", "Hike"},
      {"2", "Games", "Go"},     {"2", "Old weekend", "Sat"}, {"3", "Pets", "Cat"},
      {"3", "Old pets", "Cat"}, {"3", "Music", "Jazz"}};
  for (const char* user : {"Vic", "Wes", "Xia", "Yul", "Zoe"}) {
    for (const auto& booth : booths) {
      league.Door(scenario.bbs, {"vote", user, booth[0], booth[1], booth[2]});
    }
  }
}

class PowerTest : public ::testing::TestWithParam<size_t> {};

TEST_P(PowerTest, CutRunsEndLikeRunsNeverCut) {
  const Scenario& scenario = Scenarios()[GetParam()];
  const size_t limit = static_cast<size_t>(EnvNumber("ZEP_POWERTEST_STATES", 8));
  const int seed = EnvNumber("ZEP_POWERTEST_SEED", 1);
  const std::map<std::string, std::string> env =
      scenario.frozenClock ? kFrozenClockEnv : std::map<std::string, std::string>{};

  League prepared("ARJ", kBbsCount);
  Prepare(scenario, prepared);
  PowerPrepare(scenario, prepared);
  ASSERT_FALSE(HasFailure());
  const Snapshot start = Snapshotter(prepared, nullptr).Take();

  Trial never(prepared);
  never.Run(scenario.bbs, scenario.command, scenario.input, {}, env);
  DoorAfter(scenario, never.league);
  scenario.after(never);
  ASSERT_TRUE(never.failing.empty()) << never.failing.front();
  const Snapshot reference = Snapshotter(never.league, &start).Take();

  Trial recorded(prepared);
  PowerCuts cuts(recorded.league.Tree(scenario.bbs).root());
  const std::string log = recorded.league.Tree(scenario.bbs).root() + ".power";
  setenv("ZEP_POWER_LOG", log.c_str(), 1);
  recorded.Run(scenario.bbs, scenario.command, scenario.input, {}, env);
  DoorAfter(scenario, recorded.league);
  unsetenv("ZEP_POWER_LOG");
  std::string why;
  const bool loaded = cuts.Load(log, why);
  std::filesystem::remove(log);
  ASSERT_TRUE(loaded) << why;
  ASSERT_TRUE(recorded.failing.empty()) << recorded.failing.front();
  ASSERT_GT(cuts.CommandChanges(), 0u) << "no changes recorded: is this a test build?";
  if (std::getenv("ZEP_POWERTEST_LIST") != nullptr) std::cout << cuts.Listing();

  const std::vector<PowerState> states = cuts.States(limit, static_cast<unsigned>(seed));
  std::array<int, kColumns> counts{};
  std::array<std::map<std::string, std::string>, kColumns> examples;
  for (const PowerState& state : states) {
    Trial trial(prepared);
    state.image.WriteTo(trial.league.Tree(scenario.bbs).root(),
                        recorded.league.Tree(scenario.bbs).root());
    if (const char* keep = std::getenv("ZEP_POWERTEST_KEEP"); keep != nullptr) {
      if (state.description.rfind(std::getenv("ZEP_POWERTEST_PICK"), 0) == 0) {
        std::filesystem::create_directories(keep);
        state.image.WriteTo(keep, recorded.league.Tree(scenario.bbs).root());
      }
    }
    if (scenario.again) {
      scenario.again(trial, prepared);
    } else {
      trial.Run(scenario.bbs, scenario.command);
    }
    if (state.cut <= cuts.CommandChanges()) DoorAfter(scenario, trial.league);
    scenario.after(trial);
    Findings found = Compare(start, reference, Snapshotter(trial.league, &start).Take());
    found[kFailing] = trial.failing;
    for (int c = 0; c < kColumns; ++c) {
      if (found[c].empty()) continue;
      ++counts[c];
      if (std::getenv("ZEP_POWERTEST_LIST") != nullptr) {
        for (const std::string& finding : found[c]) {
          std::cout << state.description << ": " << finding << "\n";
        }
      }
      examples[c].emplace(WithoutCount(found[c].front()), state.description);
    }
  }

  std::ostringstream row;
  row << "| " << scenario.row << " | " << states.size() << " | " << cuts.Flushes();
  for (int c = 0; c < kColumns; ++c) row << " | " << counts[c];
  row << " |";
  std::cout << "POWERTEST-ROW " << row.str() << "\n";
  for (int c = 0; c < kColumns; ++c) {
    for (const auto& [finding, where] : examples[c]) {
      std::cout << "POWERTEST-NOTE " << scenario.row << ", " << kColumnNames[c] << ": " << finding
                << " (" << where << ")\n";
    }
  }
  std::cout << std::flush;
  for (int c = 0; c < kColumns; ++c) {
    EXPECT_EQ(counts[c], 0) << kColumnNames[c] << " after " << counts[c] << " of " << states.size()
                            << " cuts";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, PowerTest, ::testing::Range<size_t>(0, 8),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Scenarios()[info.param].name);
                         });

INSTANTIATE_TEST_SUITE_P(Commands, KillTest, ::testing::Range<size_t>(0, 8),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Scenarios()[info.param].name);
                         });

}  // namespace
}  // namespace zep::testing
