// A small league for the views of its standings (zepinfo --html and --bulletin): a hub and two
// members in the node directory, booth databases written through the store's encoder with
// CP437 letters, box drawing and hostile texts typed by users of other BBSes, and one member
// without a database. Texts are CP437 bytes, as the door stores them.
#pragma once

#include <string>
#include <vector>

#include "formats/codec.h"
#include "store/database.h"
#include "store/packet_identity.h"
#include "support/bbs_tree.h"
#include "support/encoded_records.h"

namespace zep::testing {

// Hostile texts and where each goes; shown is how it must read in UTF-8 once shown as text.
struct HostileText {
  const char* what;
  std::string cp437;
  std::string shown;
};

inline const std::vector<HostileText>& HostileTexts() {
  static const std::vector<HostileText> texts = {
      {"script element", "<script>document.title='pwned'</script>",
       "<script>document.title='pwned'</script>"},
      {"attribute breakout", "\"><img src=x onerror=alert(1)>", "\"><img src=x onerror=alert(1)>"},
      {"single-quote breakout", "' onmouseover='document.title=1' x='",
       "' onmouseover='document.title=1' x='"},
      {"svg onload", "<svg onload=document.title=2>", "<svg onload=document.title=2>"},
      {"entity", "&lt;b&gt; &amp; &#60;", "&lt;b&gt; &amp; &#60;"},
      {"control characters",
       std::string("bell\x07"
                   "esc\x1B[2Jend"),
       "bell\xE2\x90\x87"
       "esc\xE2\x90\x9B[2Jend"},
  };
  return texts;
}

// "Café Müller ½ ╔═╗" in CP437 and in UTF-8.
inline const std::string kCp437Name = "Caf\x82 M\x81ller \xAB \xC9\xCD\xBB";
inline const std::string kUtf8Name =
    "Caf\xC3\xA9 M\xC3\xBCller \xC2\xBD \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97";
// A word of 75 letters (in a description) and the longest a choice holds, 62: they must wrap
// rather than widen a page.
inline const std::string kLongWord(75, 'W');
inline const std::string kLongChoice(62, 'W');

inline BoothRecord StandingsBooth(const std::string& name, int32_t made,
                                  const std::vector<std::pair<std::string, int>>& choices) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "by a user";
  booth.description = "What do you say?";
  booth.madeTime = made;
  for (size_t i = 0; i < choices.size(); ++i) {
    booth.choices[i] = choices[i].first;
    booth.voteCounts[i] = static_cast<int8_t>(choices[i].second);
  }
  return booth;
}

// The hub's packet history: packets of BBS 2 and BBS 3 applied, hop serials 4 to 6 of BBS 2's
// link never arrived, and a packet of BBS 2 in inbound waits for hop serial 7.
inline const int32_t kLastFromBbs2 = kRecordStamp + 4 * 86400;  // 2023-11-18 22:13 UTC
inline const int32_t kLastFromBbs3 = kLastFromBbs2 + 3600;

inline void WriteStandingsHistory(const BbsTree& tree) {
  std::string history;
  for (const HistoryRecord& record : {
           HistoryRecord{'R', 0, 2, 7, 0, 0, 0},
           HistoryRecord{'A', 'O', 2, 2, kRecordStamp, kLastFromBbs2 - 86400, 0},
           HistoryRecord{'A', 'O', 2, 3, kRecordStamp, kLastFromBbs2, 0},
           HistoryRecord{'A', 'O', 3, 1, kRecordStamp, kLastFromBbs3, 0},
           // A packet that came without an identity, numbered at BBS 3: its maker is unknown.
           HistoryRecord{'A', 'H', 3, 1, kRecordStamp, kLastFromBbs3 + 86400, 0},
           HistoryRecord{'G', 0, 2, 4, 6, static_cast<int32_t>(PackedStamp(0x5772, 0x5000)),
                         kLastFromBbs2 + 600},
       }) {
    history += codec::Chars(record.Encode());
  }
  tree.WriteText("ZEP/data/zephist.dat", history);
  PacketIdentity identity;
  identity.key = PacketKey{'O', 2, static_cast<uint32_t>(kRecordStamp), 9};
  identity.fromBbs = 2;
  identity.toBbs = 1;
  identity.hopSerial = 8;
  tree.WriteText("IN/zepwaits.pkt", WithIdentity(Packet(""), identity));
}

inline void WriteStandingsLeague(const BbsTree& tree) {
  tree.WriteNetwork(Network(10, 20));
  tree.WriteText("ZEP/HubNode.dat", std::string("\x00\xF1\x53\x65", 4));
  tree.WriteNodes({{1, "1:234/5", "The Hub", "Here"},
                   {2, "1:234/6", kCp437Name,
                    "Dort \xC4 dr\x81"
                    "ben"},
                   {3, "1:234/7", "<b onmouseover=alert(3)>x</b>", "\"><i>"}},
                  10);
  std::string hub = Bytes(
      StandingsBooth("Lunch", kRecordStamp + 86400, {{"Pizza", 5}, {"Soup", 2}, {"Salad", 0}}));
  BoothRecord expiring = StandingsBooth("Holiday " + kCp437Name, kRecordStamp + 2 * 86400,
                                        {{"Sea \xAB", 3}, {"Hills \xC4\xC4", 1}, {kLongChoice, 0}});
  expiring.description = kLongWord;
  expiring.boothFlags = BoothRecord::kExpiresFlag;
  expiring.expireDays = 30;
  hub += Bytes(expiring);
  // Counts a foreign file may hold, and the longest expiry a record can say.
  BoothRecord odd = StandingsBooth("Odd counts", kRecordStamp, {{"Minus", -5}, {"Plus", 3}});
  odd.boothFlags = BoothRecord::kExpiresFlag;
  odd.expireDays = 32767;
  hub += Bytes(odd);
  tree.WriteText("ZEP/data/bbs00001.dat", hub);
  std::string member;
  int votes = 1;
  for (const HostileText& text : HostileTexts()) {
    const std::string name = text.cp437.substr(0, BoothRecord::kBoothNameSize - 1);
    member +=
        Bytes(StandingsBooth(name, kRecordStamp + 3 * 86400, {{text.cp437, votes}, {"plain", 1}}));
    ++votes;
  }
  tree.WriteText("ZEP/data/bbs00002.dat", member);
  WriteStandingsHistory(tree);
}

}  // namespace zep::testing
