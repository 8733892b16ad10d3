/*
 * Reads input, and writes results under temporary names that become final only on commit.
 * OutputFolder keeps a descriptor of the target folder; file() and fresh_folder() create new
 * entries beside the final ones. OutputFile collects bytes and remembers its first error instead
 * of throwing. commit() finishes the files, throws on such an error, and then renames under a lock
 * on the folder. When commit() does not complete, the destructor removes the temporary entries
 * that are left. Reads and writes go through the table in system_calls().
 */
#include "tools/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace wolb2::tools {

namespace fs = std::filesystem;

std::string with_reason(std::string_view what, int error_number) {
  return std::string(what) + ": " + std::strerror(error_number);
}

void fail_io(std::string_view what, int error_number) {
  throw Failure{EXIT_IO, with_reason(what, error_number)};
}

// One table for the whole process, returned by reference, so a caller can swap an entry and later
// uses of the table see it.
SystemCalls& system_calls() {
  static SystemCalls calls{::read, ::write, ::fsync, ::close, ::renameat};
  return calls;
}

namespace {

// What a directory entry is, for a message saying why it is not replaced.
const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// A name of this process's own for a temporary entry next to `name`.
std::string temporary_name(const std::string& name, int attempt) {
  // For stations.csv in process 4711 this gives .stations.csv.tmp-4711-0, and the same name ending
  // in -1 if that is taken.
  return "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// The entries of the folder `name` in `dir` (not following a link).
std::vector<std::string> entries(int dir, const std::string& name) {
  std::vector<std::string> names;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  // fdopendir takes over `fd` when it succeeds, and closedir then closes it; only after a failure
  // must it be closed here.
  if (d == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

// Removes the folder `name` in `dir` and the plain files in it.
void remove_folder(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    for (const std::string& e : entries(dir, name)) ::unlinkat(fd, e.c_str(), 0);
    ::close(fd);
  }
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

// ---------------------------------------------------------------------------

InputFile::InputFile(const fs::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) fail_io("cannot open " + path.string(), errno);
  struct stat st {};
  // A folder opens for reading without an error, so it is told apart here. The destructor does not
  // run when a constructor throws, hence the close by hand.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw Failure{EXIT_IO, path.string() + " is a folder, not a forecast output file"};
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = system_calls().read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail_io("cannot read " + path_.string(), errno);
  }
}

// ---------------------------------------------------------------------------

OutputFile::OutputFile(OutputFolder& folder, std::string name)
    : folder_(folder), name_(std::move(name)) {
  // O_EXCL makes the call fail on a name that exists, so a leftover of another run is not written
  // into; the next number is tried instead, up to 101.
  for (int attempt = 0;; ++attempt) {
    temporary_ = temporary_name(name_, attempt);
    fd_ = ::openat(folder_.fd_, temporary_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    if (errno != EEXIST || attempt > 100) fail_io("cannot create " + path().string(), errno);
  }
}

fs::path OutputFile::path() const { return folder_.path() / name_; }

void OutputFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= (1u << 16)) flush();
}

// Goes on after a partial write: if 40000 of 65536 bytes are taken, the next call offers the
// remaining 25536. An error is only recorded, for commit() to report, and later bytes are dropped.
void OutputFile::flush() {
  std::size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    const ssize_t n = system_calls().write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error_ = errno, failed_ = "write";
    } else if (n == 0) {
      error_ = EIO, failed_ = "write";
    }
  }
  buffer_.clear();
}

void OutputFile::finish() {
  if (fd_ < 0) return;
  flush();
  // The data goes to disk before commit() renames the file, or a crash could leave the final name
  // on an incomplete one. EINVAL means that the target does not support syncing and is not counted
  // as an error.
  if (error_ == 0 && system_calls().fsync(fd_) != 0 && errno != EINVAL)
    error_ = errno, failed_ = "write";
  if (system_calls().close(fd_) != 0 && error_ == 0) error_ = errno, failed_ = "write";
  fd_ = -1;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlinkat(folder_.fd_, temporary_.c_str(), 0);
}

// ---------------------------------------------------------------------------

OutputFolder::OutputFolder(const fs::path& dir) : dir_(dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::error_code ignored;
    if (fs::exists(dir, ignored) && !fs::is_directory(dir, ignored))
      throw Failure{EXIT_IO, "cannot write into " + dir.string() + ": it is not a folder"};
    fail_io("cannot create the folder " + dir.string(), ec.value());
  }
  // Entries are created and renamed relative to this descriptor, so they stay in the same folder
  // even if its path is renamed meanwhile.
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) fail_io("cannot open the folder " + dir.string(), errno);
}

