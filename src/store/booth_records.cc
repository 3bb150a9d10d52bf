/*
 * Keeps each record taken both as raw bytes and decoded, so that Save can encode the decoded one
 * and give the unit both images to compare.
 */
#include "store/booth_records.h"

#include <string>

#include "formats/codec.h"
#include "formats/league_files.h"
#include "platform/fatal.h"
#include "platform/format.h"
#include "unit/unit.h"

namespace zep {

BoothRecords::BoothRecords(std::string_view dataDir, int bbsNumber, int16_t maxBbs,
                           int16_t maxBoothsPerBbs) {
  OpenedDatabase opened =
      OpenDatabaseFile(dataDir, files::BoothDatabase(bbsNumber), maxBbs, maxBoothsPerBbs);
  path_ = std::move(opened.path);
  shownPath_ = std::move(opened.shownPath);
  file_ = std::move(opened.file);
  // Without a file the count stays 0, so Change refuses every number before reaching file_.
  if (file_) recordCount_ = WholeRecords(file_->Size(), maxBoothsPerBbs);
}

BoothRecord& BoothRecords::Change(int32_t r) {
  if (r < 1 || r > recordCount_) {
    Die(55, {Format("\n\nDEBUG: Record %d of %s is not in the file.\n\n", r, shownPath_.c_str())});
  }
  // Map entries stay put on insertion, so references handed out earlier remain valid.
  auto [entry, fresh] = taken_.try_emplace(r);
  Taken& taken = entry->second;
  if (fresh) {
    if (file_->ReadAt(BoothRecord::FileOffset(r), taken.before.data(), taken.before.size()) !=
        taken.before.size()) {
      // Left in the map, the entry would pass for a record already read.
      taken_.erase(entry);
      DieDatabaseRead(shownPath_);
    }
    taken.record = BoothRecord::Decode(taken.before);
  }
  return taken.record;
}

void BoothRecords::Save(Unit& unit) {
  for (const auto& [r, taken] : taken_) {
    // Encode zeroes the bytes after each text, so even an unaltered record can differ from before.
    const BoothRecord::Bytes after = taken.record.Encode();
    unit.PatchChanged(path_, BoothRecord::FileOffset(r), codec::Chars(taken.before),
                      codec::Chars(after));
  }
}

}  // namespace zep
