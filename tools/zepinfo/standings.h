// The league as the results site and the bulletin show it: the control record, every BBS of the
// node directory with its booths, read in the program directory with the program's own readers
// and record layouts under the run lock, so the view is that of a finished run. Nothing is
// written and no missing file is created. Texts stay in the league's code page, as stored; each
// view converts them for where they go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "store/packet_history.h"

namespace zep::info {

struct Standing {
  struct Choice {
    std::string text;
    int votes = 0;
  };
  struct Booth {
    // A count as stored may be negative (a foreign file); shares and bars take it as 0.
    std::string name;
    std::string text;
    std::string description;
    int32_t madeTime = 0;
    bool expires = false;
    int expireDays = 0;
    std::vector<Choice> choices;  // the slots in use, in slot order
    int total = 0;                // the counts as stored, summed
    int counted = 0;              // the counts above 0, summed: what shares are of
    // The share of a choice's votes, 0 to 1.
    double Share(int votes) const {
      return counted > 0 && votes > 0 ? double(votes) / counted : 0.0;
    }
  };
  struct Bbs {
    int number = 0;
    std::string name;     // the node directory's first text
    std::string address;  // FidoNet address
    std::string place;    // its second text
    std::vector<Booth> booths;
    int votes = 0;
    int newest = -1;  // the index in booths of the booth made last
    // From this BBS's packet history (nothing of it for this BBS itself): when a packet it made
    // was last applied here (none when the 60 days the history keeps hold none), the hop serials
    // on its link to here that never arrived, and its packets in inbound that wait for earlier
    // ones.
    std::optional<int32_t> lastApplied;
    std::vector<PacketGap> gaps;
    int waiting = 0;
    // This copy may lag what the BBS sent: packets of its link were lost or are still awaited.
    bool MayLag() const { return !gaps.empty() || waiting > 0; }
  };
  int leagueNumber = 0;
  int32_t generation = 0;  // network.ctl's creationDate
  int maxBbs = 0;
  int maxBoothsPerBbs = 0;
  bool thisIsHub = false;
  int thisBbs = 0;          // 0 when the node directory does not list this BBS's address
  std::string thisAddress;  // from bbs.cfg
  std::vector<Bbs> bbses;   // in BBS number order
  // A stopped run left a committed change for the next run to finish: the files may lag it.
  bool unfinishedChange = false;

  const Bbs* Find(int number) const;
  // The booths with the most votes across the league, most first (ties by BBS, then record).
  struct Ranked {
    const Bbs* bbs;  // into bbses
    const Booth* booth;
  };
  std::vector<Ranked> Leaders(size_t count) const;
};

// Reads the league of the program directory the process was started in, taking its run lock
// into runLock (waiting as the program's runs do): hold it while writing what is made of the
// standing, so two writers never meet. A league that cannot be read ends with a Fatal of the
// program's readers.
Standing ReadStanding(std::optional<FileLock>& runLock);

// Seconds since 1970 as "2026-12-25 18:00 UTC" (with seconds when asked).
std::string UtcTime(int64_t seconds, bool withSeconds = false);

}  // namespace zep::info
