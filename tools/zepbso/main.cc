// zepbso: hands the file attaches ZEPMaint wrote into the netmail directory to a
// BinkleyTerm-style outbound, for mailers such as binkd that send only what flow files list.
// Run in the program directory; bbs.cfg gives the netmail directory and this BBS's address.
//
//   zepbso OUTBOUND ZONE [--wait SECONDS]
//
// OUTBOUND is the outbound directory of binkd's domain line as a DOS path (C:\BINKD\OUTBOUND),
// ZONE the zone given there; other zones go to OUTBOUND.zzz (zzz the zone in hexadecimal).
// A busy flag held by another process is waited for SECONDS (30) before its messages are left
// for the next run.
#include <new>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "transport/bso.h"

namespace zep {
namespace {

const char kUsage[] =
    "\r\nUsage:  zepbso <outbound directory> <zone> [--wait <seconds>]\r\n"
    "  Run in the program directory after OUTBOUND, INBOUND, RESET and ADD. The outbound\r\n"
    "  directory and zone are those of binkd's domain line, the directory as a DOS path.\r\n";

// Digits only, within 1..limit; 0 otherwise.
int Number(const std::string& text, int limit) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5)
    return 0;
  const int value = IntegerValue(text);
  return value <= limit ? value : 0;
}

int Run(const std::vector<std::string>& arguments) {
  bso::Settings settings;
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--wait" && i + 1 < arguments.size()) {
      settings.waitSeconds = Number(arguments[++i], 3600);
      if (settings.waitSeconds == 0 && arguments[i] != "0") Die(1, {kUsage});
    } else {
      positional.push_back(arguments[i]);
    }
  }
  if (positional.size() != 2) Die(1, {kUsage});
  settings.outboundDir = positional[0];
  settings.domainZone = static_cast<uint16_t>(Number(positional[1], 65535));
  if (settings.domainZone == 0) Die(1, {kUsage});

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
  zep::console::Flush();
  return code;
}
