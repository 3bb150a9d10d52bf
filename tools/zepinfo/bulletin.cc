/*
 * Writes the league's standings as a text bulletin with CR LF line ends, plain or with ANSI
 * colours. WriteBulletin opens the converter, reads the standing and has Bulletin collect the text
 * in UTF-8; the finished text is converted to the league's code page in one go and written. League
 * texts pass through T before Fit, because caret forms take extra columns, and Line ends each row.
 * Colour codes inside a row are added after fitting, since Fit would count them as text.
 */
#include "zepinfo/bulletin.h"

#include <iconv.h>

#include <cstdio>

#include "platform/fatal.h"
#include "platform/published.h"

namespace zep::info {
namespace {

// UTF-8 into the league's code page; a character it lacks becomes '?'. Owns its descriptor.
class ToCodePage {
 public:
  // A code page iconv does not know raises no exception here; ok() has to be asked before the
  // first conversion.
  explicit ToCodePage(const std::string& codePage)
      : descriptor_(iconv_open(codePage.c_str(), "UTF-8")) {}
  ~ToCodePage() {
    if (ok()) iconv_close(descriptor_);
  }
  // A copy would close the same descriptor a second time.
  ToCodePage(const ToCodePage&) = delete;
  ToCodePage& operator=(const ToCodePage&) = delete;
  bool ok() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

  std::string operator()(const std::string& utf8) const {
    return Convert(descriptor_, utf8, "?", true);
  }

 private:
  iconv_t descriptor_;
};

// Cut to at most width columns on a character's boundary, then padded with blanks to width
// (right-aligned when asked).
std::string Fit(const std::string& utf8, size_t width, bool right = false) {
  std::string cut;
  size_t columns = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Bytes of the form 10xxxxxx continue a character and take no column: é is C3 A9 and counts
    // once. Stopping at the next first byte leaves the last kept character whole.
    if ((c & 0xC0) != 0x80) {
      if (columns == width) break;
      ++columns;
    }
    cut += static_cast<char>(c);
  }
  // columns never passes width, so this unsigned subtraction cannot wrap.
  const std::string pad(width - columns, ' ');
  return right ? pad + cut : cut + pad;
}

// Holds references, so the standing and the charset must outlive it.
struct Bulletin {
  const Standing& standing;
  const Charset& charset;
  bool ansi;
  std::string out;  // UTF-8 until the end

  // A league text in UTF-8 with its control characters in caret form.
  std::string T(const std::string& leagueText) const {
    std::string shown;
    const std::string utf8 = charset.ToUtf8(leagueText);
    for (size_t i = 0; i < utf8.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      // Bytes of longer UTF-8 characters are 0x80 or above, so this finds just ASCII controls.
      // ESC, 0x1B, becomes 0x5B behind the caret, "^[", and a name cannot start a colour code or
      // break a row.
      if (c < 0x20 || c == 0x7F) {
        shown += '^';
        shown += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
      } else if (c == 0xC2 && i + 1 < utf8.size() &&
                 static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
        shown += '?';  // a C1 control
        // Skips the second byte too, which alone would be broken UTF-8.
        ++i;
      } else {
        shown += static_cast<char>(c);
      }
    }
    return shown;
  }

  // Empty for a plain bulletin, so callers can add it without asking.
  std::string Colour(const char* sgr) const { return ansi ? std::string("\x1B[") + sgr + "m" : ""; }

  // One line of text, its trailing blanks dropped; colour wraps the whole of it.
  void Line(std::string text, const char* sgr = nullptr) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The reset follows the text directly, so the colour does not run on into the next line.
    if (sgr && ansi) {
      out += Colour(sgr) + text + Colour("0");
    } else {
      out += text;
    }
    out += "\r\n";
  }

  static std::string Rule() {
    std::string rule;
    for (size_t i = 0; i < kBulletinColumns; ++i) rule += "\xE2\x94\x80";  // ─
    return rule;
  }

  static std::string Bar(double share, size_t width) {
    // Rounds to the nearest cell: a share of 0.33 over 20 cells is 6.6, so 7 are filled.
    const size_t full = static_cast<size_t>(share * static_cast<double>(width) + 0.5);
    std::string bar;
    for (size_t i = 0; i < width; ++i) bar += i < full ? "\xE2\x96\x88" : "\xE2\x96\x91";  // █ ░
    return bar;
  }

