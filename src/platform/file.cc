/*
 * Turns DOS or host paths into owned descriptors and moves bytes through them. A path to open
 * becomes a host name, is shown to the test observer, opened, and checked with fstat before a File
 * takes the descriptor. Reads leave their outcome in the end and failure flags, and a TextReader
 * borrowing the File reports failed reads there too. Where a change is reported to the power log,
 * that happens after the system call succeeded, so the log follows the disk. The free functions
 * work on bare descriptors or host paths for callers that hold no File.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/descriptor_copy.h"
#include "platform/file_system.h"
#include "platform/power_log.h"

namespace zep {
namespace {

// A function's static, so it exists at its first use whatever the order of static initialization;
// an empty function means nobody watches.
std::function<void(const std::string&)>& OpenObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

}  // namespace

void SetOpenObserverForTesting(std::function<void(const std::string& hostPath)> observer) {
  OpenObserver() = std::move(observer);
}

std::optional<File> File::Open(std::string_view dosPath, Mode mode) {
  std::optional<std::string> host = fs::HostPath(dosPath);
  if (!host) return std::nullopt;
  if (OpenObserver()) OpenObserver()(*host);
  // Close-on-exec keeps the descriptor out of programs the run starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kUpdate:
      flags |= O_RDWR;
      break;
    case Mode::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case Mode::kCreateExclusive:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  int fd = open(host->c_str(), flags, 0644);
  if (fd < 0) return std::nullopt;
  // Taken for the creating modes even when kWrite or kAppend found the file there; NoteCreated
  // does not list a name twice.
  if (flags & O_CREAT) {
    fs::NoteCreated(*host);
    power_log::Created(*host, fd);
  }
  if (flags & O_TRUNC) power_log::Resized(fd, 0);
  struct stat st;
  // A directory opens read-only without an error, so the kind is checked, and on the descriptor
  // itself, which a later rename cannot swap.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  return File(fd);
}

std::optional<File> File::OpenHostForReading(const std::string& hostPath) {
  if (OpenObserver()) OpenObserver()(hostPath);
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  return File(fd);
}

std::optional<File> File::OpenReceived(std::string_view dosPath, Refusal& refusal) {
  refusal = Refusal::kNone;
  std::optional<std::string> host = fs::HostPath(dosPath);
  if (!host) {
    refusal = Refusal::kMissing;
    return std::nullopt;
  }
  if (OpenObserver()) OpenObserver()(*host);
  // O_NOFOLLOW turns a link in the last place into ELOOP. O_NONBLOCK lets the open of a FIFO
  // without a writer return at once, so that fstat can refuse it below.
  const int fd = open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    refusal = errno == ENOENT  ? Refusal::kMissing
              : errno == ELOOP ? Refusal::kLink
                               : Refusal::kUnreadable;
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    refusal = Refusal::kNotRegular;
    return std::nullopt;
  }
  // Reads of a regular file never wait; the flag goes for the archivers and copies after.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return File(fd);
}

bool CopyDescriptor(int from, int64_t offset, int to) {
  // The kernel advances at by what it copied, so the read loop below takes over exactly where
  // copy_file_range stopped, with nothing doubled or lost.
  off_t at = static_cast<off_t>(offset);
  for (;;) {
    const ssize_t copied = copy_file_range(from, &at, to, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean the kernel cannot copy between this pair of files, so plain reads and
    // writes get their turn; another error, such as a full disk, is final.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = pread(from, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    at += got;
    // A write may take only a part: when 4096 of 65536 bytes went out, the next round offers the
    // remaining 61440.
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(to, chunk + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += wrote;
    }
  }
}

bool WritePieces(int fd, std::span<const std::string_view> pieces, std::optional<int64_t> offset) {
  std::vector<struct iovec> rest;
  for (const std::string_view piece : pieces) {
    // Empty pieces are dropped, so a call does not offer zero bytes and a result of 0 can be read
    // as a file that takes no more.
    if (!piece.empty()) rest.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  off_t at = offset ? static_cast<off_t>(*offset) : 0;
  size_t next = 0;
  while (next < rest.size()) {
    // One call accepts at most IOV_MAX entries; with a limit of 1024, 1500 pieces go as 1024 and
    // then 476.
    const int count = static_cast<int>(std::min<size_t>(rest.size() - next, IOV_MAX));
    ssize_t wrote =
        offset ? pwritev(fd, rest.data() + next, count, at) : writev(fd, rest.data() + next, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    if (power_log::Recording()) {
      // Without an offset the position already stands past the written bytes, so they began at the
      // position less wrote. That holds in append mode too, where the kernel chose the place.
      off_t logged = offset ? at : lseek(fd, 0, SEEK_CUR) - wrote;
      // The count is shared out over the pieces: 7 bytes written from pieces of 5 and 4 are logged
      // as 5 and then 2.
      for (size_t i = next, left = static_cast<size_t>(wrote); left > 0; ++i) {
        const size_t part = std::min(left, rest[i].iov_len);
        power_log::Wrote(fd, logged, rest[i].iov_base, part);
        logged += static_cast<off_t>(part);
        left -= part;
      }
    }
    at += wrote;
    // Past the pieces written whole, into the one written in part.
    while (next < rest.size() && static_cast<size_t>(wrote) >= rest[next].iov_len) {
      wrote -= static_cast<ssize_t>(rest[next].iov_len);
      ++next;
    }
    if (wrote > 0) {
      // After 7 bytes of pieces of 5 and 4, next has passed the first and wrote is down to 2, so
      // the second piece now starts 2 bytes on with 2 left.
      rest[next].iov_base = static_cast<char*>(rest[next].iov_base) + wrote;
      rest[next].iov_len -= static_cast<size_t>(wrote);
    }
  }
  return true;
}

bool CopyToNewFile(int from, const std::string& hostTarget, unsigned mode,
                   const struct timespec* times, bool flush) {
  // A taken name fails here with nothing touched. Past this point the file is this call's own,
  // which is why a failure may unlink it.
  const int out = open(hostTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) return false;
  power_log::Created(hostTarget, out);
  // The order matters: the copy's writes would undo times set earlier, and the flush comes last to
  // cover both.
  bool ok = CopyDescriptor(from, 0, out) && (!times || futimens(out, times) == 0) &&
            (!flush || fsync(out) == 0);
  if (ok) {
    power_log::WroteWhole(out);
    if (times) power_log::TimesSet(out, times[1]);
    if (flush) power_log::Flushed(out);
  }
  // Close can still report a failed write, so its result counts before the file is kept or
  // removed.
  if (close(out) != 0) ok = false;
  if (!ok && unlink(hostTarget.c_str()) == 0) power_log::Unlinked(hostTarget);
  return ok;
}

bool File::CopyInto(std::string_view dosTarget) const {
  std::optional<std::string> host = fs::HostPath(dosTarget);
  struct stat st;
  if (!host || fstat(fd_, &st) != 0) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!CopyToNewFile(fd_, *host, 0644, times, false)) return false;
  fs::NoteCreated(*host);
  return true;
}

File::File(File&& other) noexcept : fd_(other.fd_), atEnd_(other.atEnd_), failed_(other.failed_) {
  // With -1 left behind, the destructor of the moved-from File closes nothing.
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a File to itself would close the descriptor it is about to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    atEnd_ = other.atEnd_;
    failed_ = other.failed_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  Close();
}

bool File::Close() {
  bool closed = true;
  if (fd_ >= 0) closed = close(fd_) == 0;
  // Given up even when close failed, so a later Close or the destructor cannot close a number that
  // belongs to another file by then.
  fd_ = -1;
  return closed;
}

bool File::Sync() {
  if (fd_ < 0 || fsync(fd_) != 0) return false;
  power_log::Flushed(fd_);
  return true;
}

namespace {

// Up to size bytes into out through readSome(into, count, done) (one system call each), until
// they are all there, the file ends or a read fails; atEnd or failed says which.
template <typename ReadSome>
size_t ReadUpTo(void* out, size_t size, bool& atEnd, bool& failed, ReadSome readSome) {
  // A short read is asked again until zero or an error comes back. A request filled exactly does
  // not set atEnd: 100 bytes read from a 100-byte file leave it false, and the next read sets it.
  size_t done = 0;
  char* into = static_cast<char*>(out);
  while (done < size) {
    const ssize_t got = readSome(into + done, size - done, done);
    if (got == 0) atEnd = true;
    if (got < 0) failed = true;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

size_t File::Read(void* buffer, size_t size) {
  return ReadUpTo(buffer, size, atEnd_, failed_,
                  [this](char* into, size_t count, size_t) { return read(fd_, into, count); });
}

size_t File::ReadAt(int64_t offset, void* buffer, size_t size) {
  return ReadUpTo(buffer, size, atEnd_, failed_, [&](char* into, size_t count, size_t done) {
    // The offset moves along with done: starting at 1000, a short read of 300 bytes makes the next
    // call start at 1300.
    return pread(fd_, into, count, static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
}

size_t File::Write(const void* buffer, size_t size) {
  size_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < size) {
    ssize_t wrote = write(fd_, in + done, size - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
    // The log gets just the part this call took; done has already moved on, hence the step back by
    // wrote.
    power_log::WroteHere(fd_, in + done - wrote, static_cast<size_t>(wrote));
  }
  return done;
}

bool File::Seek(int64_t offset) {
  // Cleared even when the offset is then refused. failed_ stays set, so an earlier read error is
  // still visible after moving.
  atEnd_ = false;
  return offset >= 0 && lseek(fd_, offset, SEEK_SET) == offset;
}

bool File::Skip(int64_t offset) {
  return lseek(fd_, offset, SEEK_CUR) >= 0;
}

int64_t File::Size() const {
  struct stat st;
  // Zero also stands for a size that could not be found; ReadAllInto then starts with a small read
  // and goes on in larger ones to the end.
  return fstat(fd_, &st) == 0 ? st.st_size : 0;
}

int64_t File::Position() const {
  return lseek(fd_, 0, SEEK_CUR);
}

bool File::ReadTextLine(std::string& line, size_t maxChars) {
  // The chunk is small because this reader lives for one line and its destructor seeks back over
  // the rest. Its end flag goes with it, so it is copied out.
  TextReader reader(*this, 256);
  const bool read = reader.ReadLine(line, maxChars);
  if (reader.AtEnd()) atEnd_ = true;
  return read;
}

TextReader::TextReader(File& file, size_t chunk) : file_(file), chunk_(std::max<size_t>(chunk, 4)) {
  // A UTF-8 byte-order mark at the start of the file is no part of the text.
  if (lseek(file_.fd_, 0, SEEK_CUR) == 0 && Have(3) && buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;
  }
}

TextReader::~TextReader() {
  // What was read ahead goes back, so the file stands just past the last line given.
  const size_t ahead = buffer_.size() - pos_;
  // With 256 bytes read and a first line of 10 given out, this moves the file back by 246.
  if (ahead > 0) lseek(file_.fd_, -static_cast<off_t>(ahead), SEEK_CUR);
}

bool TextReader::Have(size_t n) {
  while (buffer_.size() - pos_ < n && !eof_) {
    // Used bytes are dropped before more are read, so pos_ changes and pointers into buffer_ die.
    // A failed read sets eof_ as well, which ends the loop; failed_ tells the two apart.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t old = buffer_.size();
    buffer_.resize(old + chunk_);
    const ssize_t got = read(file_.fd_, buffer_.data() + old, chunk_);
    buffer_.resize(old + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got <= 0) {
      eof_ = true;
      if (got < 0) file_.failed_ = true;
    }
  }
  return buffer_.size() - pos_ >= n;
}

// A line end counts as one character, CR LF too: with maxChars 4, "abc\r\n" gives "abc\n", while
// "abcd\n" gives "abcd" and then "\n".
bool TextReader::ReadLine(std::string& line, size_t maxChars) {
  line.clear();
  for (;;) {
    if (!Have(1)) {
      atEnd_ = true;
      return !line.empty();
    }
    // Ordinary characters up to the next line end, Ctrl-Z or the limit go in one piece.
    const size_t most = std::min(buffer_.size() - pos_, maxChars - std::min(maxChars, line.size()));
    // Lines are short: one look at each character finds the first stop sooner than a search
    // for each kind of stop.
    const char* text = buffer_.data() + pos_;
    size_t n = 0;
    while (n < most && text[n] != '\n' && text[n] != '\r' && text[n] != '\x1A') ++n;
    if (n > 0) {
      line.append(buffer_, pos_, n);
      pos_ += n;
      continue;
    }
    // Copied, because the Have call that looks behind a CR may read another chunk and shift
    // buffer_.
    const char c = buffer_[pos_];
    if (line.size() >= maxChars || c == '\x1A') {
      // What does not fit stays for the next line. A Ctrl-Z stays unread, so every later read
      // ends there too.
      if (c == '\x1A') atEnd_ = true;
      return !line.empty();
    }
    ++pos_;
    if (c == '\r' && Have(1) && buffer_[pos_] == '\n') {
      ++pos_;
      line += '\n';
      return true;
    }
    // A lone CR or an LF is all that gets here; ordinary characters were taken in one piece above.
    line += c;
    if (c == '\n') return true;
  }
}

std::string File::ReadAll() {
  std::string all;
  ReadAllInto(all);
  return all;
}

std::optional<std::string> AppendRecord(const std::string& hostPath, std::string_view record) {
  const int fd = open(hostPath.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  const ssize_t written = write(fd, record.data(), record.size());
  // Kept now, because close may overwrite errno.
  const int writeError = errno;
  const bool closed = close(fd) == 0;
  if (written < 0) return std::string(std::strerror(writeError));
  // A short write is not continued, since a second write could land behind another process's
  // record. The reason then reads like "10 of 40 bytes written".
  if (static_cast<size_t>(written) != record.size()) {
    return std::to_string(written) + " of " + std::to_string(record.size()) + " bytes written";
  }
  if (!closed) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace zep
