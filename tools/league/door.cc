// zepdoor: what the voting door does to the shared files, for the example league and the
// league scenarios. It runs in a BBS's program directory (with the same drive mapping as
// zepmaint) and changes the booth databases, the user file and the update journal the way the
// door's users would:
//
//   zepdoor make BOOTH [--expire DAYS] [--age DAYS] CHOICE...   a booth of this BBS
//   zepdoor choice OWNER BOOTH CHOICE                            a choice added to a booth
//   zepdoor vote USER OWNER BOOTH CHOICE                         one vote of a user
//   zepdoor remove OWNER BOOTH                                   a booth of this BBS removed
//   zepdoor list                                                 every booth this BBS holds
//                                                                (owner, booth, choice, votes;
//                                                                tab-separated, a line a choice)
//   zepdoor batch                                                the commands above (but list)
//                                                                from standard input, one a line,
//                                                                its words tab-separated; "ok" or
//                                                                "fail" a line on standard output
//
// OWNER is the BBS number whose booth database holds the booth. Every change is made under the
// door lock (zepdoor.lck in the program directory), as a real door must take it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "formats/league_files.h"
#include "formats/value_lines.h"
#include "league/door_store.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/lock.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"
#include "unit/unit.h"

namespace zep {
namespace {

[[noreturn]] void Fail(const std::string& message) {
  Die(1, {"zepdoor: " + message + "\n"});
}

// The door runs in the program directory and names the league files the short way.
struct League {
  RunContext context;
  NetworkStruct network;
  int16_t thisNodeId = 0;
  League() {
    network = context.Network();
    thisNodeId = context.ThisNodeId();
  }
  int16_t maxBbs() const { return network.maxBbs; }
  int16_t maxBooths() const { return network.maxBoothsPerBbs; }
};

int16_t Owner(const League& league, const std::string& text) {
  int owner = IntegerValue(text);
  if (owner < 1 || owner > league.maxBbs()) Fail("no BBS number " + text + " in this league");
  return static_cast<int16_t>(owner);
}

// Opens the owner's booth database with the booth of that name as the current record.
void FindBooth(const League& league, Database& database, int16_t owner, const std::string& name) {
  database.Open(files::kDataDir, DatabaseName(owner), league.maxBbs(), league.maxBooths());
  if (database.FindBooth(name)) return;
  Fail("BBS " + std::to_string(owner) + " has no booth '" + name + "'");
}

void Journal(uint8_t code, int16_t owner, const std::function<void(Update&)>& fill) {
  Update update;
  update.op.opCode = code;
  update.op.bbsNumber = owner;
  fill(update);
  if (!update.WriteUpdateRecord()) Fail("the journal could not be written");
}

void AddChoiceTo(Database& database, int16_t owner, const std::string& choice) {
  for (std::string& slot : database.booth.choices) {
    if (!slot.empty()) continue;
    slot = choice;
    database.WriteRecord();
    Journal(OP_ADD_CHOICE, owner, [&](Update& u) {
      u.addChoice.boothName = database.booth.boothName;
      u.addChoice.choiceText = choice;
    });
    return;
  }
  Fail("booth '" + database.booth.boothName + "' has no free choice");
}

int Make(const std::vector<std::string>& args) {
  if (args.empty()) Fail("make needs a booth name");
  League league;
  BoothRecord booth;
  booth.boothName = args[0];
  booth.boothText = "made by the door";
  booth.description = "A booth of BBS " + std::to_string(league.thisNodeId) + ".";
  int32_t age = 0;
  std::vector<std::string> choices;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--expire" && i + 1 < args.size()) {
      booth.boothFlags |= BoothRecord::kExpiresFlag;
      booth.expireDays = static_cast<int16_t>(IntegerValue(args[++i]));
    } else if (args[i] == "--age" && i + 1 < args.size()) {
      age = IntegerValue(args[++i]) * 86400 + 3600;
    } else {
      choices.push_back(args[i]);
    }
  }
  booth.madeTime = clock::NowSeconds() - age;
  const int16_t owner = league.thisNodeId;
  Database database;
  database.Open(files::kDataDir, DatabaseName(owner), league.maxBbs(), league.maxBooths());
  if (database.recordCount >= league.maxBooths()) Fail("this BBS holds its most booths");
  database.AppendRecord(booth);
  Journal(OP_ADD_BOOTH, owner, [&](Update& u) { u.make = MakePayloadOf(booth); });
  for (const std::string& choice : choices) AddChoiceTo(database, owner, choice);
  return 0;
}