  static std::string Share(double share) {
    char text[8];
    // Each share is rounded by itself, so three equal choices show 33% each and 99% together.
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(share * 100.0 + 0.5));
    return text;
  }

  // What the packet history says of each BBS; "may lag" as the site's index explains it.
  void PacketTable() {
    Line("Packets from each BBS", "1;37");
    // 5 + 2 + 25 + 2 + 20 + 2 + 14 + 2 + 7 = 79
    Line(Fit("BBS", 5, true) + "  " + Fit("Name", 25) + "  " + Fit("Last applied", 20) + "  " +
             Fit("Gaps", 14) + "  " + "In step",
         "1;37");
    for (const Standing::Bbs& bbs : standing.bbses) {
      const bool self = bbs.number == standing.thisBbs;
      const std::string last = self              ? "this BBS"
                               : bbs.lastApplied ? UtcTime(*bbs.lastApplied)
                                                 : "none in 60 days";
      uint64_t lost = 0;
      for (const PacketGap& gap : bbs.gaps) {
        // Both ends of a gap are lost, so 5 to 7 counts 3; a gap whose end lies before its start
        // counts 1. Widening first keeps the sum from overflowing a narrower type.
        lost += gap.last >= gap.first ? uint64_t{gap.last} - gap.first + 1 : 1;
      }
      std::string gaps;
      if (lost > 0) gaps = std::to_string(lost) + " lost";
      // "3 lost, 2 wait" just fills the 14 columns; longer texts are cut by Fit.
      if (bbs.waiting > 0)
        gaps += (gaps.empty() ? "" : ", ") + std::to_string(bbs.waiting) + " wait";
      Line(Fit(std::to_string(bbs.number), 5, true) + "  " + Fit(T(bbs.name), 25) + "  " +
               Fit(last, 20) + "  " + Fit(gaps.empty() && !self ? "none" : gaps, 14) + "  " +
               (bbs.MayLag() ? "may lag" : ""),
           bbs.MayLag() ? "1;31" : nullptr);
    }
  }

  // Appends to out from top to bottom, so it is meant to run once per Bulletin.
  void Make() {
    const std::string league = "League " + std::to_string(standing.leagueNumber);
    Line(league + " standings", "1;37");
    Line(Fit("Generation " + UtcTime(standing.generation) + ", " + std::to_string(standing.maxBbs) +
                 " BBSes of " + std::to_string(standing.maxBoothsPerBbs) + " booths",
             kBulletinColumns));
    // The hub is BBS 1; the line is left out when the standing has no such BBS.
    if (const Standing::Bbs* hub = standing.Find(1)) {
      Line(Fit("Hub: BBS 1 " + T(hub->name) + " (" + T(hub->address) + ")", kBulletinColumns));
    }
    Line(Rule(), "36");
    // 5 + 2 + 34 + 2 + 20 + 2 + 6 + 1 + 7 = 79
    Line(Fit("BBS", 5, true) + "  " + Fit("Name", 34) + "  " + Fit("Address", 20) + "  " +
             Fit("Booths", 6, true) + " " + Fit("Votes", 7, true),
         "1;37");
    for (const Standing::Bbs& bbs : standing.bbses) {
      Line(Fit(std::to_string(bbs.number), 5, true) + "  " + Fit(T(bbs.name), 34) + "  " +
           Fit(T(bbs.address), 20) + "  " + Fit(std::to_string(bbs.booths.size()), 6, true) + " " +
           Fit(std::to_string(bbs.votes), 7, true));
    }
    Line("");
    PacketTable();
    Line("");
    Line("Booths with the most votes", "1;37");
    const std::vector<Standing::Ranked> leaders = standing.Leaders(10);
    if (leaders.empty()) Line("  No booths yet.");
    for (const Standing::Ranked& r : leaders) {
      // 7 + 2 + 34 + 2 + 34 = 79
      Line(Fit(std::to_string(r.booth->total), 7, true) + "  " + Fit(T(r.booth->name), 34) + "  " +
           Fit("BBS " + std::to_string(r.bbs->number) + " " + T(r.bbs->name), 34));
    }
    for (const Standing::Bbs& bbs : standing.bbses) {
      // A BBS without booths appears in the tables above but gets no section of its own.
      if (bbs.booths.empty()) continue;
      Line("");
      Line(Rule(), "36");
      Line(
          Fit("BBS " + std::to_string(bbs.number) + " " + T(bbs.name) + " (" + T(bbs.address) + ")",
              kBulletinColumns),
          "1;36");
      for (const Standing::Booth& booth : bbs.booths) {
        // 2 + 60 + 1 + 7 + 6 = 76
        Line("  " + Fit(T(booth.name), 60) + " " + Fit(std::to_string(booth.total), 7, true) +
                 (booth.total == 1 ? " vote " : " votes"),
             "1;33");
        for (const Standing::Choice& choice : booth.choices) {
          // The plain form has no bar and gives the room to the text: 4 + 60 + 1 + 7 + 1 + 4 = 77
          // columns.
          std::string line = "    " + Fit(T(choice.text), ansi ? 38 : 60) + " ";
          if (ansi) {
            // 4 + 38 + 1 + 20 + 1 + 7 + 1 + 4 = 76
            line += Colour("32") + Bar(booth.Share(choice.votes), 20) + Colour("0") + " ";
          }
          line +=
              Fit(std::to_string(choice.votes), 7, true) + " " + Share(booth.Share(choice.votes));
          // Passed without a colour of its own, since the reset behind the bar would end it
          // halfway.
          Line(line);
        }
      }
    }
  }
};

// The bulletin's bytes, in the code page of encode.
std::string BulletinText(const Standing& standing, const Charset& charset, const ToCodePage& encode,
                         bool ansi) {
  Bulletin bulletin{standing, charset, ansi, {}};
  bulletin.Make();
  return encode(bulletin.out);
}

}  // namespace

// Returns 0 when the file was written and 2 for each failure, with the reason on standard error.
int WriteBulletin(const std::string& file, const Charset& charset, bool ansi) {
  const ToCodePage encode(charset.name());
  if (!encode.ok()) {
    std::fprintf(stderr, "zepinfo: iconv cannot write the code page %s\n", charset.name().c_str());
    return 2;
  }
  try {
    // Declared out here so that a lock ReadStanding places in it lasts until the bulletin is
    // written.
    std::optional<FileLock> runLock;
    const Standing standing = ReadStanding(runLock);
    const std::string error =
        publish::WriteFileWhole(file, BulletinText(standing, charset, encode, ansi));
    if (error.empty()) return 0;
    std::fprintf(stderr, "zepinfo: the bulletin was not written: %s; %s is as it was\n",
                 error.c_str(), file.c_str());
  } catch (const Fatal& fatal) {
    std::fprintf(stderr, "zepinfo: %s\n", FatalLine(fatal).c_str());
  }
  return 2;
}

}  // namespace zep::info
