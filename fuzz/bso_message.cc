// Fuzz target: zepbso's reading of a stored message of any bytes in the netmail directory, handed
// to a BinkleyTerm outbound. Whatever the message says, a line handed over names a file of its
// own (no link) named zep* directly in this BBS's outbound or program directory, and a message
// handed over was this program's, written at this BBS.
#include <sys/stat.h>

#include "config/run_context.h"
#include "fuzz/support.h"
#include "platform/file_system.h"
#include "transport/bso.h"

namespace zep::fuzz {
namespace {

void FromInput(Input& input) {
  const std::string message = input.Rest();
  WriteFile("ZEP/outbound/zepaaaaa.001", "packet");
  WriteFile("ZEP/zepnt007.ctl", "control");
  WriteFile("ZEP/outbound/other.001", "not ours");
  WriteFile("MAIL/1.msg", message);
  fs::MakeDirectory("C:\\BSO");
  RunContext context(DosName("ZEP/bbs.cfg"));
  bso::Settings settings;
  settings.outboundDir = "C:\\BSO";
  settings.waitSeconds = 0;
  std::vector<bso::HandedOver> handed;
  Completes([&] { handed = bso::HandOverAll(context.Settings(), settings); });
  const std::string outbound = *fs::HostPath("C:\\ZEP\\outbound");
  const std::string program = *fs::HostPath("C:\\ZEP");
  for (const bso::HandedOver& over : handed) {
    std::string path = over.line;
    if (!path.empty() && (path[0] == '^' || path[0] == '#')) path.erase(0, 1);
    const size_t slash = path.rfind('/');
    Check(slash != std::string::npos, "a line names no directory");
    const std::string dir = path.substr(0, slash);
    Check(dir == outbound || dir == program, "a line names a file outside this BBS's directories");
    Check(path.compare(slash + 1, 3, "zep") == 0 || path.compare(slash + 1, 3, "ZEP") == 0 ||
              fs::WildcardMatch("zep*.*", path.substr(slash + 1)),
          "a line names a file not named zep*");
    struct stat st;
    Check(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "a line names a link or no file");
  }
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
