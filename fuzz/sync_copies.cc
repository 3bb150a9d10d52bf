// Fuzz target: SYNC on a member with a control-file copy, a nodelist copy and a booth archive of
// any bytes (the first bytes say whether the member holds a control file, its limits and where
// the copies split). network.ctl is afterwards the old one or the copy; a copy of the member's
// own stamp that differs from it never replaces it; a nodelist source appears only from a copy
// naming this BBS's address; the booth databases and the user file stay unless an archive was
// taken, which cannot happen here (the archiver unpacks nothing).
#include "config/run_context.h"
#include "formats/control_records.h"
#include "fuzz/support.h"
#include "league/sync_network_files.h"

namespace zep::fuzz {
namespace {

void FromInput(Input& input) {
  const uint8_t mode = input.Byte();
  const Limits limits = ReadLimits(input);
  const size_t controlSize = input.Byte() % 40;
  const size_t nodelistSize = input.Word() % 2048;
  std::string rest = input.Rest();
  const std::string control = rest.substr(0, controlSize);
  rest.erase(0, std::min(controlSize, rest.size()));
  const std::string nodelist = rest.substr(0, nodelistSize);
  rest.erase(0, std::min(nodelistSize, rest.size()));

  std::optional<std::string> own;
  if (mode & 1) {
    NetworkStruct network;
    network.maxBbs = limits.maxBbs;
    network.maxBoothsPerBbs = limits.maxBoothsPerBbs;
    // The copy's own stamp, when it has one and the steering bit asks for it.
    network.creationDate =
        (mode & 2) && control.size() >= NetworkStruct::kSize
            ? NetworkStruct::Decode(*reinterpret_cast<const NetworkStruct::Bytes*>(control.data()))
                  .creationDate
            : 1;
    const NetworkStruct::Bytes bytes = network.Encode();
    own = std::string(bytes.begin(), bytes.end());
    WriteFile("ZEP/network.ctl", *own);
  }
  WriteFile("ZEP/data/bbs00001.dat", std::string(2207, 'b'));
  WriteFile("ZEP/data/user.dat", "users");
  WriteFile("IN/zepnt007.ctl", control);
  WriteFile("IN/zepnl007.047", nodelist);
  WriteFile("IN/zepna007.001", rest);

  RunContext context(DosName("ZEP/bbs.cfg"));
  Completes([&] { SyncNetworkFiles(context); });

  const std::optional<std::string> after = ReadFile("ZEP/network.ctl");
  Check(after == own || after == control, "network.ctl is neither the old one nor the copy");
  if (own && control.size() >= NetworkStruct::kSize && control != *own &&
      own->compare(14, 4, control, 14, 4) == 0) {
    Check(after == own, "a copy of the same stamp that differs replaced network.ctl");
  }
  if (ReadFile("ZEP/zepnlist.047")) {
    Check(nodelist.find("1:1/1") != std::string::npos,
          "a nodelist copy without this BBS's address was taken");
  }
  Check(ReadFile("ZEP/data/bbs00001.dat") == std::string(2207, 'b'),
        "the booth database changed without an archive taken");
  Check(ReadFile("ZEP/data/user.dat") == std::string("users"),
        "the user file changed without an archive taken");
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