OutputFolder::~OutputFolder() {
  if (!committed_) {
    for (auto& f : files_) f->discard();
    for (const Fresh& f : folders_) remove_folder(fd_, f.temporary);
  }
  if (fd_ >= 0) ::close(fd_);
}

// Passes when the name is free or belongs to a plain file. A symbolic link is judged as a link,
// not by its target.
void OutputFolder::check_replaceable(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    fail_io("cannot look at " + (dir_ / name).string(), errno);
  }
  if (!S_ISREG(st.st_mode))
    throw Failure{EXIT_IO, (dir_ / name).string() + " is " + kind_of(st.st_mode) +
                               ": it is not replaced (remove it, or write into another folder)"};
}

// Passes when the name is free, or is a folder whose entries are plain files with names that
// `ours` accepts; an empty folder passes too.
void OutputFolder::check_old_folder(const std::string& name, bool (*ours)(std::string_view)) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    fail_io("cannot look at " + (dir_ / name).string(), errno);
  }
  const fs::path old = dir_ / name;
  if (!S_ISDIR(st.st_mode))
    throw Failure{EXIT_IO, old.string() + " is " + kind_of(st.st_mode) +
                               ": it is not replaced (remove it, or write into another folder)"};
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail_io("cannot open the folder " + old.string(), errno);
  for (const std::string& e : entries(fd_, name)) {
    struct stat est {};
    const bool plain =
        ::fstatat(fd, e.c_str(), &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(est.st_mode);
    if (!plain || !ours(e)) {
      ::close(fd);
      throw Failure{EXIT_IO, (old / e).string() +
                                 " was not written by an earlier run: the folder is not replaced "
                                 "(move it away, or write into another folder)"};
    }
  }
  ::close(fd);
}

OutputFile& OutputFolder::file(const std::string& name) {
  check_replaceable(name);
  // Held by pointer, so the reference returned stays good while files_ grows.
  files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(*this, name)));
  return *files_.back();
}

fs::path OutputFolder::fresh_folder(const std::string& name, bool (*ours)(std::string_view)) {
  check_old_folder(name, ours);
  for (int attempt = 0;; ++attempt) {
    const std::string temporary = temporary_name(name, attempt);
    if (::mkdirat(fd_, temporary.c_str(), 0777) == 0) {
      folders_.push_back({name, temporary, ours});
      return dir_ / temporary;
    }
    if (errno != EEXIST || attempt > 100)
      fail_io("cannot create a folder in " + dir_.string(), errno);
  }
}

void OutputFolder::commit() {
  // The files are all finished before the first rename, so a full disk shows while the old results
  // are still in place.
  for (auto& f : files_) {
    f->finish();
    if (f->error_ != 0)
      fail_io("cannot " + std::string(f->failed_) + " " + f->path().string(), f->error_);
  }
  // One set of results at a time: another tool writing into this folder
  // renames its files before or after these, never among them.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  for (const Fresh& f : folders_) {
    check_old_folder(f.name, f.ours);
    // The exchange swaps both names in one step, so the final name is at no moment missing.
    const bool exchanged =
        ::renameat2(fd_, f.temporary.c_str(), fd_, f.name.c_str(), RENAME_EXCHANGE) == 0;
    if (exchanged) {
      remove_folder(fd_, f.temporary);  // the old one, now under the temporary name
      continue;
    }
    // ENOENT comes when there is no old folder to swap with, EINVAL and ENOSYS when the file
    // system or the kernel has no exchange. These cases go on to plain renames.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS)
      fail_io("cannot put " + (dir_ / f.name).string() + " in place", errno);
    // A plain rename cannot replace a folder that has entries, so the old one steps aside first
    // and is moved back if the new one cannot take its place.
    const std::string aside = "." + f.name + ".old-" + std::to_string(::getpid());
    const bool had_old = ::renameat(fd_, f.name.c_str(), fd_, aside.c_str()) == 0;
    if (system_calls().renameat(fd_, f.temporary.c_str(), fd_, f.name.c_str()) != 0) {
      const int e = errno;
      if (had_old) ::renameat(fd_, aside.c_str(), fd_, f.name.c_str());
      fail_io("cannot put " + (dir_ / f.name).string() + " in place", e);
    }
    if (had_old) remove_folder(fd_, aside);
  }
  for (auto& f : files_) {
    check_replaceable(f->name_);
    if (system_calls().renameat(fd_, f->temporary_.c_str(), fd_, f->name_.c_str()) != 0)
      fail_io("cannot put " + f->path().string() + " in place", errno);
  }
  // From here on the destructor leaves the entries alone and only closes the descriptor.
  committed_ = true;
  ::fsync(fd_);
  ::flock(fd_, LOCK_UN);
}

}  // namespace wolb2::tools
