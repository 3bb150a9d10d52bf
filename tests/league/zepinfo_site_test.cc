// zepinfo --html and --bulletin on a made league: what the pages and the bulletin hold, how
// every league text is escaped for where it goes, the site landing whole (modes, nothing left
// beside it, league files untouched), and a run that finds the run lock held waiting and then
// giving up with the site as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/bbs_tree.h"
#include "support/standings_league.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

// Text as it stands in HTML element text and attribute values.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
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

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteStandingsLeague(tree); }

  RunResult Zepinfo(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) const {
    return RunTool(tree, ZepinfoBinary(), args, {}, env);
  }

  // Every file of the tree's program directory with its bytes, the lock files left out.
  std::map<std::string, std::string> LeagueFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(tree.Host("ZEP"))) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "zepmaint.lck" || name == "zepdoor.lck") continue;
      files[entry.path().string()] = Slurp(entry.path().string());
    }
    return files;
  }

  BbsTree tree;
};

TEST_F(SiteTest, PagesShowEveryBoothChoiceAndCountWithEveryTextEscaped) {
  const auto before = LeagueFiles();
  const std::string site = tree.Host("www/league");
  stdfs::create_directories(tree.Host("www"));
  const RunResult run = Zepinfo({"--html", site});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(LeagueFiles(), before) << "league files were changed";

  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(site)) {
    names.push_back(entry.path().filename().string());
    EXPECT_EQ(entry.status().permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read |
                  stdfs::perms::others_read)
        << entry.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bbs00001.html", "bbs00002.html", "bbs00003.html",
                                             "index.html"}));
  EXPECT_EQ(stdfs::status(site).permissions() & stdfs::perms::all,
            stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                stdfs::perms::others_read | stdfs::perms::others_exec);
  EXPECT_EQ(std::vector<std::string>{"league"}, tree.List("www")) << "left beside the site";

  const std::string index = Slurp(site + "/index.html");
  const std::string hub = Slurp(site + "/bbs00001.html");
  const std::string member = Slurp(site + "/bbs00002.html");
  for (const std::string& text :
       {std::string("<!DOCTYPE html>"), std::string("<meta charset=\"utf-8\">"),
        std::string("<title>League 7 standings</title>"), std::string("prefers-color-scheme:dark"),
        std::string("default-src 'none'"), std::string("<a href=\"bbs00002.html\">") + kUtf8Name,
        std::string("1:234/6"), std::string("2023-11-14 22:13:20 UTC"),
        std::string("10 BBSes, 20 booths each"), Escaped("<b onmouseover=alert(3)>x</b>"),
        std::string("Holiday ") + kUtf8Name}) {
    EXPECT_NE(index.find(text), std::string::npos) << text;
  }
  // What the packet history says of each BBS: BBS 2 lost hop serials 4 to 6 and has a packet
  // waiting, BBS 3 is in step; a packet applied without an identity names no maker.
  for (const std::string& row : {
           std::string("<td><span class=\"muted\">this BBS</span></td><td><span "
                       "class=\"muted\">none</span></td><td></td></tr>"),
           std::string("<td>2023-11-18 22:13 UTC</td><td>hop serials 4\xE2\x80\x93"
                       "6 never arrived; 1 packet waits for earlier ones</td><td><strong>may "
                       "lag</strong></td></tr>"),
           std::string("<td>2023-11-18 23:13 UTC</td><td><span class=\"muted\">none</span>"
                       "</td><td></td></tr>"),
       }) {
    EXPECT_NE(index.find(row), std::string::npos) << row;
  }
  EXPECT_NE(index.find("A BBS marked <strong>may lag</strong>"), std::string::npos);
  // A booth: each choice with its count and share, the total, the dates.
  for (const std::string& text :
       {std::string("<td>Pizza</td><td class=\"n\">5</td><td class=\"n\">71%</td>"),
        std::string("<td>Soup</td><td class=\"n\">2</td><td class=\"n\">29%</td>"),
        std::string("<td>Salad</td><td class=\"n\">0</td><td class=\"n\">0%</td>"),
        std::string("<th scope=\"row\">Total</th><td class=\"n\">7</td>"),
        std::string("Made 2023-11-15 22:13 UTC; never expires"),
        std::string("expires after 30 days, on 2023-12-16 22:13 UTC"),
        std::string("<td>Minus</td><td class=\"n\">-5</td><td class=\"n\">0%</td>"),
        std::string("<td>Plus</td><td class=\"n\">3</td><td class=\"n\">100%</td>"),
        std::string("expires after 32767 days, on 2113-08-01 22:13 UTC"),
        std::string("<td>Sea \xC2\xBD</td>"),
        std::string("<td>Hills \xE2\x94\x80\xE2\x94\x80</td>"),
        std::string("<td>") + kLongChoice + "</td>", "<p>" + kLongWord + "</p>",
        std::string("overflow-wrap:anywhere")}) {
    EXPECT_NE(hub.find(text), std::string::npos) << text;
  }
  for (const HostileText& text : HostileTexts()) {
    SCOPED_TRACE(text.what);
    EXPECT_NE(member.find("<td>" + Escaped(text.shown) + "</td>"), std::string::npos);
  }
  // Nothing a league text holds became markup: the only tags are the page's own.
  for (const std::string& page : {index, hub, member}) {
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    EXPECT_EQ(page.find("<b "), std::string::npos);
    EXPECT_EQ(page.find('\x1B'), std::string::npos);
    EXPECT_EQ(page.find('\x07'), std::string::npos);
  }
  EXPECT_NE(Slurp(site + "/bbs00003.html").find("No booths."), std::string::npos);
}

