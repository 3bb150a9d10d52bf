/*
 * Reads league text files value by value and checks a nodelist source for entries a run would
 * stumble over. ReadNodelist draws four values per entry from a ValueLineReader, each value
 * knowing its line, and keeps an entry the file cuts short instead of dropping it. NodelistFaults
 * then works on those entries alone, without the file, and uses IsNumber and AddressParses to
 * judge the texts.
 */
#include "zepinfo/value_lines.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "config/run_context.h"
#include "formats/node_directory.h"
#include "formats/value_lines.h"
#include "transport/netmail.h"

namespace zep::info {

std::optional<ValueLineReader> ValueLineReader::Open(const std::string& dosPath) {
  // The file is opened twice because reading it whole moves the position: one handle supplies the
  // bytes for counting lines, the other stays at the start for Next.
  std::optional<File> counting = File::Open(dosPath, File::Mode::kRead);
  std::optional<File> file = File::Open(dosPath, File::Mode::kRead);
  if (!counting || !file) return std::nullopt;
  return ValueLineReader(std::move(*file), counting->ReadAll());
}

std::optional<ValueLine> ValueLineReader::Next(int16_t maxLength) {
  ValueLine value;
  ReadValueLine(value.text, maxLength, file_);
  // An empty value is taken as the end, so callers can loop until nothing comes back.
  if (value.text.empty()) return std::nullopt;
  // The value's line is the one holding the last byte read.
  const int64_t end = std::clamp<int64_t>(file_.Position(), 1, static_cast<int64_t>(bytes_.size()));
  value.line = 1 + static_cast<int>(std::count(bytes_.begin(), bytes_.begin() + end - 1, '\n'));
  return value;
}

std::vector<NodelistEntry> ReadNodelist(const std::string& dosPath) {
  std::vector<NodelistEntry> entries;
  std::optional<ValueLineReader> reader = ValueLineReader::Open(dosPath);
  if (!reader) return entries;
  while (std::optional<ValueLine> number = reader->Next(17)) {
    NodelistEntry entry;
    entry.line = number->line;
    // The text is kept beside the converted number so that a fault can quote what was written.
    entry.number = number->text;
    entry.bbsId = static_cast<int16_t>(IntegerValue(number->text));
    std::string* texts[] = {&entry.text1, &entry.address, &entry.text2};
    const int16_t sizes[] = {ZEPNodeStruct::kDescription1Size, ZEPNodeStruct::kAddressSize,
                             ZEPNodeStruct::kDescription2Size};
    // Stops at the first missing value. A file ending after the name leaves text1 set, address and
    // text2 empty and complete false; the entry is still added, so NodelistFaults can report it.
    for (int i = 0; i < 3 && entry.complete; ++i) {
      std::optional<ValueLine> text = reader->Next(sizes[i]);
      if (text) {
        *texts[i] = text->text;
      } else {
        entry.complete = false;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A decimal text as IntegerValue reads it: blanks, an optional sign, at least one digit.
bool IsNumber(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
  // A text of blanks only leaves i at npos and a lone sign leaves it at the end; the size test
  // turns both away before text[i] is read. Only the first digit is looked at, so "12abc" passes
  // as well as " -5".
  return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

bool AddressParses(const std::string& address) {
  // It parses when writing it back gives the same text (a point 0 may be written or not).
  const std::string again = AddressText(ParseAddress(address));
  // So "1:2/3.0" is accepted although it is written back as "1:2/3".
  return address == again || address == again + ".0";
}

std::vector<NodelistFault> NodelistFaults(const std::vector<NodelistEntry>& entries, int maxBbs) {
  std::vector<NodelistFault> faults;
  // The code is kept as a bare pointer, so callers pass string literals, which last as long as the
  // program.
  const auto add = [&faults](const char* code, std::string text, std::string fix) {
    faults.push_back({code, std::move(text), std::move(fix)});
  };
  const int limit = maxBbs > 0 ? maxBbs : 32000;
  std::map<int, int> numberLines;
  std::map<std::string, std::pair<int, int>> addressLines;  // address: line, BBS
  int previous = 0;
  for (const NodelistEntry& e : entries) {
    const std::string at = "line " + std::to_string(e.line) + ": ";
    if (!IsNumber(e.number)) {
      add("nodelist-not-a-number",
          at + "\"" + e.number +
              "\" is not a BBS number; every entry is four lines: number, name, address, place",
          "write each entry as four lines: number, name, address, place");
    } else if (e.bbsId < 1 || e.bbsId > limit) {
      add("nodelist-out-of-range",
          at + "BBS " + std::to_string(e.bbsId) +
              " is out of range: the league numbers its BBSes from 1 to " + std::to_string(limit),
          "number the BBS from 1 to " + std::to_string(limit));
    }
    // Looked up before the order is checked, because a repeated number is also not above the
    // highest one so far and would be reported as out of order. For 1, 3, 2, 3 the 2 is out of
    // order and the second 3 is listed twice.
    if (auto seen = numberLines.find(e.bbsId); seen != numberLines.end()) {
      add("nodelist-number-twice",
          at + "BBS " + std::to_string(e.bbsId) + " is listed twice (also on line " +
              std::to_string(seen->second) +
              "); COMPILE would put every later entry at the wrong number",
          "give each BBS its own number");
    } else if (e.bbsId <= previous) {
      add("nodelist-out-of-order",
          at + "BBS " + std::to_string(e.bbsId) + " comes after BBS " + std::to_string(previous) +
              "; numbers must rise, or COMPILE puts every later entry at the wrong number",
          "list the entries by rising number");
    }
    // emplace keeps the first line seen for a number, so each later repeat refers back to that
    // one.
    numberLines.emplace(e.bbsId, e.line);
    // Holds the highest number so far, not the last one: in 1, 5, 2, 3 both the 2 and the 3 are
    // reported as coming after 5.
    previous = std::max(previous, e.bbsId);
    if (!e.complete) {
      add("nodelist-cut-short",
          at + "the entry of BBS " + std::to_string(e.bbsId) +
              " ends before its four lines (number, name, address, place)",
          "complete the entry: number, name, address, place");
      // The address may be one of the values that are missing, so checking it would only add a
      // second fault for the same cause. The number has been checked and recorded by now.
      continue;
    }
    if (!AddressParses(e.address)) {
      add("nodelist-bad-address",
          at + "the address \"" + e.address + "\" of BBS " + std::to_string(e.bbsId) +
              " is not zone:net/node or zone:net/node.point",
          "write the address as zone:net/node or zone:net/node.point");
    }
    if (auto seen = addressLines.find(e.address); seen != addressLines.end()) {
      add("nodelist-address-twice",
          at + "the address " + e.address + " is BBS " + std::to_string(seen->second.second) +
              "'s too (line " + std::to_string(seen->second.first) + "); the first one wins",
          "give each BBS its own address");
    } else {
      // Only the first holder of an address is stored, so a third BBS with it is also told of the
      // one that wins.
      addressLines.emplace(e.address, std::make_pair(e.line, e.bbsId));
    }
  }
  return faults;
}

}  // namespace zep::info
