// zepbso: hands the file attaches ZEPMaint wrote into the netmail directory to a
// BinkleyTerm-style outbound, for mailers such as binkd that send only what flow files list.
// Run in the program directory; bbs.cfg gives the netmail directory and this BBS's address.
//
//   zepbso OUTBOUND ZONE [--wait SECONDS]
//   zepbso --help | --version
//
// OUTBOUND is the outbound directory of binkd's domain line, as binkd names it (a host path,
// /srv/bbs/BINKD/OUTBOUND) or as a DOS path on a mapped drive (C:\BINKD\OUTBOUND); ZONE is the
// zone given there; other zones go to OUTBOUND.zzz (zzz the zone in hexadecimal). A busy flag
// held by another process is waited for SECONDS (30) before its messages are left for the next
// run.
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/program.h"
#include "config/run_context.h"
#include "formats/value_lines.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "transport/bso.h"

namespace zep {
namespace {

const char kUsage[] =
    "usage: zepbso OUTBOUND ZONE [--wait SECONDS]\n"
    "       zepbso --help | --version\n";

const char kHelp[] =
    "\n"
    "Hands the file attaches ZEPMaint wrote to the netmail directory over to a BinkleyTerm-style\n"
    "outbound (flow files and busy flags) for binkd. Run it in the program directory, where\n"
    "bbs.cfg is, after OUTBOUND, INBOUND (FULL), RESET and ADD.\n"
    "\n"
    "  OUTBOUND         the outbound directory of binkd's domain line: its host path\n"
    "                   (/srv/bbs/BINKD/OUTBOUND) or a DOS path on a mapped drive\n"
    "                   (C:\\BINKD\\OUTBOUND with ZEPMAINT_DRIVE_C=/srv/bbs)\n"
    "  ZONE             the zone of that domain line; other zones go to OUTBOUND.zzz\n"
    "  --wait SECONDS   how long to wait for a busy flag another process holds (30)\n"
    "\n"
    "Exit codes: 0 handed over; 1 a wrong command line, a missing outbound or a busy flag still\n"
    "held; 10 bbs.cfg or a file that could not be read or written. See zepbso(1).\n";

// A wrong command line: the reason and the usage on standard error.
[[noreturn]] void WrongUsage(const std::string& why) {
  Die(1, {"zepbso: " + why + "\n", kUsage, "Try zepbso --help.\n"});
}

// Digits only, within 1..limit; 0 otherwise.
int Number(const std::string& text, int limit) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5)
    return 0;
  const int value = IntegerValue(text);
  return value <= limit ? value : 0;
}

int Run(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    console::Write(std::string(kUsage) + kHelp);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    console::Write(Format("zepbso %s\n", buildVersion));
    return 0;
  }
  bso::Settings settings;
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--wait") {
      if (i + 1 == arguments.size()) WrongUsage("--wait needs a number of seconds");
      settings.waitSeconds = Number(arguments[++i], 3600);
      if (settings.waitSeconds == 0 && arguments[i] != "0") {
        WrongUsage("--wait takes 0 to 3600 seconds, not '" + arguments[i] + "'");
      }
    } else if (arguments[i].starts_with("--")) {
      WrongUsage("unknown option " + arguments[i]);
    } else {
      positional.push_back(arguments[i]);
    }
  }
  if (positional.size() != 2) WrongUsage("the outbound directory and the zone, nothing else");
  settings.outboundDir = positional[0];
  settings.domainZone = static_cast<uint16_t>(Number(positional[1], 65535));
  if (settings.domainZone == 0) WrongUsage("the zone is 1 to 65535, not '" + positional[1] + "'");
  if (settings.outboundDir.starts_with("/")) {
    // binkd's own name for it: a host path, put on a drive.
    const std::optional<std::string> dos = fs::DosPathOfHostDirectory(settings.outboundDir);
    if (!dos) bso::OutboundMissing(settings.outboundDir);
    settings.outboundDir = *dos;
  }

  RunContext context;
  for (const bso::HandedOver& handed : bso::HandOverAll(context.Settings(), settings)) {
    console::Write(handed.message + " -> " +
                   fs::HostPath(handed.flowFile).value_or(handed.flowFile) + ": " + handed.line +
                   "\r\n");
  }
  return 0;
}

}  // namespace
}  // namespace zep

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code;
  try {
    code = zep::Run(arguments);
  } catch (const zep::Fatal& fatal) {
    code = zep::ReportFatal(fatal);
  } catch (const std::bad_alloc&) {
    code = zep::ReportFatal(
        zep::Fatal{100, {"\r\nERROR: Out of memory.\r\n"}, zep::Stream::kErr, false, false});
  }
  zep::console::End();
  return code;
}