TEST_F(SiteTest, ASecondRunReplacesTheSiteWholeAndAFailedOneLeavesItAsItWas) {
  const std::string site = tree.Host("site");
  ASSERT_EQ(Zepinfo({"--html", site}).exitCode, 0);
  tree.WriteText("site/stale.html", "from before");
  // The league changes: BBS 2's booths go.
  tree.Remove("ZEP/data/bbs00002.dat");
  const RunResult again = Zepinfo({"--html", site});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_FALSE(tree.Exists("site/stale.html"));
  EXPECT_NE(Slurp(site + "/bbs00002.html").find("No booths."), std::string::npos);
  EXPECT_EQ(tree.List(""), (std::vector<std::string>{"ARC", "IN", "MAIL", "ZEP", "site"}))
      << "left beside the site";
  EXPECT_FALSE(tree.Exists("ZEP/data/bbs00002.dat")) << "a missing database was created";

  // Another run holds the run lock: the site waits, gives up and stays as it was.
  const std::string before = Slurp(site + "/index.html");
  tree.WriteNodes({{1, "1:234/5", "Renamed Hub", "Here"}}, 10);
  const int fd = open(tree.Host("ZEP/zepmaint.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // A lock of this process conflicts with zepinfo's, which runs as a child.
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  const RunResult held = Zepinfo({"--html", site}, {{"ZEPMAINT_LOCK_TIMEOUT", "1"}});
  close(fd);
  EXPECT_EQ(held.exitCode, 2);
  EXPECT_NE(held.out.find("is under way; waiting for it to end"), std::string::npos) << held.out;
  EXPECT_NE(held.err.find("zepmaint.lck is still held by"), std::string::npos) << held.err;
  EXPECT_EQ(Slurp(site + "/index.html"), before);

  // A target that is no directory is refused and left alone.
  tree.WriteText("plain", "a file");
  const RunResult refused = Zepinfo({"--html", tree.Host("plain")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("is not a directory"), std::string::npos) << refused.err;
  EXPECT_EQ(tree.Read("plain"), "a file");
}

// The bulletin's lines without their ANSI colour sequences; a test failure for any other escape.
std::vector<std::string> BulletinLines(const std::string& bytes, bool ansi) {
  std::string plain = bytes;
  if (ansi) {
    plain.clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const size_t end = bytes.find_first_not_of("0123456789;", i + 2);
      if (bytes.compare(i, 2, "\x1B[") == 0 && end != std::string::npos && bytes[end] == 'm') {
        i = end;
      } else {
        plain += bytes[i];
      }
    }
  }
  EXPECT_EQ(plain.find('\x1B'), std::string::npos) << "an escape other than a colour";
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < plain.size()) {
    const size_t end = plain.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "the last line has no CR LF";
    if (end == std::string::npos) break;
    lines.push_back(plain.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u) << line;  // one byte a column in CP437
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a lone line end: " << line;
  }
  return lines;
}

TEST_F(SiteTest, TheBulletinIsCp437In79ColumnsWithCrLfAndNoEscapesOfTheLeague) {
  const RunResult plain = Zepinfo({"--bulletin", tree.Host("standings.asc")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string text = tree.Read("standings.asc");
  const std::vector<std::string> lines = BulletinLines(text, false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "League 7 standings");
  EXPECT_NE(text.find("    2  " + kCp437Name), std::string::npos) << "CP437 bytes as stored";
  EXPECT_NE(text.find(std::string(79, '\xC4')), std::string::npos) << "a rule of box drawing";
  EXPECT_NE(text.find("bell^Gesc^[[2Jend"), std::string::npos) << "controls in caret form";
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_NE(text.find("    Pizza"), std::string::npos);
  // The packets of each BBS, as the site's index gives them.
  for (const std::string& row : {
           std::string("    1  The Hub                    this BBS"),
           "    2  " + kCp437Name + std::string(25 - kCp437Name.size(), ' ') +
               "  2023-11-18 22:13 UTC  3 lost, 1 wait  may lag",
           std::string("    3  <b onmouseover=alert(3)>x  2023-11-18 23:13 UTC  none"),
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row;
  }
  // The 62-letter choice is cut at the 60 columns of its field.
  EXPECT_NE(text.find("    " + std::string(60, 'W') + " "), std::string::npos);
  EXPECT_EQ(text.find(std::string(61, 'W')), std::string::npos);
  EXPECT_EQ(stdfs::status(tree.Host("standings.asc")).permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read |
                stdfs::perms::others_read);

  const RunResult ansi = Zepinfo({"--ansi", "--bulletin", tree.Host("standings.ans")});
  ASSERT_EQ(ansi.exitCode, 0) << ansi.err;
  const std::string coloured = tree.Read("standings.ans");
  BulletinLines(coloured, true);
  // Pizza has 5 of 7 votes: 14 of 20 blocks full.
  EXPECT_NE(coloured.find(std::string(14, '\xDB') + std::string(6, '\xB0')), std::string::npos);
  EXPECT_NE(coloured.find("\x1B[32m"), std::string::npos);
  EXPECT_EQ(tree.List(""), (std::vector<std::string>{"ARC", "IN", "MAIL", "ZEP", "standings.ans",
                                                     "standings.asc"}))
      << "left beside the bulletins";
}

}  // namespace
}  // namespace zep::testing
