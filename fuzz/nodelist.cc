// Fuzz target: COMPILE on any nodelist source, in a league whose size the first byte sets. The
// node directory it writes holds whole records, at least one per BBS of the league, beside a kept
// copy of the source; a failed compile leaves no directory behind (there was none before).
#include "config/run_context.h"
#include "formats/control_records.h"
#include "formats/node_directory.h"
#include "fuzz/support.h"
#include "league/compile_nodelist.h"

namespace zep::fuzz {
namespace {

void Run(int16_t maxBbs, const std::string& source) {
  NetworkStruct network;
  network.maxBbs = maxBbs;
  network.maxBoothsPerBbs = 1;
  const NetworkStruct::Bytes control = network.Encode();
  WriteFile("ZEP/network.ctl", std::string(control.begin(), control.end()));
  WriteFile("ZEP/zepnlist.001", source);
  RunContext context(DosName("ZEP/bbs.cfg"));
  const bool compiled = Completes([&] { CompileNodelist(context); });
  const std::optional<std::string> directory = ReadFile("ZEP/zepnodes.dat");
  Check(compiled == directory.has_value(), "a directory is missing or left after a failure");
  if (!directory) return;
  Check(directory->size() % ZEPNodeStruct::kSize == 0, "the directory holds a partial record");
  Check(directory->size() / ZEPNodeStruct::kSize >= static_cast<size_t>(maxBbs),
        "the directory has fewer records than the league has BBSes");
  Check(ReadFile("ZEP/zepnlist.old") == source, "the kept copy of the source differs");
}

// Small leagues keep a run fast; large BBS numbers still come from the source itself.
void FromInput(Input& input) {
  const int16_t maxBbs = static_cast<int16_t>(1 + input.Byte());
  Run(maxBbs, input.Rest());
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
