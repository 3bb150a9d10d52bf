#include "frontend/entry.h"

#include <cctype>
#include <cstdint>

#include "config/program.h"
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

void PrintUsage() {
  Write(Format("\r\nUsage:  %s.exe <command> [parameters]\r\n\n", programName));
  Write("List of commands:\r\n");
  Write("    RESET                 - Resets entire netword (HUB only).\r\n");
  Write("    SYNC                  - Syncs your BBS with the network.\r\n");
  Write("    FULL                  - Executes INBOUND and OUTBOUND.\r\n");
  Write("    MAINT [90]            - Executes PURGE and EXPIRE.\r\n");
  Write("    INBOUND               - Proccess inbound packets.\r\n");
  Write("    OUTBOUND              - Create outbound packets.\r\n");
  Write("    COMPILE               - Compile any new Nodelist.\r\n");
  Write("    PURGE [90]            - Users inactive for [] days are deleted.\r\n");
  Write("    EXPIRE                - Remove all booths that have expired.\r\n");
  Write("    USER <Name of User>   - User <> is deleted.\r\n");
  Write("    ADD <BBS Number>      - Adds booths from league to a new node (HUB only).\r\n");
}

// Each command by its first letter: its name in the run log and the line that says it was
// chosen ('!', a RESET that asks nothing, has none).
struct CommandNames {
  char key;
  const char* logged;
  const char* selected;
};
constexpr CommandNames kCommands[] = {
    {'A', "ADD", "\r\nADD NODE command selected:\r\n"},
    {'C', "COMPILE", "\r\nCOMPILE command selected:\r\n"},
    {'E', "EXPIRE", "\r\nEXPIRE command selected:\r\n"},
    {'F', "FULL", "\r\nFULL command selected:\r\n"},
    {'I', "INBOUND", "\r\nINBOUND command selected:\r\n"},
    {'M', "MAINT", "\r\nMAINT command selected:\r\n"},
    {'O', "OUTBOUND", "\r\nOUTBOUND command selected:\r\n"},
    {'P', "PURGE", "\r\nPURGE command selected:\r\n"},
    {'R', "RESET", "\r\nRESET command selected:\r\n"},
    {'S', "SYNC", "\r\nSYNC command selected:\r\n"},
    {'U', "USER", "\r\nUSER command selected:\r\n"},
    {'!', "!", nullptr},
};

const CommandNames* FindCommand(char key) {
  for (const CommandNames& command : kCommands) {
    if (command.key == key) return &command;
  }
  return nullptr;
}

const char* SelectedLine(char key) {
  const CommandNames* command = FindCommand(key);
  return command == nullptr ? nullptr : command->selected;
}

// The command's name in the run log: "-" for a run that only showed the usage.
const char* LoggedName(char key) {
  const CommandNames* command = FindCommand(key);
  return command == nullptr ? "-" : command->logged;
}

// INBOUND, and what a global reset it stopped at asks for; once per run, as no command runs
// INBOUND twice.
void ApplyInbound(RunContext& context) {
  if (Inbound(context, OnGlobalReset::kStop).globalReset) ClearForGlobalReset(context);
}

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

// The RESET warning; true when the sysop confirmed with y.
bool ConfirmReset() {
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

// --help and --version, anywhere: neither needs bbs.cfg.
bool AnsweredOption(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  if (arguments[0] == "--version") {
    Write(Format("zepmaint %s\n", buildVersion));
    return true;
  }
  if (arguments[0] != "--help" && arguments[0] != "-h") return false;
  Write(
      "usage: zepmaint COMMAND [PARAMETERS]\n"
      "       zepmaint --help | --version\n"
      "\n"
      "The maintenance and network program of a ZEP voting-booth league. Run it in the program\n"
      "directory, where bbs.cfg is; only the first letter of the command counts, in any case.\n"
      "\n"
      "  RESET              create a league as hub, or leave one\n"
      "  SYNC               install the league files the hub has sent\n"
      "  FULL               INBOUND, then OUTBOUND\n"
      "  MAINT [DAYS]       COMPILE, EXPIRE, then PURGE (90 days)\n"
      "  INBOUND            apply and pass on received packets\n"
      "  OUTBOUND           turn the local change journal into packets\n"
      "  COMPILE            build the node directory from the newest nodelist\n"
      "  PURGE [DAYS]       delete users inactive for that many days (90)\n"
      "  EXPIRE             remove booths whose time is up\n"
      "  USER NAME          delete one user, taking back the user's votes\n"
      "  ADD NUMBER         hub only: send every booth to a new member\n"
      "\n"
      "Environment: ZEPMAINT_DRIVE_X maps DOS drive X to a host directory (drive C is / without\n"
      "it); ZEPMAINT_LOCK_TIMEOUT is the seconds to wait for another run (600); ZEPMAINT_LOG\n"
      "names the run log (zepmaint.log in the program directory; - for standard error);\n"
      "NO_COLOR turns colours off. See zepmaint(1).\n");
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
  log.SetCommand(LoggedName(key));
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
  const char* selected = SelectedLine(key);
  if (selected == nullptr && key != '!') {
    PrintUsage();
    return 0;
  }
  if (selected != nullptr) Write(selected);

  // One run at a time; a change a killed run committed is finished before anything else.
  const Paths& paths = context.paths();
  const FileLock runLock = TakeRunLock(paths.program);
  FinishUnits(paths.program, {paths.program, paths.data, paths.outbound, paths.netmail});
  SetColor(console::kWhite);

  switch (key) {
    case 'A': {
      if (arguments.size() < 2) {
        PrintUsage();
        return 0;
      }
      ApplyInbound(context);
      SyncNetworkFiles(context);
      CompileNodelist(context);
      AddNode(context, static_cast<int16_t>(IntegerValue(arguments[1])));
      // A member that did not get everything is told of in the error already shown.
      if (context.Failed()) break;
      SetColor(console::kGreen);
      Write("\r\nADD is Complete.\r\n");
      break;
    }
    case 'C':
      CompileNodelist(context);
      break;
    case 'E':
      ExpireBooths(context);
      break;
    case 'F':
      if (NetworkFilePresent(context)) {
        ApplyInbound(context);
        Outbound(context);
      }
      SyncNetworkFiles(context);
      CompileNodelist(context);
      break;
    case 'I':
      if (NetworkFilePresent(context)) ApplyInbound(context);
      SyncNetworkFiles(context);
      CompileNodelist(context);
      break;
    case 'M':
      CompileNodelist(context);
      ExpireBooths(context);
      PurgeInactiveUsers(context, DayCount(arguments));
      break;
    case 'O':
      Outbound(context);
      break;
    case 'P':
      PurgeInactiveUsers(context, DayCount(arguments));
      break;
    case 'R':
      if (!ConfirmReset()) return 0;
      ResetLeague(context, true);
      break;
    case 'S':
      SyncNetworkFiles(context);
      CompileNodelist(context);
      break;
    case 'U':
      UserCommand(context, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
      break;
    case '!':
      ResetLeague(context, false);
      break;
  }
  SetColor(console::kLightGrey);
  Write(" \b");
  return context.Failed() ? 10 : 0;
}

}  // namespace zep
