// zepinfo --html DIR: the league's standings as a static site, index.html and a page per BBS,
// self-contained HTML5 in UTF-8. Every league text is escaped for where it goes and its control
// characters are shown as symbols; nothing runs in the pages (no script, and a policy that
// forbids any). The site is built beside DIR and swapped in for it whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zepinfo/report.h"
#include "zepinfo/standings.h"

namespace zep::info {

// Makes the pages one at a time and hands each to put with its file name, index.html first, so
// that only one page is held at a time (the bytes last until the next page is made). False as
// soon as put is.
bool ForEachPage(const Standing& standing, const Charset& charset,
                 const std::function<bool(const std::string& name, std::string_view bytes)>& put);

// A league text in UTF-8 with its control characters as visible symbols, unescaped.
std::string VisibleText(const std::string& leagueText, const Charset& charset);
// Text escaped for HTML element text and attribute values alike.
std::string EscapeHtml(const std::string& utf8);

// Reads the league of the program directory here and writes the site into siteDir (a host
// path). Gives the process exit code: 0 written, 2 with the reason on standard error.
int WriteSite(const std::string& siteDir, const Charset& charset);

}  // namespace zep::info
