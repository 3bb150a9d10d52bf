// What this BBS knows of the packets it sent and applied, kept in "data\zephist.dat": the serials
// it gave its own packets and each link's, the serial it expects next from each sender, the
// identities of the packets applied (kept 60 days) and the
// gaps that never filled. The routine that sends or applies a packet reads it whole, changes it
// in memory and hands the new content to the unit that carries the packet's changes, so a packet
// is marked applied exactly when its changes land.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zep {
class Unit;

// Who made a packet and which of its packets it is, within one league stamp: the origin's serial
// ('O'), or for a packet that came to the BBS `origin` without an identity the serial it was
// given there ('H').
struct PacketKey {
  char kind = 'O';
  int16_t origin = 0;
  uint32_t stamp = 0;
  uint32_t serial = 0;
  auto operator<=>(const PacketKey&) const = default;
};

// A file time packed the DOS way, date in the high half: later times are larger numbers.
inline uint32_t PackedStamp(uint16_t date, uint16_t time) {
  return static_cast<uint32_t>(date) << 16 | time;
}
// Shown as "2027-02-16 12:00".
std::string ShownStamp(uint32_t packed);

// Hop serials of a sender that never arrived: reported once the wait for them ended.
struct PacketGap {
  int16_t sender = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t since = 0;    // the time of the oldest packet that waited for them, packed
  int32_t reported = 0;  // when the wait ended
};

// A link this BBS sends on: the last hop serial sent and when, and the announcements of that
// serial made since the link went quiet.
struct SentLink {
  uint32_t serial = 0;
  int32_t sentAt = 0;
  int32_t announcedAt = 0;
  uint32_t announcements = 0;
};

// One record of the history file.
struct HistoryRecord {
  static constexpr size_t kSize = 20;
  static constexpr size_t kKind = 0;     // 'O' origin counter, 'S' sent link, 'R' receive
                                         // link, 'A' applied packet, 'G' gap
  static constexpr size_t kKeyKind = 1;  // of an applied packet: its PacketKey kind
  static constexpr size_t kPeer = 2;     // receiver, sender or origin BBS
  static constexpr size_t kSerial = 4;   // last serial sent, next expected, origin serial,
                                         // first of a gap
  static constexpr size_t kValue = 8;    // the league stamp of an applied packet, last of a gap,
                                         // announcements of a sent link
  static constexpr size_t kTime = 12;    // applied; a gap's oldest waiting packet (packed); a
                                         // sent link's last packet
  static constexpr size_t kTime2 = 16;   // a gap's reporting; a sent link's last announcement
  using Bytes = std::array<uint8_t, kSize>;

  char kind = 0;
  char keyKind = 0;
  int16_t peer = 0;
  uint32_t serial = 0;
  uint32_t value = 0;
  int32_t time = 0;
  int32_t time2 = 0;

  Bytes Encode() const;
  static HistoryRecord Decode(const Bytes& bytes);
};
static_assert(HistoryRecord::kTime2 + 4 == HistoryRecord::kSize);

class PacketHistory {
 public:
  static constexpr int32_t kKeptSeconds = 60 * 86400;
  // How long a packet waits for its missing predecessors before it is applied without them.
  static constexpr int32_t kGapWaitSeconds = 7 * 86400;

  // Reads the history of the data directory; a missing file is an empty history, and records
  // cut short or of unknown kinds are passed over.
  explicit PacketHistory(std::string_view dataDir);
  // The history a file of any name holds, read the same way.
  static PacketHistory OfFile(std::string path);

  const std::string& path() const { return path_; }

  // How long a link stays quiet after its last packet before its last serial is announced, and
  // how many announcements follow, each after twice the wait of the one before (1, 2, 4, 8 and
  // 16 days): a receiver learns of a lost last packet though no later one comes.
  static constexpr int32_t kQuietSeconds = 86400;
  static constexpr uint32_t kAnnouncements = 5;

  // The serial of a new packet of this BBS. A history begun afresh (a BBS that was RESET and
  // joined again) counts on from the current time, so no serial it gave before comes again.
  uint32_t TakeOriginSerial(int32_t now);
  // The serial of the next packet on the link to receiver, sent now.
  uint32_t TakeHopSerial(int16_t receiver, int32_t now);
  // Both links with a BBS that starts afresh begin again at their first serial. False when
  // there was none.
  bool ForgetLink(int16_t bbs);
  // The links whose last serial is due to be announced now, and the announcement made.
  std::vector<std::pair<int16_t, uint32_t>> QuietLinks(int32_t now) const;
  void Announced(int16_t receiver, int32_t now);

  bool Applied(const PacketKey& key) const { return applied_.contains(key); }
  void MarkApplied(const PacketKey& key, int32_t now) { applied_[key] = now; }

  // The hop serial expected next from a sender: 1 before its first packet.
  uint32_t Expected(int16_t sender) const;
  void SetExpected(int16_t sender, uint32_t serial) { received_[sender] = serial; }

  void AddGap(const PacketGap& gap) { gaps_.push_back(gap); }
  const std::vector<PacketGap>& gaps() const { return gaps_; }
  // Senders with the serial expected next, in order of BBS number.
  const std::map<int16_t, uint32_t>& Links() const { return received_; }
  // What was read, for showing it: the last creator serial given, the last hop serial sent to
  // each receiver, the packets applied with when, and the bytes passed over (records of unknown
  // kinds, a record cut short).
  uint32_t originSerial() const { return originSerial_; }
  const std::map<int16_t, SentLink>& SentLinks() const { return sent_; }
  const std::map<PacketKey, int32_t>& applied() const { return applied_; }
  size_t passedOver() const { return passedOver_; }

  // The file's new content: applied packets and gaps older than kKeptSeconds left out.
  std::string Bytes(int32_t now) const;
  // Hands that content to the unit.
  void SaveTo(Unit& unit, int32_t now) const;

 private:
  struct AtPath {};
  PacketHistory(AtPath, std::string path);

  std::string path_;
  size_t passedOver_ = 0;
  uint32_t originSerial_ = 0;
  std::map<int16_t, SentLink> sent_;
  std::map<int16_t, uint32_t> received_;  // the next expected of each sender
  std::map<PacketKey, int32_t> applied_;
  std::vector<PacketGap> gaps_;
};

}  // namespace zep
