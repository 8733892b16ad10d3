// The tools' files at the level of the system: the forecast output file
// read through its descriptor, and results written to temporary files in
// their folder that are renamed into place only when the whole result is
// there. Every failure is a Failure with the system's reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wolb2::tools {

// Exit statuses of the tools.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_FILE = 1;  // malformed, truncated or foreign input: nothing written
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_IO = 3;  // a file could not be read or written, memory ran out, or
                                   // gnuplot failed: nothing written

// What ends a command: its message (the tool's name goes before it) and its
// exit status.
struct Failure {
  int status;
  std::string message;
};

// "what: the system's reason for `error_number`".
std::string with_reason(std::string_view what, int error_number);
[[noreturn]] void fail_io(std::string_view what, int error_number);

// The system calls the tools' files go through. Tests replace them to make
// a disk fill up, a read fail or a rename be refused at a chosen point.
struct SystemCalls {
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
};
SystemCalls& system_calls();

// A file read from its start to its end, one chunk at a time.
class InputFile {
 public:
  // Opens `path`; a folder, a missing or unreadable file is a Failure.
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to `size` bytes into `buffer`; 0 at the end. A read error is a
  // Failure naming the file and the reason.
  std::size_t read(char* buffer, std::size_t size);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

class OutputFolder;

// A result file being written: into a temporary file next to its final
// name, buffered; the first write error is kept and reported when the
// folder commits.
class OutputFile {
 public:
  void write(std::string_view bytes);
  // The name it will have, in its folder.
  std::filesystem::path path() const;
  const std::string& name() const { return name_; }

 private:
  friend class OutputFolder;
  OutputFile(OutputFolder& folder, std::string name);
  void flush();
  void finish();  // flushed, synced and closed; errors kept
  void discard();

  OutputFolder& folder_;
  std::string name_, temporary_;
  int fd_ = -1;
  std::string buffer_;
  int error_ = 0;                 // the first error's number, 0 while none
  const char* failed_ = nullptr;  // what failed: "write", "sync", "close"
};

// A folder that results go into. Nothing in it changes until commit(): the
// files are written under temporary names, and commit() renames every one
// into place at once (under a lock of the folder, so that two tools writing
// into one folder leave one whole set). A name taken by a symbolic link, a
// folder, a FIFO, a device or a socket is never written through or
// replaced. Whatever is not committed is removed when the folder object
// ends, so a failure leaves the folder as it was.
class OutputFolder {
 public:
  // Opens `dir`, creating it when missing.
  explicit OutputFolder(const std::filesystem::path& dir);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // A new file that will replace `name` (a plain file name) at commit().
  OutputFile& file(const std::string& name);
  // A fresh, empty folder (its path is returned) that will replace the
  // sub-folder `name` at commit(); its files are written there under their
  // final names. The folder it replaces may hold only files that `ours`
  // accepts (the files an earlier run wrote there): anything else there is
  // a Failure rather than lost. The old files are removed.
  std::filesystem::path fresh_folder(const std::string& name, bool (*ours)(std::string_view));

  // Renames everything into place; a file that could not be written whole
  // is a Failure, and then nothing is renamed.
  void commit();

 private:
  friend class OutputFile;
  void check_replaceable(const std::string& name) const;
  std::filesystem::path dir_;
  int fd_ = -1;
  std::vector<std::unique_ptr<OutputFile>> files_;
  void check_old_folder(const std::string& name, bool (*ours)(std::string_view)) const;
  struct Fresh {
    std::string name, temporary;
    bool (*ours)(std::string_view);
  };
  std::vector<Fresh> folders_;
  bool committed_ = false;
};

}  // namespace wolb2::tools
