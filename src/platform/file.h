// An open file: one descriptor, closed when the File goes away. Callers open a file for one
// operation and let it close on return, so no file stays open between operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Reads up to size bytes; fewer only at the end of the file or on an error.
  size_t Read(void* buffer, size_t size);
  // True after a read stopped at the end of the file.
  bool AtEnd() const { return atEnd_; }
  // True after a read failed for another reason than the end of the file.
  bool Failed() const { return failed_; }
  size_t Write(const void* buffer, size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()) == bytes.size(); }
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
  void Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace zep
