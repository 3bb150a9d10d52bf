/*
 * Turns a list of steps into the record's text and back, working on memory alone and keeping no
 * state between calls. Encode writes each step as four tab-separated fields; Decode splits the
 * text into lines and passes each one between the head and the end to DecodeStep. The first line
 * that does not fit ends the decoding, so a caller gets the whole list or nothing. Written bytes
 * travel as hex through EncodeRuns and DecodeRuns, so a tab or line feed among them cannot break
 * the layout.
 */
#include "unit/intent_record.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace zep::intent {
namespace {

constexpr std::string_view kHead = "zepunit 1";
constexpr std::string_view kEnd = "end";

void AppendHex(std::string& out, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  // Unsigned, so that a byte of 0x80 or more cannot give a negative index: 0x2b gives the indices
  // 2 and 11, written "2b".
  for (unsigned char c : bytes) {
    out[at++] = kDigits[c >> 4];
    out[at++] = kDigits[c & 15];
  }
}

// Gives -1 for any other character, upper-case hex included, since AppendHex writes lower case
// only.
int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// "OFFSET HEX" pairs separated by spaces.
void EncodeRuns(std::string& out, const Runs& runs) {
  bool first = true;
  for (const auto& [offset, bytes] : runs) {
    if (!first) out += ' ';
    first = false;
    out += std::to_string(offset);
    out += ' ';
    AppendHex(out, bytes);
  }
}

// The words of a detail, split at white space.
std::vector<std::string_view> Words(std::string_view text) {
  // The words are views into text, which must outlive them.
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// An empty detail gives an empty list, not a failure; DecodeStep decides whether the kind allows
// that.
std::optional<Runs> DecodeRuns(std::string_view detail) {
  const std::vector<std::string_view> words = Words(detail);
  if (words.size() % 2 != 0) return std::nullopt;
  Runs runs;
  for (size_t i = 0; i < words.size(); i += 2) {
    // Copied because strtoll needs a terminating zero, which a view into the record lacks.
    const std::string at(words[i]);
    std::optional<std::string> bytes = Unhex(words[i + 1]);
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success.
    errno = 0;
    const long long offset = std::strtoll(at.c_str(), &end, 10);
    if (!bytes || end == at.c_str() || *end != '\0' || offset < 0 || errno != 0) {
      return std::nullopt;
    }
    // Every byte written lies where a file offset can reach.
    if (offset > std::numeric_limits<int64_t>::max() / 2 - static_cast<int64_t>(bytes->size())) {
      // The length is taken from the limit, not added to the offset, so the check cannot overflow.
      return std::nullopt;
    }
    runs.emplace_back(static_cast<int64_t>(offset), std::move(*bytes));
  }
  return runs;
}

// The tab-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  // The last field is kept even when empty: a rename's line ends in a tab and still has four
  // fields.
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<Step> DecodeStep(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != 4 || fields[0].size() != 1) return std::nullopt;
  Step step;
  step.kind = static_cast<StepKind>(fields[0][0]);
  // Copied out of the line, so the step does not depend on the record's memory.
  step.from = fields[1];
  step.to = fields[2];
  const std::string_view detail = fields[3];
  if (step.to.empty()) return std::nullopt;
  switch (step.kind) {
    case StepKind::kRename:
    case StepKind::kLink:
      if (step.from.empty()) return std::nullopt;
      return step;
    case StepKind::kDelete:
      if (detail.empty()) return std::nullopt;
      step.identity = detail;
      return step;
    case StepKind::kTree:
      // Only aside directories are removed whole: any other name there would take a league
      // directory with it.
      if (!IsAsideName(step.to)) return std::nullopt;
      return step;
    case StepKind::kAppend:
    // A change in place may have any number of runs, even none.
    case StepKind::kPatch: {
      std::optional<Runs> runs = DecodeRuns(detail);
      if (!runs || (step.kind == StepKind::kAppend && runs->size() != 1)) return std::nullopt;
      step.runs = std::move(*runs);
      return step;
    }
  }
  return std::nullopt;  // an unknown kind
}

}  // namespace

std::string Encode(std::span<const Step> steps) {
  std::string record(kHead);
  record += '\n';
  for (const Step& step : steps) {
    record += static_cast<char>(step.kind);
    record += '\t';
    record += step.from;
    record += '\t';
    record += step.to;
    record += '\t';
    if (step.kind == StepKind::kAppend || step.kind == StepKind::kPatch) {
      EncodeRuns(record, step.runs);
    } else if (step.kind == StepKind::kDelete) {
      record += step.identity;
    }
    record += '\n';
  }
  record += kEnd;
  record += '\n';
  return record;
}

std::optional<std::vector<Step>> Decode(std::string_view record) {
  std::vector<Step> steps;
  bool head = true;
  for (size_t start = 0; start < record.size();) {
    size_t end = record.find('\n', start);
    // A last line without a line feed runs to the end of the record.
    if (end == std::string_view::npos) end = record.size();
    const std::string_view line = record.substr(start, end - start);
    start = end + 1;
    if (head) {
      if (line != kHead) return std::nullopt;
      head = false;
      continue;
    }
    // Whatever follows the end line is not read.
    if (line == kEnd) return steps;
    std::optional<Step> step = DecodeStep(line);
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  return std::nullopt;  // no end line
}

}  // namespace zep::intent
