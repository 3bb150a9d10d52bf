// The results site in a real browser: headless chromium renders every page of a made league,
// and the rendered documents hold every booth, choice and count, every link of the index reaches
// its page, the packet history's columns stand in the index, CP437 letters arrive as those
// letters, and each hostile text shows as text with no script of it run (the titles and bodies
// are as written). Also makes the picture of the site the README shows. Without chromium it
// fails in CI (CI set) and is skipped elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/bbs_tree.h"
#include "support/standings_league.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

// Text as the browser serializes a text node.
std::string Serialized(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindOnPath("chromium");
    if (chromium_.empty()) {
      if (std::getenv("CI") != nullptr) {
        FAIL() << "chromium is not installed, and CI is set: scripts/install-packages installs it";
      }
      GTEST_SKIP() << "chromium is not installed (scripts/install-packages installs it)";
    }
    WriteStandingsLeague(tree);
    site_ = tree.Host("www");
    const RunResult run = RunTool(tree, ZepinfoBinary(), {"--html", site_});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  }

  // Runs chromium headless on a page of the site with a fresh profile of its own.
  RunResult Chromium(const std::vector<std::string>& what) const {
    const std::string profile = tree.Host("profile-" + std::to_string(runs_++));
    stdfs::create_directories(profile);
    std::vector<std::string> argv = {"timeout",
                                     "90",
                                     chromium_,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile};
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), what.begin(), what.end());
    return RunProgram(argv, tree.root(), {{"HOME", profile}}, "");
  }

  std::string Dom(const std::string& page) const {
    const RunResult run = Chromium({"--dump-dom", "file://" + site_ + "/" + page});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("</html>"), std::string::npos) << page << ": " << run.err;
    return run.out;
  }

  static std::string Title(const std::string& dom) {
    const size_t start = dom.find("<title>");
    const size_t end = dom.find("</title>");
    if (start == std::string::npos || end == std::string::npos) return "(none)";
    return dom.substr(start + 7, end - start - 7);
  }

  BbsTree tree;
  std::string chromium_;
  std::string site_;
  mutable int runs_ = 0;
};

TEST_F(BrowserTest, TheRenderedSiteHoldsTheLeagueAsWrittenAndRunsNothing) {
  const std::string index = Dom("index.html");
  EXPECT_EQ(Title(index), "League 7 standings");
  // Every link of the index reaches a page of the BBS it names.
  std::set<std::string> links;
  for (size_t at = index.find("href=\""); at != std::string::npos;
       at = index.find("href=\"", at + 1)) {
    links.insert(index.substr(at + 6, index.find('"', at + 6) - at - 6));
  }
  EXPECT_EQ(links, (std::set<std::string>{"bbs00001.html", "bbs00002.html", "bbs00003.html"}));
  std::map<std::string, std::string> pages;
  for (const std::string& link : links) {
    pages[link] = Dom(link);
    const std::string number = std::to_string(std::stoi(link.substr(3, 5)));
    EXPECT_NE(pages[link].find("<h1>BBS " + number + " "), std::string::npos) << link;
  }
  const std::string& hub = pages["bbs00001.html"];
  const std::string& member = pages["bbs00002.html"];
  const std::string& third = pages["bbs00003.html"];

  // The packet history's columns: BBS 2 lost packets and may lag, BBS 3 is in step.
  EXPECT_NE(index.find("<td>2023-11-18 22:13 UTC</td><td>hop serials 4\xE2\x80\x93"
                       "6 never arrived; 1 packet waits for earlier ones</td><td><strong>may "
                       "lag</strong></td>"),
            std::string::npos);
  EXPECT_NE(index.find("<td>2023-11-18 23:13 UTC</td><td><span class=\"muted\">none</span>"
                       "</td><td></td>"),
            std::string::npos);

  // Every booth, choice and count; CP437 letters and box drawing as those characters.
  EXPECT_NE(index.find(kUtf8Name), std::string::npos);
  EXPECT_EQ(Title(member), "BBS 2 " + kUtf8Name + " \xE2\x80\x93 League 7");
  EXPECT_NE(hub.find("<h2>Holiday " + kUtf8Name + "</h2>"), std::string::npos);
  for (const std::string& row :
       {std::string("<td>Pizza</td><td class=\"n\">5</td>"),
        std::string("<td>Soup</td><td class=\"n\">2</td>"),
        std::string("<td>Salad</td><td class=\"n\">0</td>"),
        std::string("<td>Sea \xC2\xBD</td><td class=\"n\">3</td>"),
        std::string("<td>Hills \xE2\x94\x80\xE2\x94\x80</td><td class=\"n\">1</td>"),
        "<td>" + kLongChoice + "</td><td class=\"n\">0</td>", "<p>" + kLongWord + "</p>"}) {
    EXPECT_NE(hub.find(row), std::string::npos) << row;
  }
  // Each hostile text as text, in the booth name and the choice; none became an element.
  int votes = 1;
  for (const HostileText& text : HostileTexts()) {
    SCOPED_TRACE(text.what);
    EXPECT_NE(member.find("<td>" + Serialized(text.shown) + "</td><td class=\"n\">" +
                          std::to_string(votes++) + "</td>"),
              std::string::npos);
  }
  EXPECT_NE(member.find("<h2>" + Serialized(HostileTexts()[1].shown) + "</h2>"), std::string::npos);
  EXPECT_EQ(Title(third),
            Serialized("BBS 3 <b onmouseover=alert(3)>x</b>") + " \xE2\x80\x93 League 7");
  for (const std::string* dom : {&index, &hub, &member, &third}) {
    for (const char* element : {"<script", "<img", "<svg", "<b ", "<i>"}) {
      EXPECT_EQ(dom->find(element), std::string::npos) << element;
    }
  }

  // The picture of the site for the README.
  const std::string picture = std::string(ZEP_BINARY_DIR) + "/site.png";
  stdfs::remove(picture);
  const RunResult shot = Chromium({"--hide-scrollbars", "--window-size=1000,900",
                                   "--screenshot=" + picture, "file://" + site_ + "/index.html"});
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_EQ(Slurp(picture).substr(0, 8), "\x89PNG\r\n\x1A\n");
}

}  // namespace
}  // namespace zep::testing
