#include "frontend/entry.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "config/program.h"
#include "formats/value_lines.h"
#include "league/add_node.h"
#include "league/clear_old_files.h"
#include "league/compile_nodelist.h"
#include "league/inbound.h"
#include "league/outbound.h"
#include "league/reset_league.h"
#include "league/sync_network_files.h"
#include "maintenance/delete_user.h"
#include "maintenance/expire_booths.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/lock.h"
#include "unit/unit.h"

namespace zep {
namespace {

using console::SetColor;
using console::Write;

// What a command takes after its word.
enum class Arguments {
  kNone,
  kDays,       // a day count: 90 when there is none or it is below 1
  kBbsNumber,  // a BBS number: without one the usage list is shown and nothing runs
  kUserName,   // the user's name as the BBS passed it, in one word or more
};

// What the steps of one command share.
struct CommandRun {
  RunContext& context;
  const std::vector<std::string>& arguments;
  // Whether "network.ctl" opens, once a step has asked (FULL and INBOUND); until then taken as
  // so.
  bool inLeague = true;
};

// One routine of a command's sequence. False ends the command there with exit code 0, without
// the closing colour and " \b".
using Step = bool (*)(CommandRun&);

int16_t DayCount(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return 90;
  int16_t days = static_cast<int16_t>(IntegerValue(arguments[1]));
  return days < 1 ? 90 : days;
}

// Whether this BBS belongs to a league yet ("network.ctl" opens); prints the notice when not.
bool NetworkFilePresent(RunContext& context) {
  if (context.HasNetwork()) return true;
  SetColor(console::kYellow);
  Write("\r\nZEPMaint was unable to find required network files from your HUB.");
  Write("\r\n\nNOTE: If you are just joining a league, and ZEP hasn't received the first");
  Write("\r\nset of packets from your HUB, this is normal.");
  SetColor(console::kGreen);
  Write("\r\n\nZEPMaint is attempting to find network files..\r\n");
  return false;
}

bool ProbeNetworkFile(CommandRun& run) {
  run.inLeague = NetworkFilePresent(run.context);
  return true;
}

// INBOUND, and what a global reset it stopped at asks for; once per run, as no command runs
// this step twice.
bool ApplyInbound(CommandRun& run) {
  if (run.inLeague && Inbound(run.context, OnGlobalReset::kStop).globalReset) {
    ClearForGlobalReset(run.context);
  }
  return true;
}

bool MakeOutbound(CommandRun& run) {
  if (run.inLeague) Outbound(run.context);
  return true;
}

bool Synchronise(CommandRun& run) {
  SyncNetworkFiles(run.context);
  return true;
}

bool Compile(CommandRun& run) {
  CompileNodelist(run.context);
  return true;
}

bool Expire(CommandRun& run) {
  ExpireBooths(run.context);
  return true;
}

bool Purge(CommandRun& run) {
  PurgeInactiveUsers(run.context, DayCount(run.arguments));
  return true;
}

bool DeleteNamedUser(CommandRun& run) {
  UserCommand(run.context,
              std::vector<std::string>(run.arguments.begin() + 1, run.arguments.end()));
  return true;
}

bool AddBbs(CommandRun& run) {
  AddNode(run.context, static_cast<int16_t>(IntegerValue(run.arguments[1])));
  return true;
}

// A member that did not get everything is told of in the error already shown.
bool SayAdded(CommandRun& run) {
  if (run.context.Failed()) return true;
  SetColor(console::kGreen);
  Write("\r\nADD is Complete.\r\n");
  return true;
}

// The RESET warning; true when the sysop confirmed with y.
bool ConfirmReset(CommandRun&) {
  SetColor(console::kLightRed);
  Write(Format("\r\nResetting %s will destroy all booths.", programName));
  Write("\r\n");
  Write("\r\n");
  Write("\r\n\nThis will destroy all booths. Continue with RESET? [y/N] ");
  int key = std::tolower(console::ReadKey());
  if (key == 'y') return true;
  SetColor(console::kGreen);
  Write("\r\n\nRESET aborted.\n");
  return false;
}

bool ResetAskingHub(CommandRun& run) {
  ResetLeague(run.context, true);
  return true;
}

bool ResetAsHub(CommandRun& run) {
  ResetLeague(run.context, false);
  return true;
}

// One command: the first letter of its word (upper case), its name in the run log, its lines of
// the usage list and of --help, the line that says it was chosen, what it takes and its steps,
// run in order.
struct Command {
  char key;
  const char* name;
  const char* usage;
  const char* help;
  const char* selected;
  Arguments arguments;
  std::array<Step, 5> steps;
};

// Every command, in the order of the usage list. '!' (alone or at the start of a word) is the
// unlisted immediate reset: RESET without the warning, taking this BBS to be the hub without
// asking; it is in neither list and shows no selected line.
constexpr Command kCommands[] = {
    {'R',
     "RESET",
     "    RESET                 - Resets entire netword (HUB only).\r\n",
     "  RESET              create a league as hub, or leave one\n",
     "\r\nRESET command selected:\r\n",
     Arguments::kNone,
     {ConfirmReset, ResetAskingHub}},
    {'S',
     "SYNC",
     "    SYNC                  - Syncs your BBS with the network.\r\n",
     "  SYNC               install the league files the hub has sent\n",
     "\r\nSYNC command selected:\r\n",
     Arguments::kNone,
     {Synchronise, Compile}},
    {'F',
     "FULL",
     "    FULL                  - Executes INBOUND and OUTBOUND.\r\n",
     "  FULL               INBOUND, then OUTBOUND\n",
     "\r\nFULL command selected:\r\n",
     Arguments::kNone,
     {ProbeNetworkFile, ApplyInbound, MakeOutbound, Synchronise, Compile}},
    {'M',
     "MAINT",
     "    MAINT [90]            - Executes PURGE and EXPIRE.\r\n",
     "  MAINT [DAYS]       COMPILE, EXPIRE, then PURGE (90 days)\n",
     "\r\nMAINT command selected:\r\n",
     Arguments::kDays,
     {Compile, Expire, Purge}},
    {'I',
     "INBOUND",
     "    INBOUND               - Proccess inbound packets.\r\n",
     "  INBOUND            apply and pass on received packets\n",
     "\r\nINBOUND command selected:\r\n",
     Arguments::kNone,
     {ProbeNetworkFile, ApplyInbound, Synchronise, Compile}},
    {'O',
     "OUTBOUND",
     "    OUTBOUND              - Create outbound packets.\r\n",
     "  OUTBOUND           turn the local change journal into packets\n",
     "\r\nOUTBOUND command selected:\r\n",
     Arguments::kNone,
     {MakeOutbound}},
    {'C',
     "COMPILE",
     "    COMPILE               - Compile any new Nodelist.\r\n",
     "  COMPILE            build the node directory from the newest nodelist\n",
     "\r\nCOMPILE command selected:\r\n",
     Arguments::kNone,
     {Compile}},
    {'P',
     "PURGE",
     "    PURGE [90]            - Users inactive for [] days are deleted.\r\n",
     "  PURGE [DAYS]       delete users inactive for that many days (90)\n",
     "\r\nPURGE command selected:\r\n",
     Arguments::kDays,
     {Purge}},
    {'E',
     "EXPIRE",
     "    EXPIRE                - Remove all booths that have expired.\r\n",
     "  EXPIRE             remove booths whose time is up\n",
     "\r\nEXPIRE command selected:\r\n",
     Arguments::kNone,
     {Expire}},
    {'U',
     "USER",
     "    USER <Name of User>   - User <> is deleted.\r\n",
     "  USER NAME          delete one user, taking back the user's votes\n",
     "\r\nUSER command selected:\r\n",
     Arguments::kUserName,
     {DeleteNamedUser}},
    {'A',
     "ADD",
     "    ADD <BBS Number>      - Adds booths from league to a new node (HUB only).\r\n",
     "  ADD NUMBER         hub only: send every booth to a new member\n",
     "\r\nADD NODE command selected:\r\n",
     Arguments::kBbsNumber,
     {ApplyInbound, Synchronise, Compile, AddBbs, SayAdded}},
    {'!', "!", nullptr, nullptr, nullptr, Arguments::kNone, {ResetAsHub}},
};

const Command* FindCommand(char key) {
  for (const Command& command : kCommands) {
    if (command.key == key) return &command;
  }
  return nullptr;
}

void PrintUsage() {
  Write(Format("\r\nUsage:  %s.exe <command> [parameters]\r\n\n", programName));
  Write("List of commands:\r\n");
  for (const Command& command : kCommands) {
    if (command.usage != nullptr) Write(command.usage);
  }
}

// --help and --version, anywhere: neither needs bbs.cfg.
bool AnsweredOption(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  if (arguments[0] == "--version") {
    Write(Format("zepmaint %s\n", buildVersion));
    return true;
  }
  if (arguments[0] != "--help" && arguments[0] != "-h") return false;
  std::string help =
      "usage: zepmaint COMMAND [PARAMETERS]\n"
      "       zepmaint --help | --version\n"
      "\n"
      "The maintenance and network program of a ZEP voting-booth league. Run it in the program\n"
      "directory, where bbs.cfg is; only the first letter of the command counts, in any case.\n"
      "\n";
  for (const Command& command : kCommands) {
    if (command.help != nullptr) help += command.help;
  }
  help +=
      "\n"
      "Environment: ZEPMAINT_DRIVE_X maps DOS drive X to a host directory (drive C is / without\n"
      "it); ZEPMAINT_LOCK_TIMEOUT is the seconds to wait for another run (600); ZEPMAINT_LOG\n"
      "names the run log (zepmaint.log in the program directory; - for standard error);\n"
      "NO_COLOR turns colours off. See zepmaint(1).\n";
  Write(help);
  return true;
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments) {
  RunLog log;
  return RunCommand(arguments, log);
}

int RunCommand(const std::vector<std::string>& arguments, RunLog& log) {
  if (AnsweredOption(arguments)) return 0;
  const char key =
      arguments.empty() || arguments[0].empty()
          ? '\0'
          : static_cast<char>(std::toupper(static_cast<unsigned char>(arguments[0][0])));
  const Command* command = FindCommand(key);
  // A run that only showed the usage is logged as "-".
  log.SetCommand(command == nullptr ? "-" : command->name);
  SetColor(console::kLightGrey);
  RunContext context;
  context.CountInto(log.counts());
  context.Settings();
  log.SetProgramDirectory(context.paths().program);
  console::ClearScreen();
  SetColor(console::kCyan);
  Write(Format("%s %s %s\r\n\r\n", programName, programVersion, programDate));
  Write("Inter-BBS voting booth league maintenance and network processing.\r\n");
  if (arguments.empty()) {
    PrintUsage();
    return 0;
  }
  SetColor(console::kWhite);
  if (command == nullptr) {
    PrintUsage();
    return 0;
  }
  if (command->selected != nullptr) Write(command->selected);

  // One run at a time; a change a killed run committed is finished before anything else.
  const Paths& paths = context.paths();
  const FileLock runLock = TakeRunLock(paths.program);
  FinishUnits(paths.program, {paths.program, paths.data, paths.outbound, paths.netmail});
  SetColor(console::kWhite);

  if (command->arguments == Arguments::kBbsNumber && arguments.size() < 2) {
    PrintUsage();
    return 0;
  }
  CommandRun run{context, arguments};
  for (const Step step : command->steps) {
    if (step != nullptr && !step(run)) return 0;
  }
  SetColor(console::kLightGrey);
  Write(" \b");
  return context.Failed() ? 10 : 0;
}

}  // namespace zep
