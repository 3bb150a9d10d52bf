/*
 * Turns a log of file changes into the disk states a power cut could leave. The PowerCuts
 * constructor records the tree as it stands, so it has to run before the logged program changes
 * anything. Load then reads the log, ties the changes to numbered nodes and works out after which
 * flush each can no longer be lost. States chooses cut points and the unflushed changes that
 * survive, replays them through Apply on a copy of the start, and Image turns the nodes back into
 * paths. DiskImage::WriteTo puts such a state into a real directory.
 */
#include "support/power.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

// The unit in which a torn write reaches the disk: Apply keeps such a write only up to the next
// multiple of this.
constexpr int64_t kPage = 4096;

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The head of an intent record, and how it names a file it deletes.
constexpr const char* kRecordHead = "zepunit 1\n";
// Joins device, inode, size and modification time with colons. A file written anew can get another
// inode even with the same bytes and time, which is why WriteTo translates old identities into new
// ones.
std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + ":" +
         std::to_string(st.st_mtim.tv_nsec);
}

// Gives States one string to hash, so that equal images are found. Links are left out because no
// change alters them. The size ahead of the bytes marks where a file's contents end.
std::string Serialized(const DiskImage& image) {
  std::string out;
  for (const std::string& dir : image.dirs) out += "d " + dir + "\n";
  for (const auto& [path, bytes] : image.files) {
    out += "f " + path + " " + std::to_string(bytes.size()) + "\n" + bytes;
  }
  for (const auto& [path, seconds] : image.modifiedSeconds) {
    out += "t " + path + " " + std::to_string(seconds) + "\n";
  }
  return out;
}

}  // namespace

// Empties the root but keeps the directory itself, then lays out the image. Directories come
// before the files in them, and times come after the contents, because writing a file would set
// its time again.
void DiskImage::WriteTo(const std::string& root, const std::string& fromRoot) const {
  for (const auto& entry : stdfs::directory_iterator(root)) stdfs::remove_all(entry.path());
  for (const std::string& dir : dirs) stdfs::create_directories(root + "/" + dir);
  // Paths of the old root inside files are replaced only when both roots have the same length, so
  // that no byte after them shifts and sizes stay as they were. "/tmp/a1" may become "/tmp/b2",
  // but not "/tmp/b10".
  const bool moved = !fromRoot.empty() && fromRoot != root && fromRoot.size() == root.size();
  for (const auto& [path, bytes] : files) {
    std::string moving = bytes;
    for (size_t at = 0; moved && (at = moving.find(fromRoot, at)) != std::string::npos;) {
      moving.replace(at, root.size(), root);
      at += root.size();
    }
    std::ofstream(root + "/" + path, std::ios::binary) << moving;
  }
  for (const auto& [path, target] : links) {
    // The links are those of the start, so the directory of one may be gone in this image; the
    // link is then left out.
    std::error_code ignored;
    stdfs::create_symlink(target, root + "/" + path, ignored);
  }
  for (const auto& [path, seconds] : modifiedSeconds) {
    const struct utimbuf times = {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime((root + "/" + path).c_str(), &times);
  }
  std::vector<std::pair<std::string, std::string>> identities;
  for (const auto& [path, was] : untouched) {
    const std::string host = root + "/" + path;
    const struct timespec times[2] = {{was.seconds, was.nanos}, {was.seconds, was.nanos}};
    struct stat st;
    // The identity is taken after the old time is set, because the time is part of it. Only the
    // device and inode should then differ from the old one.
    if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0 || stat(host.c_str(), &st) != 0) continue;
    identities.emplace_back(was.identity, Identity(st));
  }
  for (const auto& [path, bytes] : files) {
    if (bytes.rfind(kRecordHead, 0) != 0 || identities.empty()) continue;
    // Read back from the disk and not taken from the image, since the root's path may already have
    // been replaced in the written file.
    std::string record = Slurp(root + "/" + path);
    for (const auto& [before, now] : identities) {
      for (size_t at = 0; (at = record.find(before, at)) != std::string::npos; at += now.size()) {
        record.replace(at, before.size(), now);
      }
    }
    std::ofstream(root + "/" + path, std::ios::binary | std::ios::trunc) << record;
  }
}

