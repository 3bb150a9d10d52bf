/*
 * Writes the league's standings as a set of static HTML pages. One reading of the standings feeds
 * a page maker, which builds the index and then a page for each BBS in a single buffer and hands
 * each out as a view that holds only until the next page is begun. League text reaches the markup
 * by way of a step that makes control characters visible and one that escapes HTML, with a table
 * per byte as the quick way where the code page allows it. The pages go into a replacement
 * directory that is committed only after all of them have been written.
 */
#include "zepinfo/site.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "formats/league_files.h"
#include "platform/fatal.h"
#include "platform/published.h"

namespace zep::info {

// Works on the UTF-8 bytes after conversion. The bytes of longer characters are all 0x80 or above,
// so the tests for ASCII controls cannot hit the inside of one. Tabs and line ends count as
// controls and show as pictures too.
std::string VisibleText(const std::string& leagueText, const Charset& charset) {
  const std::string utf8 = charset.ToUtf8(leagueText);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20) {
      // U+2400 and on: the control pictures, one per C0 control.
      out += "\xE2\x90";
      // U+2400 is E2 90 80, so the control's number is added to the last byte: escape, 0x1B, gives
      // E2 90 9B, which is U+241B.
      out += static_cast<char>(0x80 + c);
    } else if (c == 0x7F) {
      out += "\xE2\x90\xA1";
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";  // a C1 control, which has no picture
      // U+0080 to U+009F are C2 80 to C2 9F; both bytes must go, or the second would stay behind
      // as broken UTF-8.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Both kinds of quote are escaped as well, so the result also fits an attribute value. Run it only
// once on a text: a second pass would escape the ampersands that the first put in.
std::string EscapeHtml(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// The colours are variables that the dark block sets anew, so the rules below it serve both
// schemes. The min-width leaves a sliver of bar for a choice with no votes, and the print rules
// give the bars an outline and a black fill.
const char kStyle[] =
    ":root{color-scheme:light dark;--fg:#1b1b1b;--bg:#fdfdfb;--muted:#5c5c5c;--line:#d4d4cf;"
    "--bar:#2f6db5;--track:#e6e9ef;--link:#1d4f91}"
    "@media (prefers-color-scheme:dark){:root{--fg:#e8e8e3;--bg:#15171a;--muted:#a3a3a0;"
    "--line:#3a3d42;--bar:#6ea8ee;--track:#2a2e34;--link:#8fbcf5}}"
    "body{margin:0 auto;max-width:60rem;padding:1rem;font:1rem/1.45 system-ui,sans-serif;"
    "color:var(--fg);background:var(--bg)}"
    "h1,h2,h3,td,dd,p,li{overflow-wrap:anywhere;word-break:break-word}"
    "a{color:var(--link)}"
    "table{border-collapse:collapse;width:100%;margin:.5rem 0 1.5rem}"
    "th,td{border-bottom:1px solid var(--line);padding:.25rem .5rem;text-align:left;"
    "vertical-align:top}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    "td.bar{width:30%}"
    ".bar span{display:block;height:.9rem;background:var(--bar);min-width:1px}"
    ".bar div{background:var(--track);margin-top:.2rem}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem}dt{color:var(--muted)}"
    "dd{margin:0}.muted{color:var(--muted)}"
    "section.booth{border-top:2px solid var(--line);margin-top:1.5rem}"
    "@media print{.bar div{border:1px solid #000}.bar span{background:#000}}";

std::string PageName(int bbs) {
  return files::BoothDatabaseBase(bbs) + ".html";
}

// Each byte of a single-byte code page as the pages show it: in UTF-8, a control as its picture,
// escaped. Empty when the code page is not one where every byte alone is one character.
std::vector<std::string> ByteTable(const Charset& charset) {
  std::vector<std::string> table;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    // One byte that does not convert by itself voids the whole table, and T then converts text by
    // text. The test looks at ToUtf8's result and not at VisibleText's, because the latter also
    // puts U+FFFD for C1 controls, which are characters the code page does define.
    if (charset.ToUtf8(one).find("\xEF\xBF\xBD") != std::string::npos) return {};
    table.push_back(EscapeHtml(VisibleText(one, charset)));
  }
  return table;
}

// Makes the pages into one buffer, which keeps its room from page to page: a page costs its
// bytes and no allocations.
class PageMaker {
 public:
  PageMaker(const Standing& standing, const Charset& charset)
      : standing_(standing), charset_(charset), table_(ByteTable(charset)) {
    for (size_t c = 0; c < table_.size(); ++c) {
      // With an ASCII-based code page this is true for A, but not for an ampersand, which is five
      // bytes once escaped, nor for a byte that becomes two or more in UTF-8. The second test
      // matters for a code page where a byte stands for a different ASCII character.
      asIs_[c] = table_[c].size() == 1 && table_[c][0] == static_cast<char>(c);
    }
  }

  std::string_view Index() {
    out_.clear();
    Head();
    Add("League ").Add(standing_.leagueNumber).Add(" standings</title>\n<style>");
    Add(kStyle).Add("</style>\n</head>\n<body>\n");
    Add("<h1>League ").Add(standing_.leagueNumber).Add(" standings</h1>\n<dl>\n");
    Add("<dt>Generation</dt><dd>").Add(UtcTime(standing_.generation, true)).Add(" (");
    Add(standing_.generation).Add(")</dd>\n");
    Add("<dt>Limits</dt><dd>").Add(standing_.maxBbs).Add(" BBSes, ");
    Add(standing_.maxBoothsPerBbs).Add(" booths each</dd>\n");
    Add("<dt>Hub</dt><dd>");
    if (const Standing::Bbs* hub = standing_.Find(1)) {
      Link(1).BbsLabel(*hub).Add("</a> (").T(hub->address).Add(")");
    } else {
      Add("BBS 1, not in the node directory");
    }
    Add("</dd>\n<dt>This copy</dt><dd>");
    if (const Standing::Bbs* self =
            standing_.thisBbs ? standing_.Find(standing_.thisBbs) : nullptr) {
      BbsLabel(*self).Add(" (").T(self->address).Add(")");
    } else {
      T(standing_.thisAddress).Add(", not in the node directory");
    }
    if (standing_.thisIsHub) Add(", the hub");
    Add("</dd>\n</dl>\n");
    if (standing_.unfinishedChange) {
      Add("<p><strong>A stopped run left a change to finish:</strong> these standings are from "
          "before it, until the next run of ZEPMaint completes it.</p>\n");
    }

    Add("<h2>BBSes</h2>\n<table>\n<thead><tr><th class=\"n\" scope=\"col\">BBS</th>"
        "<th scope=\"col\">Name</th><th scope=\"col\">Address</th>"
        "<th class=\"n\" scope=\"col\">Booths</th><th class=\"n\" scope=\"col\">Votes</th>"
        "<th scope=\"col\">Newest booth</th><th scope=\"col\">Last packet applied</th>"
        "<th scope=\"col\">Gaps</th><th scope=\"col\">In step</th></tr></thead>\n<tbody>\n");
    // Each row must fill the nine columns of the header: six cells are made here and three by
    // PacketCells.
    for (const Standing::Bbs& bbs : standing_.bbses) {
      Add("<tr><td class=\"n\">").Add(bbs.number).Add("</td><td>");
      Link(bbs.number).T(bbs.name).Add("</a></td><td>").T(bbs.address);
      Add("</td><td class=\"n\">").Add(static_cast<long>(bbs.booths.size()));
      Add("</td><td class=\"n\">").Add(bbs.votes).Add("</td><td>");
      // newest is an index into booths, negative when there is none; the test must come before the
      // cast, which would turn -1 into a huge index.
      if (bbs.newest >= 0) {
        const Standing::Booth& newest = bbs.booths[static_cast<size_t>(bbs.newest)];
        T(newest.name).Add(" <span class=\"muted\">").Add(UtcTime(newest.madeTime)).Add("</span>");
      } else {
        Add("<span class=\"muted\">none</span>");
      }
      Add("</td>");
      PacketCells(bbs);
      Add("</tr>\n");
    }
    Add("</tbody>\n</table>\n");
    Add("<p class=\"muted\">A BBS marked <strong>may lag</strong> sent packets on its link to "
        "here that this copy has not applied: hop serials that never arrived (what they held is "
        "missing until a fresh ADD of this BBS), or packets waiting in inbound for earlier ones "
        "(applied once those come, or when a week old). The history keeps 60 days.</p>\n");

    Add("<h2>Booths with the most votes</h2>\n");
    const std::vector<Standing::Ranked> leaders = standing_.Leaders(10);
    if (leaders.empty()) {
      Add("<p>No booths yet.</p>\n");
    } else {
      Add("<table>\n<thead><tr><th scope=\"col\">Booth</th><th scope=\"col\">BBS</th>"
          "<th class=\"n\" scope=\"col\">Votes</th></tr></thead>\n<tbody>\n");
      for (const Standing::Ranked& r : leaders) {
        Add("<tr><td>").T(r.booth->name).Add("</td><td>");
        Link(r.bbs->number).BbsLabel(*r.bbs).Add("</a></td><td class=\"n\">");
        Add(r.booth->total).Add("</td></tr>\n");
      }
      Add("</tbody>\n</table>\n");
    }
    Add("</body>\n</html>\n");
    return out_;
  }

  std::string_view Page(const Standing::Bbs& bbs) {
    out_.clear();
    // Head stops inside the title element, so the title's text has to be the next thing added.
    Head();
    BbsLabel(bbs).Add(" \xE2\x80\x93 League ").Add(standing_.leagueNumber);
    Add("</title>\n<style>").Add(kStyle).Add("</style>\n</head>\n<body>\n");
    Add("<p><a href=\"index.html\">League ").Add(standing_.leagueNumber);
    Add(" standings</a></p>\n");
    Add("<h1>").BbsLabel(bbs).Add("</h1>\n<dl>\n<dt>Address</dt><dd>").T(bbs.address);
    Add("</dd>\n<dt>Place</dt><dd>").T(bbs.place).Add("</dd>\n<dt>Booths</dt><dd>");
    Add(static_cast<long>(bbs.booths.size())).Add("</dd>\n<dt>Votes</dt><dd>").Add(bbs.votes);
    Add("</dd>\n</dl>\n");
    if (bbs.booths.empty()) Add("<p>No booths.</p>\n");
    for (const Standing::Booth& booth : bbs.booths) {
      Add("<section class=\"booth\">\n<h2>").T(booth.name).Add("</h2>\n");
      if (!booth.text.empty()) Add("<p>").T(booth.text).Add("</p>\n");
      if (!booth.description.empty()) Add("<p>").T(booth.description).Add("</p>\n");
      Add("<table>\n<caption class=\"muted\">Made ").Add(UtcTime(booth.madeTime)).Add("; ");
      if (booth.expires) {
        Add("expires after ").Add(booth.expireDays).Add(" days, on ");
        // Widened to 64 bits before multiplying: 24856 days make 2147558400 seconds, already past
        // the 32-bit limit of 2147483647.
        Add(UtcTime(int64_t{booth.madeTime} + int64_t{booth.expireDays} * 86400));
      } else {
        Add("never expires");
      }
      Add("</caption>\n<thead><tr><th scope=\"col\">Choice</th>"
          "<th class=\"n\" scope=\"col\">Votes</th><th class=\"n\" scope=\"col\">Share</th>"
          "<th scope=\"col\"><span class=\"muted\">Bar</span></th></tr></thead>\n<tbody>\n");
      for (const Standing::Choice& choice : booth.choices) {
        // In tenths of a percent: the bar's width, and the share shown rounded to a percent.
        const long tenths = std::lround(1000.0 * booth.Share(choice.votes));
        Add("<tr><td>").T(choice.text).Add("</td><td class=\"n\">").Add(choice.votes);
        // Adding 5 rounds to the nearest percent: a share of two thirds is 667 tenths, shown as
        // 67% beside a bar 66.7% wide.
        Add("</td><td class=\"n\">").Add((tenths + 5) / 10);
        Add("%</td><td class=\"bar\" aria-hidden=\"true\"><div><span style=\"width:");
        // Put together from integers, so the decimal sign is the point that CSS needs, whatever
        // the locale.
        Add(tenths / 10).Add(".").Add(tenths % 10).Add("%\"></span></div></td></tr>\n");
      }
      Add("</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td class=\"n\">").Add(booth.total);
      // Written outright, since the rounded shares above need not add up to it: three equal
      // choices show 33% each. With no votes the cell stays empty.
      Add("</td><td class=\"n\">").Add(booth.total > 0 ? "100%" : "");
      Add("</td><td></td></tr></tfoot>\n</table>\n</section>\n");
    }
    Add("</body>\n</html>\n");
    return out_;
  }

 private:
  // Appends without escaping, so it is for markup and for text made here. League text must go in
  // through T, or a less-than sign in a booth's name would be read as markup. Returning the maker
  // lets calls chain.
  PageMaker& Add(std::string_view text) {
    out_.append(text);
    return *this;
  }
  // The longest 64-bit value has 19 digits and a sign, so to_chars cannot run out of room and its
  // error code is not looked at. It writes no terminator, hence the append by range.
  PageMaker& Add(long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
    return *this;
  }

  // A league text as it stands in element text or an attribute value. Runs of bytes that stand
  // as they are go in whole.
  PageMaker& T(const std::string& leagueText) {
    if (table_.empty()) return Add(EscapeHtml(VisibleText(leagueText, charset_)));
    const char* text = leagueText.data();
    const size_t size = leagueText.size();
    // Marks the start of the run not yet copied. For "A&B" the loop stops at i = 1, adds A and the
    // table's entry for the ampersand, and sets plain to 2; the append after the loop adds B. A
    // text with nothing to replace is copied whole by that last append.
    size_t plain = 0;
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (asIs_[c]) continue;
      out_.append(text + plain, i - plain);
      out_.append(table_[c]);
      plain = i + 1;
    }
    out_.append(text + plain, size - plain);
    return *this;
  }

  // The index's cells of what the packet history says of a BBS.
  void PacketCells(const Standing::Bbs& bbs) {
    Add("<td>");
    if (bbs.number == standing_.thisBbs) {
      Add("<span class=\"muted\">this BBS</span>");
    } else if (bbs.lastApplied) {
      Add(UtcTime(*bbs.lastApplied));
    } else {
      Add("<span class=\"muted\">none in 60 days</span>");
    }
    Add("</td><td>");
    const char* separator = "";
    for (const PacketGap& gap : bbs.gaps) {
      // A gap from 5 to 5 reads "hop serial 5", one from 8 to 9 reads "hop serials 8–9"; a
      // semicolon parts one gap from the next.
      Add(separator).Add(gap.first == gap.last ? "hop serial " : "hop serials ").Add(gap.first);
      if (gap.last != gap.first) Add("\xE2\x80\x93").Add(gap.last);
      Add(" never arrived");
      separator = "; ";
    }
    if (bbs.waiting > 0) {
      Add(separator).Add(bbs.waiting).Add(bbs.waiting == 1 ? " packet waits" : " packets wait");
      Add(" for earlier ones");
    }
    if (*separator == '\0') Add("<span class=\"muted\">none</span>");
    Add("</td><td>");
    if (bbs.MayLag()) Add("<strong>may lag</strong>");
    Add("</td>");
  }

  // Everything of a page's head up to its title's text.
  void Head() {
    // The policy keeps the page from loading or running anything, scripts and images included, but
    // allows inline styles. Both the style element and the bar widths in style attributes need
    // that; without it the pages would lose their layout and their bars.
    Add("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n"
        "<title>");
  }

  PageMaker& BbsLabel(const Standing::Bbs& bbs) {
    return Add("BBS ").Add(bbs.number).Add(" ").T(bbs.name);
  }

  // The opening of a link to a BBS's page.
  PageMaker& Link(int bbs) { return Add("<a href=\"").Add(PageName(bbs)).Add("\">"); }

  const Standing& standing_;
  const Charset& charset_;
  std::vector<std::string> table_;
  std::array<bool, 256> asIs_{};  // bytes shown as themselves
  std::string out_;
};

}  // namespace

