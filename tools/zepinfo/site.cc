#include "zepinfo/site.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "formats/league_files.h"
#include "platform/fatal.h"
#include "platform/published.h"

namespace zep::info {

std::string VisibleText(const std::string& leagueText, const Charset& charset) {
  const std::string utf8 = charset.ToUtf8(leagueText);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20) {
      // U+2400 and on: the control pictures, one per C0 control.
      out += "\xE2\x90";
      out += static_cast<char>(0x80 + c);
    } else if (c == 0x7F) {
      out += "\xE2\x90\xA1";
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";  // a C1 control, which has no picture
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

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

std::string Number(long value) {
  return std::to_string(value);
}

std::string PageName(int bbs) {
  return files::BoothDatabaseBase(bbs) + ".html";
}

// Each byte of a single-byte code page as the pages show it: in UTF-8, a control as its picture,
// escaped. Empty when the code page is not one where every byte alone is one character.
std::vector<std::string> ByteTable(const Charset& charset) {
  std::vector<std::string> table;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    if (charset.ToUtf8(one).find("\xEF\xBF\xBD") != std::string::npos) return {};
    table.push_back(EscapeHtml(VisibleText(one, charset)));
  }
  return table;
}

struct Writer {
  const Standing& standing;
  const Charset& charset;
  std::vector<std::string> table = ByteTable(charset);

  std::string T(const std::string& leagueText) const {
    if (table.empty()) return EscapeHtml(VisibleText(leagueText, charset));
    std::string out;
    out.reserve(leagueText.size() + 8);
    for (unsigned char c : leagueText) out += table[c];
    return out;
  }

  std::string Head(const std::string& title) const {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">\n"
           "<title>" +
           title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  }

  std::string LeagueTitle() const { return "League " + Number(standing.leagueNumber); }

  std::string BbsLabel(const Standing::Bbs& bbs) const {
    return "BBS " + Number(bbs.number) + " " + T(bbs.name);
  }