int Choice(const std::vector<std::string>& args) {
  if (args.size() != 3) Fail("choice needs OWNER BOOTH CHOICE");
  League league;
  const int16_t owner = Owner(league, args[0]);
  Database database;
  FindBooth(league, database, owner, args[1]);
  AddChoiceTo(database, owner, args[2]);
  return 0;
}

int Vote(const std::vector<std::string>& args) {
  if (args.size() != 4) Fail("vote needs USER OWNER BOOTH CHOICE");
  League league;
  const int16_t owner = Owner(league, args[1]);
  Database database;
  FindBooth(league, database, owner, args[2]);
  int choice = -1;
  for (int i = 0; i < static_cast<int>(BoothRecord::kChoiceCount); ++i) {
    if (!database.booth.choices[i].empty() && database.booth.choices[i] == args[3]) {
      choice = i;
      break;
    }
  }
  if (choice < 0) Fail("booth '" + args[2] + "' has no choice '" + args[3] + "'");
  User user;
  user.Open(args[0], league.maxBbs(), league.maxBooths());
  const int slot = database.currentRecord - 1;
  if (user.Slot(owner, slot) != 0) Fail(args[0] + " has voted in '" + args[2] + "' already");
  user.SetSlot(owner, slot, static_cast<uint8_t>(choice + 1));
  user.WriteRecord();
  int8_t& count = database.booth.voteCounts[choice];
  if (count < 127) ++count;
  database.WriteRecord();
  Journal(OP_ADD_VOTE, owner, [&](Update& u) {
    u.vote.boothName = database.booth.boothName;
    u.vote.choiceText = database.booth.choices[choice];
    u.vote.voteCount = 1;
  });
  return 0;
}

int Remove(const std::vector<std::string>& args) {
  if (args.size() != 2) Fail("remove needs OWNER BOOTH");
  League league;
  const int16_t owner = Owner(league, args[0]);
  Database database;
  FindBooth(league, database, owner, args[1]);
  const int16_t removed = database.currentRecord;
  User users;
  users.OpenForWalk(league.maxBbs(), league.maxBooths());
  users.ShiftSlotsForRemovedBooth(owner, removed, database.recordCount);
  const std::string name = database.booth.boothName;
  database.DeleteRecord();
  Journal(OP_REMOVE_BOOTH, owner, [&](Update& u) { u.vote.boothName = name; });
  return 0;
}

int List() {
  League league;
  Database database;
  for (int16_t b = 1; b <= league.maxBbs(); ++b) {
    if (!fs::IsFile(files::InData(files::BoothDatabase(b)))) continue;
    database.Open(files::kDataDir, DatabaseName(b), league.maxBbs(), league.maxBooths());
    for (int16_t r = 1; r <= database.recordCount; ++r) {
      database.ReadRecord(r);
      const BoothRecord& booth = database.booth;
      for (size_t i = 0; i < booth.choices.size(); ++i) {
        if (booth.choices[i].empty()) continue;
        console::Write(Format("%d\t%s\t%s\t%d\n", b, booth.boothName.c_str(),
                              booth.choices[i].c_str(), booth.voteCounts[i]));
      }
    }
  }
  return 0;
}

int Run(const std::vector<std::string>& args);

// Many changes in one start, as a league simulation makes them: each runs as its own command.
int Batch() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
      const size_t tab = line.find('\t', at);
      words.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    bool ok = false;
    if (words[0] != "list" && words[0] != "batch") {
      try {
        ok = Run(words) == 0;
      } catch (const Fatal& fatal) {
        ReportFatal(fatal);
      }
    }
    console::Write(ok ? "ok\n" : "fail\n");
    console::Flush();
  }
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) Fail("usage: zepdoor make|choice|vote|remove|list|batch ...");
  if (args[0] == "batch") return Batch();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return List();
  // Each change holds the door lock from its first read of the booth databases and the user file
  // to its last write, so that ZEPMaint never rewrites them over it.
  const FileLock doorLock = TakeDoorLock("");
  if (args[0] == "make") return Make(rest);
  if (args[0] == "choice") return Choice(rest);
  if (args[0] == "vote") return Vote(rest);
  if (args[0] == "remove") return Remove(rest);
  Fail("unknown command " + args[0]);
}

}  // namespace
}  // namespace zep

int main(int argc, char** argv) {
  int code;
  try {
    code = zep::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const zep::Fatal& fatal) {
    code = zep::ReportFatal(fatal);
  }
  zep::console::Flush();
  return code;
}
