// An open file: one descriptor, closed when the File goes away. Callers open a file for one
// operation and let it close on return, so no file stays open between operations. A file is
// replaced only through a unit (unit/unit.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep {

class File {
 public:
  enum class Mode {
    kRead,             // must exist
    kUpdate,           // read and write, must exist
    kWrite,            // created or emptied
    kAppend,           // created when missing, every write at the end
    kCreateExclusive,  // created, fails when it exists
  };

  static std::optional<File> Open(std::string_view dosPath, Mode mode);
  // Opens a file by its host path for reading (a unit's new content, kept beside its target).
  static std::optional<File> OpenHostForReading(const std::string& hostPath);

  // Why a received file did not open.
  enum class Refusal { kNone, kMissing, kLink, kNotRegular, kUnreadable };
  // Opens a file that arrived from outside for reading: a link is never followed and a FIFO or
  // device never waited on, so only a regular file opens; refusal says why when none did.
  static std::optional<File> OpenReceived(std::string_view dosPath, Refusal& refusal);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Reads up to size bytes; fewer only at the end of the file or on an error.
  size_t Read(void* buffer, size_t size);
  // Reads up to size bytes from offset on, the file's position unchanged: one system call where
  // the file gives them at once. Fewer only at the end of the file or on an error.
  size_t ReadAt(int64_t offset, void* buffer, size_t size);
  // True after a read stopped at the end of the file.
  bool AtEnd() const { return atEnd_; }
  // True after a read failed for another reason than the end of the file.
  bool Failed() const { return failed_; }
  // Bytes written; fewer than size only when the file could take no more.
  [[nodiscard]] size_t Write(const void* buffer, size_t size);
  [[nodiscard]] bool Write(std::string_view bytes) {
    return Write(bytes.data(), bytes.size()) == bytes.size();
  }
  // Flushes what was written to the disk. False when the system could not.
  [[nodiscard]] bool Sync();
  bool Seek(int64_t offset);
  bool Skip(int64_t offset);
  int64_t Size() const;
  // The offset the next read starts at.
  int64_t Position() const;
  // Reads one text line of at most maxChars characters, its line end included as "\n" when it
  // fits, like fgets on a DOS text file: a CR LF pair ends a line as a lone LF does; a CR
  // anywhere else stays in the text; a Ctrl-Z ends the file; a UTF-8 byte-order mark at the
  // start of the file is skipped. False when nothing could be read.
  bool ReadTextLine(std::string& line, size_t maxChars);
  // Reads the whole rest of the file.
  std::string ReadAll();
  // Appends the whole rest of the file to bytes (a vector of bytes or a string), read straight into
  // them in one piece where the file's size allows.
  template <class Bytes>
  void ReadAllInto(Bytes& bytes) {
    size_t end = bytes.size();
    // A byte more than the file holds, so that the read that fills it also finds its end.
    size_t want = static_cast<size_t>(std::max<int64_t>(Size() - Position(), 0)) + 1;
    for (;;) {
      bytes.resize(end + want);
      const size_t got = Read(bytes.data() + end, want);
      end += got;
      if (got < want) break;
      want = 65536;
    }
    bytes.resize(end);
  }
  // A new file at dosTarget holding this file's bytes from its start, read through this
  // descriptor, with its modification time. Nothing stays there when it could not be written
  // whole.
  [[nodiscard]] bool CopyInto(std::string_view dosTarget) const;
  // False when the system reports a failed write at the close.
  bool Close();

 private:
  friend class TextReader;
  friend class FileTransaction;
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool atEnd_ = false;
  bool failed_ = false;
};

// Reads the text lines of an open file through a buffer, each as File::ReadTextLine gives it.
// It borrows the file for as long as it lives and gives back what it read ahead when it goes
// away, so the file's position is then just past the last line given.
class TextReader {
 public:
  explicit TextReader(File& file, size_t chunk = 65536);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // The next line of at most maxChars characters, its line end included as "\n" when it fits.
  // False when nothing could be read.
  bool ReadLine(std::string& line, size_t maxChars);
  // True once the end of the file (or a Ctrl-Z) was reached.
  bool AtEnd() const { return atEnd_; }

 private:
  // Makes at least n bytes past pos_ available when the file has them.
  bool Have(size_t n);
  File& file_;
  size_t chunk_;
  std::string buffer_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool atEnd_ = false;
};

// Appends a record to the file at a host path (created with mode 0644 when missing) in one write
// with O_APPEND, so that records of processes writing at once never mix. A FIFO without a reader
// is not waited on. The reason, when the record was not written whole.
std::optional<std::string> AppendRecord(const std::string& hostPath, std::string_view record);

// Tests watch which files a run opens: the observer sees the host path of every File::Open.
void SetOpenObserverForTesting(std::function<void(const std::string& hostPath)> observer);

}  // namespace zep
