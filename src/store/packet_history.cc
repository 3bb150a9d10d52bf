/*
 * Turns a file of fixed-size records into in-memory maps and back again. Construction reads the
 * whole file once and sorts each record into its map, list or counter by its kind letter. The
 * serial and announcement methods then change only memory, so their changes last only if SaveTo is
 * called afterwards. Saving rebuilds the content from memory, so whatever the reader passed over
 * is absent from the new file.
 */
#include "store/packet_history.h"

#include "formats/codec.h"
#include "formats/league_files.h"
#include "platform/file.h"
#include "platform/format.h"
#include "unit/unit.h"

namespace zep {
// The fields fill all 20 bytes between them, and Decode must read the same offsets and widths.
HistoryRecord::Bytes HistoryRecord::Encode() const {
  Bytes b{};
  b[kKind] = static_cast<uint8_t>(kind);
  b[kKeyKind] = static_cast<uint8_t>(keyKind);
  codec::PutInt16(&b[kPeer], peer);
  codec::PutUint32(&b[kSerial], serial);
  codec::PutUint32(&b[kValue], value);
  codec::PutInt32(&b[kTime], time);
  codec::PutInt32(&b[kTime2], time2);
  return b;
}

HistoryRecord HistoryRecord::Decode(const Bytes& b) {
  HistoryRecord r;
  r.kind = static_cast<char>(b[kKind]);
  r.keyKind = static_cast<char>(b[kKeyKind]);
  r.peer = codec::GetInt16(&b[kPeer]);
  r.serial = codec::GetUint32(&b[kSerial]);
  r.value = codec::GetUint32(&b[kValue]);
  r.time = codec::GetInt32(&b[kTime]);
  r.time2 = codec::GetInt32(&b[kTime2]);
  return r;
}

PacketHistory::PacketHistory(std::string_view dataDir)
    : PacketHistory(AtPath{}, files::Join(dataDir, files::kPacketHistory)) {}

PacketHistory PacketHistory::OfFile(std::string path) {
  return PacketHistory(AtPath{}, std::move(path));
}

PacketHistory::PacketHistory(AtPath, std::string path) : path_(std::move(path)) {
  std::optional<File> file = File::Open(path_, File::Mode::kRead);
  if (!file) return;
  const std::string bytes = file->ReadAll();
  // The bytes after the last whole record: a 50-byte file gives two records and 10 bytes passed
  // over.
  passedOver_ = bytes.size() % HistoryRecord::kSize;
  for (size_t at = 0; at + HistoryRecord::kSize <= bytes.size(); at += HistoryRecord::kSize) {
    HistoryRecord::Bytes raw;
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + at, raw.size(), raw.begin());
    const HistoryRecord r = HistoryRecord::Decode(raw);
    switch (r.kind) {
      case 'O':
        originSerial_ = r.serial;
        break;
      case 'S':
        sent_[r.peer] = SentLink{r.serial, r.time, r.time2, r.value};
        break;
      case 'R':
        received_[r.peer] = r.serial;
        break;
      case 'A':
        // PacketKey takes the stamp before the serial, the reverse of HistoryRecord's order; both
        // are uint32_t, so a swap would still compile.
        applied_[PacketKey{r.keyKind, r.peer, r.value, r.serial}] = r.time;
        break;
      case 'G':
        gaps_.push_back(
            PacketGap{r.peer, r.serial, r.value, static_cast<uint32_t>(r.time), r.time2});
        break;
      default:
        passedOver_ += HistoryRecord::kSize;
        break;
    }
  }
}

// With a counter of 0 and now at 1000 the first serial is 1001; a time of 0 or less leaves the
// count to start at 1.
uint32_t PacketHistory::TakeOriginSerial(int32_t now) {
  if (originSerial_ == 0 && now > 0) originSerial_ = static_cast<uint32_t>(now);
  return ++originSerial_;
}

uint32_t PacketHistory::TakeHopSerial(int16_t receiver, int32_t now) {
  SentLink& link = sent_[receiver];
  // A new packet restarts the quiet wait; announcedAt may stay stale, since QuietLinks reads it
  // only once announcements is above 0.
  link.sentAt = now;
  link.announcements = 0;
  return ++link.serial;
}

bool PacketHistory::ForgetLink(int16_t bbs) {
  const bool sent = sent_.erase(bbs) != 0;
  // The erase stands left of the || so that it runs even when a sent link was found.
  return received_.erase(bbs) != 0 || sent;
}

std::vector<std::pair<int16_t, uint32_t>> PacketHistory::QuietLinks(int32_t now) const {
  std::vector<std::pair<int16_t, uint32_t>> due;
  for (const auto& [receiver, link] : sent_) {
    if (link.serial == 0 || link.announcements >= kAnnouncements) continue;
    const int32_t since = link.announcements == 0 ? link.sentAt : link.announcedAt;
    // Doubles per announcement made: after three, 86400 << 3 is 691200 seconds, 8 days since the
    // last one.
    const int64_t wait = static_cast<int64_t>(kQuietSeconds) << link.announcements;
    if (static_cast<int64_t>(now) - since >= wait) due.emplace_back(receiver, link.serial);
  }
  return due;
}

void PacketHistory::Announced(int16_t receiver, int32_t now) {
  SentLink& link = sent_[receiver];
  link.announcedAt = now;
  ++link.announcements;
}

// A stored 0 counts as no packet yet, so it also gives 1.
uint32_t PacketHistory::Expected(int16_t sender) const {
  const auto found = received_.find(sender);
  return found == received_.end() || found->second == 0 ? 1 : found->second;
}

// The low five bits, the seconds, are not shown: 0x5E506000 gives "2027-02-16 12:00".
std::string ShownStamp(uint32_t packed) {
  const uint32_t date = packed >> 16, time = packed & 0xFFFF;
  return Format("%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                time >> 11, (time >> 5) & 63);
}

// The origin record is written even when its serial is 0. Entries aged exactly kKeptSeconds are
// left out, but stay in memory.
std::string PacketHistory::Bytes(int32_t now) const {
  std::string bytes;
  auto put = [&](const HistoryRecord& r) { bytes.append(codec::Chars(r.Encode())); };
  put(HistoryRecord{'O', 0, 0, originSerial_, 0, 0, 0});
  for (const auto& [receiver, link] : sent_) {
    put(HistoryRecord{'S', 0, receiver, link.serial, link.announcements, link.sentAt,
                      link.announcedAt});
  }
  for (const auto& [sender, expected] : received_) {
    put(HistoryRecord{'R', 0, sender, expected, 0, 0, 0});
  }
  // A time in the future (a clock set back) is kept as if it were now.
  auto kept = [&](int32_t time) { return static_cast<int64_t>(now) - time < kKeptSeconds; };
  for (const auto& [key, time] : applied_) {
    if (kept(time)) put(HistoryRecord{'A', key.kind, key.origin, key.serial, key.stamp, time, 0});
  }
  for (const PacketGap& gap : gaps_) {
    if (kept(gap.reported)) {
      // The packed time goes through a signed field; the constructor's cast back restores the same
      // bits.
      put(HistoryRecord{'G', 0, gap.sender, gap.first, gap.last, static_cast<int32_t>(gap.since),
                        gap.reported});
    }
  }
  return bytes;
}

void PacketHistory::SaveTo(Unit& unit, int32_t now) const {
  unit.Replace(path_, Bytes(now));
}

}  // namespace zep