// Numbers the root 1 and every directory and file below it from 2 on. Nodes stand for inodes:
// names point to them, so a rename or a lost name leaves the contents alone. startNodes_ keeps the
// real inode of each, by which Load recognises files in the log. Symbolic links are not followed
// and get no node, only a path and a target.
PowerCuts::PowerCuts(const std::string& root) : root_(root) {
  uint64_t next = 1;
  rootNode_ = next++;
  start_.nodes[rootNode_].dir = true;
  struct stat st;
  if (lstat(root.c_str(), &st) == 0) startNodes_[st.st_ino] = rootNode_;
  std::function<void(const std::string&, uint64_t)> scan = [&](const std::string& relative,
                                                               uint64_t dirNode) {
    for (const auto& entry : stdfs::directory_iterator(root + "/" + relative)) {
      const std::string name = entry.path().filename().string();
      const std::string path = relative.empty() ? name : relative + "/" + name;
      if (lstat(entry.path().c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        start_.links[path] = stdfs::read_symlink(entry.path()).string();
        continue;
      }
      const uint64_t node = next++;
      startNodes_[st.st_ino] = node;
      start_.nodes[dirNode].entries[name] = node;
      Node& made = start_.nodes[node];
      if (S_ISDIR(st.st_mode)) {
        made.dir = true;
        scan(path, node);
      } else {
        made.bytes = Slurp(entry.path().string());
        made.start = {Identity(st), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
      }
    }
  };
  scan("", rootNode_);
}

// Tells changes of directory entries from changes of a file's data or time. The two become durable
// through different flushes, and States can lose one sort while keeping the other. K counts as a
// name although it also carries bytes.
bool PowerCuts::IsName(char kind) {
  return kind == 'C' || kind == 'R' || kind == 'L' || kind == 'U' || kind == 'M' || kind == 'X' ||
         kind == 'K';
}

// Follows all components but the last from the root. For "data/a.dat" it gives the node of "data"
// and the name "a.dat", whether or not that name exists. It fails for an empty path and when a
// directory on the way is missing, which happens in a replay that lost its creation.
bool PowerCuts::Parent(const Model& model, const std::string& path, uint64_t& dir,
                       std::string& name) {
  std::vector<std::string> parts = Components(path);
  if (parts.empty()) return false;
  name = parts.back();
  parts.pop_back();
  uint64_t node = 1;  // the root
  for (const std::string& part : parts) {
    const auto found = model.nodes.find(node);
    if (found == model.nodes.end() || !found->second.dir) return false;
    const auto entry = found->second.entries.find(part);
    if (entry == found->second.entries.end()) return false;
    node = entry->second;
  }
  const auto found = model.nodes.find(node);
  if (found == model.nodes.end() || !found->second.dir) return false;
  dir = node;
  return true;
}

// Carries out one change on the model as far as keep lets it through. A change that depends on a
// lost one must not fail: a name whose directory is missing is dropped, and data for a file whose
// creation was lost goes to a node that no name reaches, so Image does not show it.
void PowerCuts::Apply(Model& model, const Op& op, Keep keep) const {
  if (op.noop || keep == Keep::kNot) return;
  uint64_t dir = 0;
  std::string name;
  // Gives the node a path names, or 0 when there is none; node numbers start at 1.
  auto entryOf = [&](const std::string& path) -> uint64_t {
    uint64_t parent = 0;
    std::string leaf;
    if (!Parent(model, path, parent, leaf)) return 0;
    const auto& entries = model.nodes[parent].entries;
    const auto found = entries.find(leaf);
    return found == entries.end() ? 0 : found->second;
  };
  switch (op.kind) {
    case 'C':
    case 'M':
    case 'K':
      if (!Parent(model, op.path, dir, name)) return;
      model.nodes[op.node].dir = op.kind == 'M';
      if (op.kind == 'K') model.nodes[op.node].bytes = op.bytes;
      model.nodes[dir].entries[name] = op.node;
      return;
    case 'W': {
      std::string& bytes = model.nodes[op.node].bytes;
      int64_t size = static_cast<int64_t>(op.bytes.size());
      const int64_t end = op.offset + size;
      // Torn at the first page boundary inside the write; one inside a page is lost whole.
      if (keep != Keep::kWhole) {
        const int64_t boundary = (op.offset / kPage + 1) * kPage;
        // For 200 bytes at offset 4000 the boundary is 4096, so 96 bytes survive. For 100 bytes at
        // offset 4096 the boundary is 8192, past the end at 4196, so none do.
        size = boundary < end ? boundary - op.offset : 0;
      }
      // With a zero tail the file still gets its full new length. In the example of 200 bytes at
      // 4000, a file of 4000 bytes becomes 4096 long when cut, or 4200 long with 104 zero bytes at
      // the end. A file that was longer already keeps its old bytes there.
      const int64_t length = keep == Keep::kTornZero ? std::max<int64_t>(end, 0) : op.offset + size;
      if (static_cast<int64_t>(bytes.size()) < length) bytes.resize(static_cast<size_t>(length));
      bytes.replace(static_cast<size_t>(op.offset), static_cast<size_t>(size), op.bytes, 0,
                    static_cast<size_t>(size));
      return;
    }
    case 'T':
      model.nodes[op.node].bytes.resize(static_cast<size_t>(op.offset));
      return;
    case 'Z':
      model.nodes[op.node].modified = op.offset;
      return;
    case 'R':
    case 'L': {
      const uint64_t node = entryOf(op.path);
      if (node == 0 || !Parent(model, op.path2, dir, name)) return;
      // A link does not replace an existing name, while a rename does.
      if (op.kind == 'L' && model.nodes[dir].entries.count(name) != 0) return;
      model.nodes[dir].entries[name] = node;
      if (op.kind == 'R') {
        uint64_t from = 0;
        std::string leaf;
        Parent(model, op.path, from, leaf);
        // The old name goes only if it differs from the new one; otherwise renaming a file to
        // itself would delete it.
        if (from != dir || leaf != name) model.nodes[from].entries.erase(leaf);
      }
      return;
    }
    case 'U':
    case 'X':
      // Only the name goes. The node stays, since another link may still name it and a program
      // that has it open may still write to it.
      if (Parent(model, op.path, dir, name)) model.nodes[dir].entries.erase(name);
      return;
    default:
      return;
  }
}

// Reads lines of a process number, a kind and its fields, and fills ops_, durableAt_ and
// commandEnd_. Paths below the root are made relative to it. On a missing or damaged log it sets
// why and returns false.
bool PowerCuts::Load(const std::string& logPath, std::string& why) {
  std::ifstream in(logPath, std::ios::binary);
  if (!in) return why = "no log at " + logPath, false;
  const std::string prefix = root_ + "/";
  auto relative = [&](const std::string& host, bool& inside) {
    inside = host.rfind(prefix, 0) == 0;
    return inside ? host.substr(prefix.size()) : host;
  };
  std::map<int, std::string> programs;
  // The model of the run without a cut, kept up to date line by line, so that each path is looked
  // up in the tree as it was at that moment.
  Model full = start_;
  std::map<uint64_t, uint64_t> nodes = startNodes_;
  uint64_t next = 1;
  for (const auto& [ino, node] : startNodes_) next = std::max(next, node + 1);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    int pid = 0;
    char kind = 0;
    words >> pid >> kind;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (kind == 'N') {
      programs[pid] = rest;
      continue;
    }
    Op op;
    op.kind = kind;
    // Changes by programs other than zepmaint count as on the disk at once. The name comes from
    // the latest N line of the process, so that line has to come before its changes.
    op.durable = programs[pid] != "zepmaint";
    std::istringstream fields(rest);
    bool inside = true;
    switch (kind) {
      case 'W':
      case 'K': {
        int64_t size = 0;
        fields >> op.ino;
        if (kind == 'W') fields >> op.offset;
        fields >> size;
        if (kind == 'K') {
          std::string host;
          std::getline(fields, host);
          op.path = relative(host.substr(host.empty() ? 0 : 1), inside);
        }
        op.bytes.resize(static_cast<size_t>(size));
        // The bytes follow the line raw and may hold newlines, so they are read by count. The get
        // after them takes the one byte that ends them; without it the next line would start
        // wrongly.
        in.read(op.bytes.data(), size);
        in.get();
        if (!in) return why = "the log ends inside a write", false;
        break;
      }
      case 'C':
      case 'M': {
        fields >> op.ino;
        std::string host;
        std::getline(fields, host);
        op.path = relative(host.substr(host.empty() ? 0 : 1), inside);
        break;
      }
      case 'T':
      case 'Z':
        fields >> op.ino >> op.offset;
        break;
      case 'F':
        fields >> op.ino;
        break;
      case 'S':
        break;
      case 'R':
      case 'L': {
        // A tab parts the two paths, so that either may contain spaces.
        const size_t tab = rest.find('\t');
        if (tab == std::string::npos) return why = "a damaged line: " + line, false;
        bool second = true;
        op.path = relative(rest.substr(0, tab), inside);
        op.path2 = relative(rest.substr(tab + 1), second);
        inside = inside && second;
        break;
      }
      case 'U':
      case 'X':
        op.path = relative(rest, inside);
        break;
      default:
        return why = "a damaged line: " + line, false;
    }
    if (!inside) continue;  // outside the tree (the test's own files)
    // Which node it is, on the model of a run never cut.
    uint64_t dir = 0;
    std::string name;
    switch (kind) {
      case 'C':
      case 'M':
      case 'K': {
        // An inode number alone does not prove it is the same file, since the system may give the
        // number of a deleted file to a new one. Only if the path also leads to the known node is
        // it that file; otherwise the number is tied to a fresh node, and later writes go there.
        const bool known = nodes.count(op.ino) != 0;
        uint64_t existing = 0;
        if (Parent(full, op.path, dir, name)) {
          const auto found = full.nodes[dir].entries.find(name);
          if (found != full.nodes[dir].entries.end()) existing = found->second;
        }
        if (known && existing == nodes[op.ino]) {
          // Opened with O_CREAT but there already, or a file the run wrote itself.
          if (kind != 'K') op.noop = true;
          op.node = existing;
        } else {
          op.node = next++;
          nodes[op.ino] = op.node;
        }
        op.dirs.push_back(dir);
        break;
      }
      case 'W':
      case 'T':
      case 'Z':
      case 'F':
        if (nodes.count(op.ino) == 0) {
          // The inode belongs to no file seen in the tree. The change stays in the list but does
          // nothing.
          op.noop = true;
          break;
        }
        op.node = nodes[op.ino];
        break;
      case 'R':
      case 'L':
        // A rename or link is on the disk once the new name's directory is flushed.
        if (Parent(full, op.path2, dir, name)) op.dirs.push_back(dir);
        break;
      case 'U':
      case 'X':
        if (Parent(full, op.path, dir, name)) op.dirs.push_back(dir);
        break;
      default:
        break;
    }
    // Has to follow at once, because the next line's paths and inodes are resolved against this
    // result.
    Apply(full, op, Keep::kWhole);
    ops_.push_back(std::move(op));
  }
  // When each change becomes durable: its own flush, or a flush of what it touched.
  durableAt_.assign(ops_.size(), SIZE_MAX);
  commandEnd_ = 0;
  for (size_t i = 0; i < ops_.size(); ++i) {
    const Op& op = ops_[i];
    // Ends one past the last change by zepmaint, so what follows belongs to other programs alone.
    if (!op.durable) commandEnd_ = i + 1;
    if (op.noop || op.kind == 'F' || op.kind == 'S') {
      durableAt_[i] = 0;
      continue;
    }
    if (op.durable) {
      durableAt_[i] = i + 1;
      continue;
    }
    // What must be flushed: the node for data, every directory for a name, both for a file an
    // outside program made.
    std::vector<uint64_t> needed;
    if (!IsName(op.kind) || op.kind == 'K') needed.push_back(op.node);
    if (IsName(op.kind)) needed.insert(needed.end(), op.dirs.begin(), op.dirs.end());
    size_t at = 0;
    // Each needed node looks for its first flush after the change, and the latest of these counts,
    // since the change is certain only when all its parts are. If one is never flushed, the result
    // stays SIZE_MAX.
    for (const uint64_t node : needed) {
      size_t j = i + 1;
      for (; j < ops_.size(); ++j) {
        const Op& later = ops_[j];
        if (later.noop) continue;
        if (later.kind == 'S' && !later.durable) break;
        if (later.kind == 'F' && later.node == node) break;
        // The door flushes what it changes: the file and the directory of a name.
        if (later.durable && !IsName(later.kind) && later.node == node) break;
        if (later.durable && IsName(later.kind) &&
            std::find(later.dirs.begin(), later.dirs.end(), node) != later.dirs.end()) {
          break;
        }
      }
      at = std::max(at, j == ops_.size() ? SIZE_MAX : j + 1);
    }
    durableAt_[i] = needed.empty() ? i + 1 : at;
  }
  return true;
}

// Counts the flushes up to zepmaint's last change, without those of inodes unknown to the tree.
size_t PowerCuts::Flushes() const {
  size_t count = 0;
  for (size_t i = 0; i < commandEnd_; ++i) {
    count += !ops_[i].noop && (ops_[i].kind == 'F' || ops_[i].kind == 'S');
  }
  return count;
}

// One line per change, with the index that durableAt_ and the cuts use. A line without "durable
// after" is a change that can be lost at every later cut.
std::string PowerCuts::Listing() const {
  std::ostringstream out;
  for (size_t i = 0; i < ops_.size(); ++i) {
    const Op& op = ops_[i];
    out << i << " " << op.kind << (op.durable ? " door" : "") << (op.noop ? " noop" : "")
        << " node " << op.node << " " << op.path << (op.path2.empty() ? "" : " -> ") << op.path2;
    if (op.kind == 'W') out << " @" << op.offset << "+" << op.bytes.size();
    if (durableAt_[i] != SIZE_MAX) out << " durable after " << durableAt_[i];
    out << "\n";
  }
  return out.str();
}

// Walks the names down from the root, so a file appears once for each name it has, and data
// without a name does not appear.
DiskImage PowerCuts::Image(const Model& model) const {
  DiskImage image;
  image.links = model.links;
  std::function<void(uint64_t, const std::string&)> walk = [&](uint64_t node,
                                                               const std::string& path) {
    const auto found = model.nodes.find(node);
    if (found == model.nodes.end()) return;
    for (const auto& [name, child] : found->second.entries) {
      const std::string below = path.empty() ? name : path + "/" + name;
      const auto entry = model.nodes.find(child);
      if (entry == model.nodes.end()) continue;
      if (entry->second.dir) {
        image.dirs.insert(below);
        walk(child, below);
      } else {
        image.files[below] = entry->second.bytes;
        const auto was = start_.nodes.find(child);
        // Such a file has the bytes it started with and no time set by the run, so WriteTo can
        // give it back its old time to the nanosecond and translate its identity in intent
        // records.
        if (!entry->second.start.identity.empty() && was != start_.nodes.end() &&
            was->second.bytes == entry->second.bytes && entry->second.modified < 0) {
          image.untouched[below] = entry->second.start;
        }
        if (entry->second.modified >= 0) image.modifiedSeconds[below] = entry->second.modified;
      }
    }
  };
  walk(rootNode_, "");
  return image;
}

// Replays the first cut changes in order, each as keeps says, so keeps needs at least cut entries.
// Losing an early change can make later ones have no effect.
DiskImage PowerCuts::StateAt(size_t cut, const std::vector<Keep>& keeps) const {
  Model model = start_;
  for (size_t i = 0; i < cut; ++i) Apply(model, ops_[i], keeps[i]);
  return Image(model);
}

// Gives up to limit different states, none equal to the start. It first lists every candidate,
// then shuffles by seed and builds images until enough are found, so that a small limit still
// samples cuts from the whole run.
std::vector<PowerState> PowerCuts::States(size_t limit, unsigned seed) const {
  enum Pattern {
    kFlushedOnly,
    kAll,
    kNamesOnly,
    kDataOnly,
    kHalfWrites,
    kUndoOne,
    kTear,
    kZero,
    kSome
  };
  static const char* const kPatternNames[] = {
      "only flushed changes kept",  "every change kept",
      "names kept, data lost",      "data kept, names lost",
      "half the writes kept",       "one name change undone",
      "one write torn at 4096",     "one write torn at 4096 with a zero tail",
      "some unflushed changes kept"};
  struct Candidate {
    size_t cut;
    Pattern pattern;
    size_t which;  // the change undone or torn; for some kept, the draw
  };
  // Draws of changes kept at random per cut point.
  constexpr size_t kDraws = 40;
  std::vector<Candidate> candidates;
  std::vector<size_t> cuts;
  // Cuts at every point of the command, and one more after all changes when other programs went
  // on. With commandEnd_ 10 and 14 changes the cuts are 0 to 10 and 14.
  for (size_t cut = 0; cut <= commandEnd_; ++cut) cuts.push_back(cut);
  if (ops_.size() > commandEnd_) cuts.push_back(ops_.size());
  for (const size_t cut : cuts) {
    for (Pattern p : {kFlushedOnly, kAll, kNamesOnly, kDataOnly, kHalfWrites}) {
      candidates.push_back({cut, p, 0});
    }
    for (size_t draw = 0; draw < kDraws; ++draw) candidates.push_back({cut, kSome, draw});
    for (size_t i = 0; i < cut; ++i) {
      // Only a change that is still uncertain at this cut can be undone or torn.
      if (ops_[i].noop || durableAt_[i] <= cut) continue;
      if (IsName(ops_[i].kind)) candidates.push_back({cut, kUndoOne, i});
      if (ops_[i].kind == 'W') {
        candidates.push_back({cut, kTear, i});
        candidates.push_back({cut, kZero, i});
      }
    }
  }
  // The patterns first, in an order drawn from the seed; the random draws fill up after them.
  std::mt19937 random(seed);
  const auto draws = std::stable_partition(candidates.begin(), candidates.end(),
                                           [](const Candidate& c) { return c.pattern != kSome; });
  std::shuffle(candidates.begin(), draws, random);
  std::shuffle(draws, candidates.end(), random);
  std::vector<PowerState> states;
  // Starts with the hash of the untouched tree, so a cut that leaves nothing changed is not
  // reported.
  std::set<size_t> seen = {std::hash<std::string>{}(Serialized(Image(start_)))};
  size_t tried = 0;
  for (const Candidate& candidate : candidates) {
    // Duplicates do not count towards the limit, so the tries are bounded as well: with a limit of
    // 100 at most 5001 candidates are built.
    if (states.size() >= limit || tried++ > 40 * limit + 1000) break;
    std::vector<Keep> keeps(candidate.cut, Keep::kWhole);
    size_t unflushedWrites = 0;
    // Each draw has its own generator, so its choices do not depend on the shuffled order. Cut 3
    // with draw 5 adds 3 * 40 + 5 = 125 to the seed's part.
    std::mt19937 draw(seed * 7919u +
                      static_cast<unsigned>(candidate.cut * kDraws + candidate.which));
    for (size_t i = 0; i < candidate.cut; ++i) {
      // Whatever is flushed by the cut stays whole under every pattern.
      if (durableAt_[i] <= candidate.cut) continue;
      const bool name = IsName(ops_[i].kind);
      switch (candidate.pattern) {
        case kFlushedOnly:
          keeps[i] = Keep::kNot;
          break;
        case kAll:
          break;
        case kSome:
          if (draw() % 2 == 0) keeps[i] = Keep::kNot;
          break;
        case kNamesOnly:
          if (!name) keeps[i] = Keep::kNot;
          break;
        case kDataOnly:
          if (name) keeps[i] = Keep::kNot;
          break;
        case kHalfWrites:
          // Only counted here; which half is lost can be decided once the total is known.
          if (!name) ++unflushedWrites;
          break;
        case kUndoOne:
          if (i == candidate.which) keeps[i] = Keep::kNot;
          break;
        case kTear:
        case kZero:
          if (i == candidate.which)
            keeps[i] = candidate.pattern == kTear ? Keep::kTornCut : Keep::kTornZero;
          break;
      }
    }
    if (candidate.pattern == kHalfWrites) {
      // The later half of the unflushed writes lost.
      size_t kept = 0;
      for (size_t i = 0; i < candidate.cut; ++i) {
        if (durableAt_[i] <= candidate.cut || IsName(ops_[i].kind)) continue;
        // With 5 such changes 5 / 2 = 2, so the first 2 are kept and the last 3 lost. Name changes
        // are all kept.
        if (kept++ >= unflushedWrites / 2) keeps[i] = Keep::kNot;
      }
    }
    DiskImage image = StateAt(candidate.cut, keeps);
    if (!seen.insert(std::hash<std::string>{}(Serialized(image))).second) continue;
    PowerState state;
    state.cut = candidate.cut;
    state.description = "cut after " + std::to_string(candidate.cut) + " of " +
                        std::to_string(ops_.size()) + " changes, " +
                        kPatternNames[candidate.pattern];
    if (candidate.pattern == kUndoOne || candidate.pattern == kTear || candidate.pattern == kZero) {
      const Op& op = ops_[candidate.which];
      // A write has no path in the log, so its offset stands in for it.
      state.description += std::string(" (") + op.kind + " " +
                           (op.path.empty() ? std::to_string(op.offset) : op.path) +
                           (op.path2.empty() ? "" : " -> " + op.path2) + ")";
    }
    state.image = std::move(image);
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace zep::testing