bool ForEachPage(const Standing& standing, const Charset& charset,
                 const std::function<bool(const std::string& name, std::string_view bytes)>& put) {
  // put gets a view into the maker's one buffer, so it must use or copy the bytes before it
  // returns. The first put that returns false ends the walk, and no later page is made.
  PageMaker maker(standing, charset);
  if (!put("index.html", maker.Index())) return false;
  for (const Standing::Bbs& bbs : standing.bbses) {
    if (!put(PageName(bbs.number), maker.Page(bbs))) return false;
  }
  return true;
}

int WriteSite(const std::string& siteDir, const Charset& charset) {
  try {
    // Declared at this level so that a lock ReadStanding leaves in it is held until the site has
    // been committed or given up.
    std::optional<FileLock> runLock;
    const Standing standing = ReadStanding(runLock);
    std::string error;
    std::optional<publish::DirectoryReplacement> site =
        publish::DirectoryReplacement::Begin(siteDir, error);
    if (site) {
      const bool written =
          ForEachPage(standing, charset, [&](const std::string& name, std::string_view bytes) {
            return site->Write(name, bytes);
          });
      // Commit is reached only when every page was written. If either step fails, the reason is
      // taken from site, and the message and exit code 2 follow.
      if (written && site->Commit()) return 0;
      error = site->error();
    }
    std::fprintf(stderr, "zepinfo: the site was not written: %s; %s is as it was\n", error.c_str(),
                 siteDir.c_str());
  } catch (const Fatal& fatal) {
    std::fprintf(stderr, "zepinfo: %s\n", FatalLine(fatal).c_str());
  }
  return 2;
}

}  // namespace zep::info