  std::string Index() const {
    std::string out = Head(LeagueTitle() + " standings");
    out += "<h1>" + LeagueTitle() + " standings</h1>\n<dl>\n";
    out += "<dt>Generation</dt><dd>" + UtcTime(standing.generation, true) + " (" +
           Number(standing.generation) + ")</dd>\n";
    out += "<dt>Limits</dt><dd>" + Number(standing.maxBbs) + " BBSes, " +
           Number(standing.maxBoothsPerBbs) + " booths each</dd>\n";
    const Standing::Bbs* hub = standing.Find(1);
    out += "<dt>Hub</dt><dd>" +
           (hub ? "<a href=\"" + PageName(1) + "\">" + BbsLabel(*hub) + "</a> (" + T(hub->address) +
                      ")"
                : std::string("BBS 1, not in the node directory")) +
           "</dd>\n";
    const Standing::Bbs* self = standing.thisBbs ? standing.Find(standing.thisBbs) : nullptr;
    out += "<dt>This copy</dt><dd>" +
           (self ? BbsLabel(*self) + " (" + T(self->address) + ")"
                 : T(standing.thisAddress) + ", not in the node directory") +
           (standing.thisIsHub ? ", the hub" : "") + "</dd>\n</dl>\n";
    if (standing.unfinishedChange) {
      out +=
          "<p><strong>A stopped run left a change to finish:</strong> these standings are from "
          "before it, until the next run of ZEPMaint completes it.</p>\n";
    }

    out +=
        "<h2>BBSes</h2>\n<table>\n<thead><tr><th class=\"n\" scope=\"col\">BBS</th>"
        "<th scope=\"col\">Name</th><th scope=\"col\">Address</th>"
        "<th class=\"n\" scope=\"col\">Booths</th><th class=\"n\" scope=\"col\">Votes</th>"
        "<th scope=\"col\">Newest booth</th></tr></thead>\n<tbody>\n";
    for (const Standing::Bbs& bbs : standing.bbses) {
      out += "<tr><td class=\"n\">" + Number(bbs.number) + "</td><td><a href=\"" +
             PageName(bbs.number) + "\">" + T(bbs.name) + "</a></td><td>" + T(bbs.address) +
             "</td><td class=\"n\">" + Number(static_cast<long>(bbs.booths.size())) +
             "</td><td class=\"n\">" + Number(bbs.votes) + "</td><td>";
      if (bbs.newest >= 0) {
        const Standing::Booth& newest = bbs.booths[static_cast<size_t>(bbs.newest)];
        out += T(newest.name) + " <span class=\"muted\">" + UtcTime(newest.madeTime) + "</span>";
      } else {
        out += "<span class=\"muted\">none</span>";
      }
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";

    out += "<h2>Booths with the most votes</h2>\n";
    const std::vector<Standing::Ranked> leaders = standing.Leaders(10);
    if (leaders.empty()) {
      out += "<p>No booths yet.</p>\n";
    } else {
      out +=
          "<table>\n<thead><tr><th scope=\"col\">Booth</th><th scope=\"col\">BBS</th>"
          "<th class=\"n\" scope=\"col\">Votes</th></tr></thead>\n<tbody>\n";
      for (const Standing::Ranked& r : leaders) {
        out += "<tr><td>" + T(r.booth->name) + "</td><td><a href=\"" + PageName(r.bbs->number) +
               "\">" + BbsLabel(*r.bbs) + "</a></td><td class=\"n\">" + Number(r.booth->total) +
               "</td></tr>\n";
      }
      out += "</tbody>\n</table>\n";
    }
    out += "</body>\n</html>\n";
    return out;
  }

  std::string Page(const Standing::Bbs& bbs) const {
    std::string out = Head(BbsLabel(bbs) + " \xE2\x80\x93 " + LeagueTitle());
    out += "<p><a href=\"index.html\">" + LeagueTitle() + " standings</a></p>\n";
    out += "<h1>" + BbsLabel(bbs) + "</h1>\n<dl>\n<dt>Address</dt><dd>" + T(bbs.address) +
           "</dd>\n<dt>Place</dt><dd>" + T(bbs.place) + "</dd>\n<dt>Booths</dt><dd>" +
           Number(static_cast<long>(bbs.booths.size())) + "</dd>\n<dt>Votes</dt><dd>" +
           Number(bbs.votes) + "</dd>\n</dl>\n";
    if (bbs.booths.empty()) out += "<p>No booths.</p>\n";
    for (const Standing::Booth& booth : bbs.booths) {
      out += "<section class=\"booth\">\n<h2>" + T(booth.name) + "</h2>\n";
      if (!booth.text.empty()) out += "<p>" + T(booth.text) + "</p>\n";
      if (!booth.description.empty()) out += "<p>" + T(booth.description) + "</p>\n";
      out +=
          "<table>\n<caption class=\"muted\">Made " + UtcTime(booth.madeTime) + "; " +
          (booth.expires ? "expires after " + Number(booth.expireDays) + " days, on " +
                               UtcTime(int64_t{booth.madeTime} + int64_t{booth.expireDays} * 86400)
                         : std::string("never expires")) +
          "</caption>\n<thead><tr><th scope=\"col\">Choice</th>"
          "<th class=\"n\" scope=\"col\">Votes</th><th class=\"n\" scope=\"col\">Share</th>"
          "<th scope=\"col\"><span class=\"muted\">Bar</span></th></tr></thead>\n<tbody>\n";
      for (const Standing::Choice& choice : booth.choices) {
        // In tenths of a percent: the bar's width, and the share shown rounded to a percent.
        const long tenths = std::lround(1000.0 * booth.Share(choice.votes));
        const std::string shown = Number((tenths + 5) / 10) + "%";
        const std::string width = Number(tenths / 10) + "." + Number(tenths % 10) + "%";
        out += "<tr><td>" + T(choice.text) + "</td><td class=\"n\">" + Number(choice.votes) +
               "</td><td class=\"n\">" + shown +
               "</td><td class=\"bar\" aria-hidden=\"true\"><div><span style=\"width:" + width +
               "\"></span></div></td></tr>\n";
      }
      out += "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td class=\"n\">" +
             Number(booth.total) + "</td><td class=\"n\">" + (booth.total > 0 ? "100%" : "") +
             "</td><td></td></tr></tfoot>\n</table>\n</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
  }
};

}  // namespace

bool ForEachPage(
    const Standing& standing, const Charset& charset,
    const std::function<bool(const std::string& name, const std::string& bytes)>& put) {
  const Writer writer{standing, charset, ByteTable(charset)};
  if (!put("index.html", writer.Index())) return false;
  for (const Standing::Bbs& bbs : standing.bbses) {
    if (!put(PageName(bbs.number), writer.Page(bbs))) return false;
  }
  return true;
}

int WriteSite(const std::string& siteDir, const Charset& charset) {
  try {
    std::optional<FileLock> runLock;
    const Standing standing = ReadStanding(runLock);
    std::string error;
    std::optional<publish::DirectoryReplacement> site =
        publish::DirectoryReplacement::Begin(siteDir, error);
    if (site) {
      const bool written =
          ForEachPage(standing, charset, [&](const std::string& name, const std::string& bytes) {
            return site->Write(name, bytes);
          });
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
