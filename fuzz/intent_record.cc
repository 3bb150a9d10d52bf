// Fuzz target: the intent record a stopped or cut run leaves for the next one to finish. Every
// "@" of the input stands for the data directory's host path and a slash, so that the steps name
// files that are there: a data file, its aside file, a journal, a file to delete. A record that
// recovery calls damaged is named and changes no file; one it finishes is gone afterwards, and
// finishing it a second time (as after a power cut that lost its removal) changes nothing more.
#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "fuzz/support.h"
#include "platform/file_system.h"
#include "unit/transaction.h"

namespace zep::fuzz {
namespace {

const char kIntent[] = "ZEP/zepmaint.unt";

// Every file below the scratch root by relative path, with its bytes.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code failed;
  for (auto it = std::filesystem::recursive_directory_iterator(root, failed);
       it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    if (failed) break;
    if (!it->is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    files[relative] = ReadFile(relative).value_or("");
  }
  return files;
}

// The record's lines, each split at its tabs.
std::vector<std::vector<std::string>> Lines(const std::string& record) {
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  while (start < record.size()) {
    size_t end = record.find('\n', start);
    if (end == std::string::npos) end = record.size();
    std::vector<std::string>& fields = lines.emplace_back();
    for (size_t from = start;;) {
      const size_t tab = std::min(record.find('\t', from), end);
      fields.push_back(record.substr(from, tab - from));
      if (tab == end) break;
      from = tab + 1;
    }
    start = end + 1;
  }
  return lines;
}

// Whether every name of the record lies in the data directory, so that no input reaches a file
// outside the scratch directory.
bool NamesOnlyData(const std::string& record, const std::string& data) {
  for (const std::vector<std::string>& fields : Lines(record)) {
    for (size_t field = 1; field < fields.size() && field < 3; ++field) {
      const std::string& name = fields[field];
      if (name.empty()) continue;
      if (name.rfind(data + "/", 0) != 0 || name.find("/..") != std::string::npos ||
          name.find('\0') != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

// Whether no name is the target or source of two steps, but for appends and changes in place of
// one file: the unit never writes such records, and only for the others is finishing twice the
// same as finishing once (a rename of a file a later step links from, say).
bool NamesOnce(const std::string& record) {
  std::map<std::string, std::string> kinds;  // name to the kinds of the steps naming it
  for (const std::vector<std::string>& fields : Lines(record)) {
    if (fields.size() != 4 || fields[0].size() != 1) continue;
    for (size_t field = 1; field < 3; ++field) {
      if (!fields[field].empty()) kinds[fields[field]] += fields[0];
    }
  }
  for (const auto& [name, kind] : kinds) {
    if (kind.size() > 1 && kind.find_first_not_of("AP") != std::string::npos) return false;
  }
  return true;
}

void Target(Input& input) {
  const uint8_t layout = input.Byte();
  WriteFile("ZEP/data/bbs00001.dat", std::string(4414, 'a'));
  if (layout & 1) WriteFile("ZEP/data/bbs00001.dat.zu$", std::string(2207, 'b'));
  if (layout & 2) WriteFile("ZEP/data/update.dat", std::string(102, 'u'));
  if (layout & 4) WriteFile("ZEP/data/old.dat", "old");
  if (layout & 8) WriteFile("ZEP/data/new.msg.zu$", "message");
  const std::string root = fs::HostPath(DosName("")).value_or("");
  const std::string data = fs::HostPath(DosName("ZEP/data")).value_or("");
  Check(!root.empty() && !data.empty(), "the scratch directory has no host path");
  std::string record = input.Rest();
  for (size_t at = 0; (at = record.find('@', at)) != std::string::npos; at += data.size() + 1) {
    record.replace(at, 1, data + "/");
  }
  if (!NamesOnlyData(record, data)) return;
  WriteFile(kIntent, record);
  const std::map<std::string, std::string> before = Files(root);

  const FileTransaction::Recovery first =
      FileTransaction::Recover(DosName(kIntent), {DosName("ZEP/data")});
  if (!first.ok) {
    Check(!first.error.empty(), "a record that could not be finished is not named");
    if (first.error.find("damaged") != std::string::npos) {
      Check(Files(root) == before, "a damaged intent record changed files");
    }
    return;
  }
  Check(!ReadFile(kIntent), "a finished intent record stayed");
  if (!NamesOnce(record)) return;
  const std::map<std::string, std::string> finished = Files(root);
  // The record back, as a power cut may bring it: finishing it again changes nothing.
  WriteFile(kIntent, record);
  const FileTransaction::Recovery second =
      FileTransaction::Recover(DosName(kIntent), {DosName("ZEP/data")});
  Check(second.ok, "a record finished once could not be finished again");
  Check(Files(root) == finished, "finishing an intent record again changed files");
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::Target)
