// File channels over POSIX file descriptors.
#include "records/channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wolb2::records {

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

bool file_identity(const std::filesystem::path& path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = identity_of(st);
  return true;
}

}  // namespace wolb2::records

namespace wolb2::records::detail {

Channel::Channel(std::string_view name, const std::filesystem::path& path, Mode mode)
    : name_(name), path_(path), fd_(-1), mode_(mode) {
  // The buffer and the names first: running out of memory here leaves no
  // file opened, and no new file created empty.
  if (mode == Mode::read) {
    in_ = std::make_unique<char[]>(INPUT_BUFFER);
  } else {
    out_ = std::make_unique<char[]>(OUTPUT_BUFFER);
  }
}

Channel::~Channel() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Channel> Channel::open_existing(std::string_view name,
                                                const std::filesystem::path& path, int& error,
                                                bool regular_only) {
  // A name holding a NUL names no file: the system would open the name cut
  // short at the NUL, another file.
  if (path.native().find('\0') != std::string::npos) {
    error = ENOENT;
    return nullptr;
  }
  if (regular_only) {
    // Looked at before it is opened: opening some devices does things.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      error = NOT_REGULAR;
      return nullptr;
    }
  }
  std::unique_ptr<Channel> ch(new Channel(name, path, Mode::read));
  ch->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (ch->fd_ < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(ch->fd_, &st) != 0) {
    error = errno;
    return nullptr;
  }
  if (regular_only) {
    // A FIFO put there since it was looked at is not read either.
    if (!S_ISREG(st.st_mode)) {
      error = NOT_REGULAR;
      return nullptr;
    }
    ::fcntl(ch->fd_, F_SETFL, ::fcntl(ch->fd_, F_GETFL) & ~O_NONBLOCK);
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return nullptr;
  }
  return ch;
}

std::unique_ptr<Channel> Channel::read_descriptor(std::string_view name, int fd) {
  std::unique_ptr<Channel> ch(new Channel(name, name, Mode::read));
  ch->fd_ = fd;
  return ch;
}

std::unique_ptr<Channel> Channel::create_new(std::string_view name,
                                             const std::filesystem::path& path, int& error) {
  if (path.native().find('\0') != std::string::npos) {
    error = EINVAL;
    return nullptr;
  }
  std::unique_ptr<Channel> ch(new Channel(name, path, Mode::write));
  ch->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (ch->fd_ < 0) {
    error = errno;
    return nullptr;
  }
  return ch;
}

bool Channel::refill() {
  for (;;) {
    const ssize_t n = ::read(fd_, in_.get(), INPUT_BUFFER);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_error_ = errno;
      return false;
    }
    in_pos_ = 0;
    in_end_ = static_cast<std::size_t>(n);
    return n > 0;
  }
}

bool Channel::next(std::string_view& record) {
  if (at_end_ || mode_ != Mode::read) return false;
  bool partial = false;  // part of the record came from an earlier buffer
  bool cut = false;      // the record was longer than what is kept
  long_record_.clear();
  std::string_view line;
  for (;;) {
    if (in_pos_ == in_end_ && !refill()) {
      if (!partial) {
        at_end_ = true;
        return false;
      }
      line = long_record_;  // the last record, without a line end
      break;
    }
    const char* begin = in_.get() + in_pos_;
    const std::size_t available = in_end_ - in_pos_;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
    const std::size_t length = lf ? static_cast<std::size_t>(lf - begin) : available;
    if (lf && !partial && length <= MAX_RECORD) {
      line = std::string_view(begin, length);
      in_pos_ += length + 1;
      break;
    }
    const std::size_t room = MAX_RECORD - std::min(MAX_RECORD, long_record_.size());
    if (length > room) cut = true;
    long_record_.append(begin, std::min(length, room));
    partial = true;
    if (lf) {
      in_pos_ += length + 1;
      line = long_record_;
      break;
    }
    in_pos_ = in_end_;
  }
  if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A record that begins with the DOS end-of-file mark ends the file.
  if (!line.empty() && line.front() == '\x1a') {
    at_end_ = true;
    return false;
  }
  ++records_;
  record = line;
  return true;
}

bool Channel::write_all(const char* data, std::size_t n) {
  while (n > 0) {
    std::size_t chunk = n;
    const bool inject = bytes_out_ + chunk > fail_after_;
    if (inject) chunk = static_cast<std::size_t>(fail_after_ - bytes_out_);
    if (chunk == 0) {
      write_error_ = ENOSPC;
      return false;
    }
    const ssize_t w = ::write(fd_, data, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      write_error_ = w < 0 ? errno : EIO;
      return false;
    }
    bytes_out_ += static_cast<std::uint64_t>(w);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool Channel::flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  const std::uint64_t before = bytes_out_;
  if (!write_all(out_.get(), used_)) {
    // The whole records that reached the file: those before this buffer
    // and the line ends of this buffer that were written.
    const std::size_t written = static_cast<std::size_t>(bytes_out_ - before);
    records_in_file_ +=
        static_cast<std::uint64_t>(std::count(out_.get(), out_.get() + written, '\n'));
    failed_ = true;
    used_ = 0;
    return false;
  }
  used_ = 0;
  records_in_file_ = records_;
  return true;
}

bool Channel::put_slow(std::string_view record) {
  // A record longer than the room left: the buffer goes out as often as
  // it fills.
  const char end[2] = {'\r', '\n'};
  for (std::string_view part : {record, std::string_view(end, 2)}) {
    while (!part.empty()) {
      if (used_ == OUTPUT_BUFFER && !flush()) return false;
      const std::size_t n = std::min(part.size(), OUTPUT_BUFFER - used_);
      std::memcpy(out_.get() + used_, part.data(), n);
      used_ += n;
      part.remove_prefix(n);
    }
  }
  ++records_;
  return true;
}

bool Channel::identity(FileIdentity& identity) const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  identity = identity_of(st);
  return true;
}

bool Channel::close() {
  // A write error already reported is not reported again.
  const bool reported = failed_;
  bool ok = true;
  if (mode_ == Mode::write && !reported) ok = flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && ok && !reported && mode_ == Mode::write) {
      write_error_ = errno;
      failed_ = true;
      ok = false;
    }
    fd_ = -1;
  }
  return ok;
}

}  // namespace wolb2::records::detail
