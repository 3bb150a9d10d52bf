// The last step of rewriting a store through its companion file: the rewritten file takes the
// real name in one atomic rename, so the real name always holds one complete file.
#pragma once

#include <vector>

#include "platform/file.h"

namespace zep::store {

// Puts the rewritten file in place. A failing step ends the run abnormally with ERROR #10 and
// leaves the real file as it was.
void InstallRewrite(FileReplacement& replacement);

// Rewritten stores of one step waiting to be put in place together, with one flush of their
// directory for all of them. Lives for that step; what is never installed is dropped, the real
// files untouched.
class RewriteBatch {
 public:
  // Each waiting replacement holds an open file: past kMaxWaiting they are put in place first.
  static constexpr size_t kMaxWaiting = 64;
  void Add(FileReplacement replacement) {
    if (replacements_.size() >= kMaxWaiting) Install();
    replacements_.push_back(std::move(replacement));
  }
  // Puts them all in place; a failing step ends the run as InstallRewrite does.
  void Install();

 private:
  std::vector<FileReplacement> replacements_;
};

}  // namespace zep::store
