// The disks a power cut could leave, rebuilt from the change log a run of a test build writes
// (platform/power_log.h). The tree is read as it stands before the run; the log then gives every
// write, truncation, flush, creation, rename, link and deletion in order. A cut after the first k
// changes keeps what a flush made durable before it (a file's data by an fsync of the file, a
// name by an fsync of its directory, everything by syncfs) and of the rest one of these: nothing,
// the names without the data or the data without the names, all but one name change, the first half
// of the writes or any part of them, one write torn at its first 4096-byte boundary (cut there, or
// the file's new size kept with zeros past it; a write inside one page is lost whole). Changes of
// programs other than zepmaint (the door) count as flushed when made. One object serves one
// recorded run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zep::testing {

// A tree as a cut leaves it, by path relative to its root.
struct DiskImage {
  std::set<std::string> dirs;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> links;        // symbolic links and their targets
  std::map<std::string, int64_t> modifiedSeconds;  // times the run set (copies keep theirs)
  // Files as they were when the run started, with their identity then ("device:inode:size:
  // seconds:nanoseconds", as the intent record names a file it deletes) and time.
  struct Untouched {
    std::string identity;
    int64_t seconds = 0, nanos = 0;
  };
  std::map<std::string, Untouched> untouched;
  // Makes the tree at root hold exactly this. Host paths of the tree it was read from (in the
  // intent record, in netmail subjects) become paths of root: fromRoot and root must have the
  // same length, so that fields of fixed width keep their layout. Untouched files keep their
  // times, and the intent record names them by their new identities.
  void WriteTo(const std::string& root, const std::string& fromRoot = "") const;
};

struct PowerState {
  std::string description;  // where the cut fell and what it kept
  size_t cut = 0;           // changes made before it
  DiskImage image;
};

class PowerCuts {
 public:
  // Reads the tree at root as the run starts.
  explicit PowerCuts(const std::string& root);
  // Reads the run's log; false with why when it cannot be read.
  bool Load(const std::string& logPath, std::string& why);
  size_t Changes() const { return ops_.size(); }
  // Changes made by zepmaint up to its last (the door's after them).
  size_t CommandChanges() const { return commandEnd_; }
  size_t Flushes() const;
  // Every change, one a line, with the change after which it is durable.
  std::string Listing() const;
  // Up to limit distinct states, drawn with seed over every cut point up to CommandChanges()
  // and the cut after the last change; none equal to the tree as it stood before the run.
  std::vector<PowerState> States(size_t limit, unsigned seed) const;

  struct Op {
    char kind = 0;  // as in the log: C W T Z F S R L U M X K
    bool durable = false;
    uint64_t ino = 0;
    int64_t offset = 0;
    std::string bytes;
    std::string path, path2;  // relative to the root
    // Filled by the first pass: the model's node the op changes or flushes, and the
    // directories whose flush makes a name change durable.
    uint64_t node = 0;
    std::vector<uint64_t> dirs;
    bool noop = false;
  };

 private:
  struct Node {
    bool dir = false;
    std::string bytes;
    std::map<std::string, uint64_t> entries;
    int64_t modified = -1;
    DiskImage::Untouched start;  // of a file there when the run started
  };
  struct Model {
    std::map<uint64_t, Node> nodes;
    std::map<std::string, std::string> links;
  };
  // How one cut applies a change: whole, not at all, or a write torn at offset tornAt.
  enum class Keep { kWhole, kNot, kTornCut, kTornZero };
  static bool IsName(char kind);
  // The directory node and entry name of a relative path, when its directory is there.
  static bool Parent(const Model& model, const std::string& path, uint64_t& dir, std::string& name);
  void Apply(Model& model, const Op& op, Keep keep) const;
  DiskImage Image(const Model& model) const;
  DiskImage StateAt(size_t cut, const std::vector<Keep>& keeps) const;

  std::string root_;
  Model start_;
  std::map<uint64_t, uint64_t> startNodes_;  // host inode to node, as the run starts
  uint64_t rootNode_ = 0;
  std::vector<Op> ops_;
  std::vector<size_t> durableAt_;  // per change: the first change after which it is durable
  size_t commandEnd_ = 0;
};

}  // namespace zep::testing
