// Fuzz target: a booth archive's listing read from its own headers (ARJ or ZIP, the first byte
// chooses) and SYNC's judgement of it, in a league of limits from the next bytes. A listing gives
// no more members than asked for, and an archive SYNC takes holds only booth databases of the
// league of whole records, as checked here on their own.
#include <cstring>

#include "fuzz/support.h"
#include "league/sync_network_files.h"
#include "store/database.h"

namespace zep::fuzz {
namespace {

constexpr size_t kMaxMembers = 64;

bool IsBoothDatabaseOfTheLeague(const ArchiveMember& member, const Limits& limits) {
  const std::string& name = member.name;
  if (!member.isFile || name.size() != 12) return false;
  if (strncasecmp(name.c_str(), "bbs", 3) != 0 || strcasecmp(name.c_str() + 8, ".dat") != 0) {
    return false;
  }
  int number = 0;
  for (size_t i = 3; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + (name[i] - '0');
  }
  return number >= 1 && number <= limits.maxBbs && member.size % BoothRecord::kSize == 0 &&
         member.size / BoothRecord::kSize <= static_cast<uint64_t>(limits.maxBoothsPerBbs);
}

void FromInput(Input& input) {
  const bool arj = input.Byte() & 1;
  const Limits limits = ReadLimits(input);
  const std::string archive = input.Rest();
  const ArchiveReader read = [&](int64_t offset, uint8_t* into, size_t size) -> size_t {
    if (size == 0 || offset < 0 || static_cast<uint64_t>(offset) >= archive.size()) return 0;
    const size_t n = std::min(size, archive.size() - static_cast<size_t>(offset));
    std::memcpy(into, archive.data() + offset, n);
    return n;
  };
  const std::optional<std::vector<ArchiveMember>> members =
      ListArchive(arj, read, static_cast<int64_t>(archive.size()), kMaxMembers);
  if (!members) return;
  Check(members->size() <= kMaxMembers, "more members listed than asked for");
  const std::optional<std::string> refusal = BoothArchiveRefusal(
      *members, {limits.maxBbs, limits.maxBoothsPerBbs}, [](int) { return false; });
  bool allBooths = true;
  for (const ArchiveMember& member : *members) {
    allBooths = allBooths && IsBoothDatabaseOfTheLeague(member, limits);
  }
  Check(refusal.has_value() != allBooths, "an archive is judged otherwise than its members are");
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
