// What the whole-program tests read back: stored netmail messages (offsets of the stored-message
// format, read here on their own), little-endian fields, the name of a file without regard to case,
// one routine's part of a run's output, and the lines of the run log.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/little_endian.h"

namespace zep::testing {

// The parts of a stored message the tests look at.
struct StoredMessage {
  std::string subject;
  std::string destination;  // zone:net/node.point
  uint16_t destZone = 0, destNet = 0, destNode = 0, destPoint = 0;
  std::string flagsLine;  // the last line of the text
};

inline StoredMessage ReadStoredMessage(const std::string& bytes) {
  StoredMessage m;
  if (bytes.size() < 191) {
    ADD_FAILURE() << "message of " << bytes.size() << " bytes";
    return m;
  }
  m.subject = bytes.substr(72, bytes.find('\0', 72) - 72);
  m.destNode = Word(bytes, 166);
  m.destNet = Word(bytes, 174);
  m.destZone = Word(bytes, 176);
  m.destPoint = Word(bytes, 180);
  m.destination = std::to_string(m.destZone) + ":" + std::to_string(m.destNet) + "/" +
                  std::to_string(m.destNode) + "." + std::to_string(m.destPoint);
  const std::string text = bytes.substr(190, bytes.find('\0', 190) - 190);
  m.flagsLine = text.substr(text.rfind('\r') + 1);
  return m;
}

// The messages of the tree's netmail directory, 2.msg, 3.msg, ... in number order.
inline std::vector<StoredMessage> Messages(const BbsTree& tree) {
  std::vector<StoredMessage> messages;
  for (size_t n = 2; tree.Exists("MAIL/" + std::to_string(n) + ".msg"); ++n) {
    messages.push_back(ReadStoredMessage(tree.Read("MAIL/" + std::to_string(n) + ".msg")));
  }
  EXPECT_EQ(tree.List("MAIL").size(), messages.size()) << "messages not numbered 2, 3, ...";
  return messages;
}

// The entry of a directory whose name equals name without regard to case; empty when none.
inline std::string FindNamed(const BbsTree& tree, const std::string& dir, const std::string& name) {
  for (const std::string& entry : tree.List(dir)) {
    if (entry.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(entry[i])) ==
                         std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return entry;
  }
  return {};
}

// The output from the first `from` up to `to` (both included); "(missing ...)" when either is
// not there.
inline std::string Between(const std::string& out, const std::string& from, const std::string& to) {
  const size_t start = out.find(from);
  if (start == std::string::npos) return "(missing start) " + out;
  const size_t end = out.find(to, start + from.size());
  if (end == std::string::npos) return "(missing end) " + out;
  return out.substr(start, end + to.size() - start);
}

// The output from the first `from` to its end.
inline std::string From(const std::string& out, const std::string& from) {
  const size_t start = out.find(from);
  return start == std::string::npos ? "(missing start) " + out : out.substr(start);
}

// The lines of a text, without their line ends.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of a run log line: "time" for the first word, then each name=value.
inline std::map<std::string, std::string> RunLogFields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  words >> fields["time"];
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    fields[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
  }
  return fields;
}

// faketime's library goes before the sanitizer's runtime.
inline const std::map<std::string, std::string> kFaketimeEnv = {
    {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

}  // namespace zep::testing
