/*
 * Builds the file names that depend on a number, tag or day; the copy, archive and pattern
 * builders insert the tag as given, so it has to come padded from LeagueTag.
 */
#include "formats/league_files.h"

#include "platform/format.h"

namespace zep::files {

std::string BoothDatabaseBase(int bbsNumber) {
  return Format("bbs%05d", bbsNumber);
}

std::string BoothDatabase(int bbsNumber) {
  return BoothDatabaseBase(bbsNumber) + ".dat";
}

// Three or more characters pass unchanged; an empty number gives "000".
std::string LeagueTag(std::string_view leagueNumber) {
  std::string tag(leagueNumber);
  while (tag.size() < 3) tag.insert(tag.begin(), '0');
  return tag;
}

std::string ControlCopy(std::string_view tag) {
  return "zepnt" + std::string(tag) + ".ctl";
}

// The day is text inserted as given, so its leading zeros are the caller's to supply.
std::string NodelistCopy(std::string_view tag, std::string_view dayOfYear) {
  return "zepnl" + std::string(tag) + "." + std::string(dayOfYear);
}

std::string NodelistCopyPattern(std::string_view tag) {
  return "zepnl" + std::string(tag) + ".*";
}

std::string BoothArchive(std::string_view tag, int number) {
  return "zepna" + std::string(tag) + Format(".%03d", number);
}

std::string BoothArchivePattern(std::string_view tag) {
  return "zepna" + std::string(tag) + ".*";
}

// No padding here: 12 gives "12.msg".
std::string MessageName(unsigned long number) {
  return Format("%lu.msg", number);
}

}  // namespace zep::files
