/*
 * Builds the league's standings in memory from the program's own files. ReadStanding takes the run
 * lock first, then reads the settings and control record, walks the node directory record by
 * record and loads each listed BBS's booths; the packet history is merged in last, once the list
 * of BBSes is complete. Find and Leaders answer from that result with pointers into it, so the
 * Standing has to outlive them and its vectors must not change meanwhile.
 */
#include "zepinfo/standings.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "config/run_context.h"
#include "formats/control_records.h"
#include "formats/league_files.h"
#include "formats/node_directory.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "store/database.h"
#include "unit/unit.h"
#include "zepinfo/waiting.h"

namespace zep::info {

const Standing::Bbs* Standing::Find(int number) const {
  for (const Bbs& bbs : bbses) {
    if (bbs.number == number) return &bbs;
  }
  return nullptr;
}

// Every booth is gathered in BBS order, then record order, and the stable sort keeps that order
// among equal totals. With totals 4, 9, 4 and a count of 2, the 9 comes first and then the earlier
// 4.
std::vector<Standing::Ranked> Standing::Leaders(size_t count) const {
  std::vector<Ranked> all;
  for (const Bbs& bbs : bbses) {
    for (const Booth& booth : bbs.booths) all.push_back({&bbs, &booth});
  }
  std::stable_sort(all.begin(), all.end(), [](const Ranked& a, const Ranked& b) {
    return a.booth->total > b.booth->total;
  });
  if (all.size() > count) all.resize(count);
  return all;
}

namespace {

// The booths of one database, each record decoded by the store's own layout; a missing file is
// an empty database (and stays missing).
std::vector<Standing::Booth> ReadBooths(const std::string& path, int16_t maxBoothsPerBbs) {
  std::vector<Standing::Booth> booths;
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  if (!file) {
    // A file that is there but cannot be opened must not pass for a BBS without booths, so only an
    // absent one gives the empty list.
    if (fs::IsPresent(path)) DieDatabaseRead(path);
    return booths;
  }
  const std::string bytes = file->ReadAll();
  if (file->Failed()) DieDatabaseRead(path);
  const int32_t records = WholeRecords(static_cast<int64_t>(bytes.size()), maxBoothsPerBbs);
  booths.reserve(static_cast<size_t>(records));
  // Record numbers start at 1, and FileOffset expects them so.
  for (int32_t r = 1; r <= records; ++r) {
    BoothRecord::Bytes raw;
    std::copy_n(bytes.begin() + BoothRecord::FileOffset(r), BoothRecord::kSize, raw.begin());
    const BoothRecord record = BoothRecord::Decode(raw);
    Standing::Booth booth;
    booth.name = record.boothName;
    booth.text = record.boothText;
    booth.description = record.description;
    booth.madeTime = record.madeTime;
    booth.expires = (record.boothFlags & BoothRecord::kExpiresFlag) != 0;
    booth.expireDays = record.expireDays;
    for (size_t i = 0; i < BoothRecord::kChoiceCount; ++i) {
      // A slot is dropped only when it has neither text nor votes; a blank choice with votes
      // stays, or the total would not match the choices shown.
      if (record.choices[i].empty() && record.voteCounts[i] == 0) continue;
      booth.choices.push_back({record.choices[i], record.voteCounts[i]});
      booth.total += record.voteCounts[i];
      // Counts of 5, -2 and 3 give a total of 6 but a counted of 8, so the shares are 5/8, 0 and
      // 3/8 and still add up to 1.
      booth.counted += std::max(0, int{record.voteCounts[i]});
    }
    booths.push_back(std::move(booth));
  }
  return booths;
}

// What the packet history and the packets waiting in inbound say of each BBS's packets.
void AddPacketHistory(Standing& standing, const Paths& paths, int32_t leagueStamp) {
  const PacketHistory history(paths.data);
  // Points into standing.bbses, which must not grow while this map is in use. This BBS is left
  // out, so whatever the history holds under its number finds no entry and is passed over.
  std::map<int, Standing::Bbs*> byNumber;
  for (Standing::Bbs& bbs : standing.bbses) {
    if (bbs.number != standing.thisBbs) byNumber[bbs.number] = &bbs;
  }
  const auto find = [&](int number) {
    const auto found = byNumber.find(number);
    return found == byNumber.end() ? nullptr : found->second;
  };
  // Only keys of kind 'O' count here, and they are credited to the BBS the packet came from
  // originally; gaps and waiting packets below go to the sender on the link. The latest time wins,
  // whatever order the history gives.
  for (const auto& [key, time] : history.applied()) {
    Standing::Bbs* bbs = key.kind == 'O' ? find(key.origin) : nullptr;
    if (bbs && (!bbs->lastApplied || time > *bbs->lastApplied)) bbs->lastApplied = time;
  }
  for (const PacketGap& gap : history.gaps()) {
    if (Standing::Bbs* bbs = find(gap.sender)) bbs->gaps.push_back(gap);
  }
  for (const WaitingPacket& packet : PacketsWaiting(paths, history, leagueStamp)) {
    if (Standing::Bbs* bbs = find(packet.sender)) ++bbs->waiting;
  }
}

}  // namespace

Standing ReadStanding(std::optional<FileLock>& runLock) {
  RunContext context;
  const BBSStruct& settings = context.Settings();
  const Paths& paths = context.paths();
  // Held while the files are read: no run changes them meanwhile, and a second reader waits.
  runLock.emplace(TakeRunLock(paths.program));

  Standing standing;
  standing.leagueNumber = context.LeagueNumber();
  standing.thisAddress = settings.address;
  standing.thisIsHub = fs::IsFile(paths.HubMarker());
  standing.unfinishedChange = fs::IsFile(paths.InProgram(files::kUnitIntent));
  const NetworkStruct& network = context.Network();
  standing.generation = network.creationDate;
  standing.maxBbs = network.maxBbs;
  standing.maxBoothsPerBbs = network.maxBoothsPerBbs;
  try {
    standing.thisBbs = context.ThisNodeId();
  } catch (const Fatal&) {
    // Directory numbers start at 1, so 0 matches no BBS and AddPacketHistory then leaves none out.
    standing.thisBbs = 0;  // shown as not listed
  }

  const std::optional<fs::FoundFile> directory = fs::Stat(paths.NodeDirectory());
  // The division drops a partial record at the end; a missing directory gives 0 records and a
  // standing without BBSes.
  const int64_t records =
      directory ? directory->size / static_cast<int64_t>(ZEPNodeStruct::kSize) : 0;
  for (int64_t number = 1; number <= records; ++number) {
    const std::optional<ZEPNodeStruct> node = context.ListedNode(static_cast<int16_t>(number));
    // A record's position is its BBS number, and skipped records leave holes: an index in bbses is
    // not a BBS number, which is why Find compares numbers.
    if (!node) continue;
    Standing::Bbs bbs;
    bbs.number = static_cast<int>(number);
    bbs.name = node->description1;
    bbs.address = node->address;
    bbs.place = node->description2;
    bbs.booths =
        ReadBooths(paths.InData(files::BoothDatabase(bbs.number)), network.maxBoothsPerBbs);
    for (size_t i = 0; i < bbs.booths.size(); ++i) {
      bbs.votes += bbs.booths[i].total;
      // The test for -1 comes first so that booths is never indexed with it. Of booths made at the
      // same time the earliest record stays: times 100, 300, 300 give index 1.
      if (bbs.newest < 0 || bbs.booths[i].madeTime > bbs.booths[bbs.newest].madeTime) {
        bbs.newest = static_cast<int>(i);
      }
    }
    standing.bbses.push_back(std::move(bbs));
  }
  AddPacketHistory(standing, paths, network.creationDate);
  return standing;
}

std::string UtcTime(int64_t seconds, bool withSeconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, withSeconds ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M UTC",
                &tm);
  return text;
}

}  // namespace zep::info
