#include "store/booth_records.h"

#include <algorithm>
#include <string>

#include "platform/fatal.h"
#include "platform/format.h"
#include "store/league_files.h"
#include "store/league_limits.h"
#include "store/store_file.h"
#include "store/unit.h"

namespace zep {
namespace {

constexpr int64_t kRecordSize = static_cast<int64_t>(BoothRecord::kSize);

int64_t OffsetOf(int32_t r) {
  return (r - 1) * kRecordSize;
}

std::string_view View(const BoothRecord::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

BoothRecords::BoothRecords(std::string_view dataDir, int bbsNumber, int16_t maxBbs,
                           int16_t maxBoothsPerBbs) {
  const std::string fileName = files::BoothDatabase(bbsNumber);
  path_ = files::Join(dataDir, fileName);
  shownPath_ = files::InData(fileName);
  CheckLeagueLimits(maxBbs, maxBoothsPerBbs, "for '" + shownPath_ + "'");
  file_ = store::OpenStoreFile(path_, "Database::Open", shownPath_);
  if (file_) {
    // Whole records only, and never more than the league allows.
    const int64_t whole = file_->Size() / kRecordSize;
    recordCount_ = static_cast<int32_t>(std::min<int64_t>(whole, maxBoothsPerBbs));
  }
}

BoothRecord& BoothRecords::Change(int32_t r) {
  if (r < 1 || r > recordCount_) {
    Die(55, {Format("\n\nDEBUG: Record %d of %s is not in the file.\n\n", r, shownPath_.c_str())});
  }
  auto [entry, fresh] = taken_.try_emplace(r);
  Taken& taken = entry->second;
  if (fresh) {
    if (file_->ReadAt(OffsetOf(r), taken.before.data(), taken.before.size()) !=
        taken.before.size()) {
      taken_.erase(entry);
      Die(10, {"\n\nERROR #5: File Error in Database::ReadRecord().\n\n",
               "Unable to open the file ", shownPath_, ".\n\n"});
    }
    taken.record = BoothRecord::Decode(taken.before);
  }
  return taken.record;
}

void BoothRecords::Save(store::Unit& unit) {
  for (const auto& [r, taken] : taken_) {
    const BoothRecord::Bytes after = taken.record.Encode();
    unit.PatchChanged(path_, OffsetOf(r), View(taken.before), View(after));
  }
}

}  // namespace zep
