// A file connected to a channel: sequential records read through a buffer,
// or written through a large buffer with write(2). Errors are reported to
// the caller (Io), which turns them into fatal diagnostics.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "records/journal.h"

namespace wolb2::records::detail {

class Channel {
 public:
  enum class Mode { read, write };
  // The longest part of one input record that is kept. A line of hundreds
  // of megabytes without a line end (a binary file, a damaged copy) must
  // not take as much memory: columns beyond this read as blanks, which no
  // layout of the program comes near.
  static constexpr std::size_t MAX_RECORD = 1 << 20;
  static constexpr std::size_t OUTPUT_BUFFER = 1 << 20;
  static constexpr std::size_t INPUT_BUFFER = 1 << 16;

  // Opens an existing file for reading or creates a new one (exclusive
  // creation: never a file that exists or appears at the same moment).
  // On failure returns null and sets `error` to the errno value; a
  // directory gives EISDIR.
  // With `regular_only`, the file is opened without waiting (a FIFO does
  // not block the open) and anything but a regular file is refused with
  // the error NOT_REGULAR.
  static constexpr int NOT_REGULAR = -1;
  static std::unique_ptr<Channel> open_existing(std::string_view name,
                                                const std::filesystem::path& path, int& error,
                                                bool regular_only = false);
  // Reads records from an open descriptor, which the channel then owns
  // (the wolb2-records command reads its standard input so).
  static std::unique_ptr<Channel> read_descriptor(std::string_view name, int fd);
  static std::unique_ptr<Channel> create_new(std::string_view name,
                                             const std::filesystem::path& path, int& error);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& path() const { return path_; }
  Mode mode() const { return mode_; }
  // The file's identity now; false if the system cannot tell it.
  bool identity(FileIdentity& identity) const;
  // Records read, or records written (whole, into the buffer) so far.
  std::uint64_t records() const { return records_; }

  // Input: the next record without its line end (LF or CR LF), or false at
  // the end of the file, which a record beginning with Ctrl-Z also marks.
  // Once at its end the channel stays there. A read error also ends with
  // false and sets read_error().
  bool next(std::string_view& record);
  int read_error() const { return read_error_; }

  // Output: the record and CR LF. False when the file could not take it
  // (write_error() says why; records_in_file() says how many are there).
  bool put(std::string_view record) {
    const std::size_t n = record.size();
    if (failed_) return false;
    if (used_ + n + 2 > OUTPUT_BUFFER) return put_slow(record);
    char* p = out_.get() + used_;
    if (n != 0) std::memcpy(p, record.data(), n);  // an empty record may have no storage at all
    p[n] = '\r';
    p[n + 1] = '\n';
    used_ += n + 2;
    ++records_;
    return true;
  }
  // The same in place: room for a record of up to `columns` characters and
  // `slack` more in the output buffer, or null when the file has failed;
  // then commit() with the record's length. A record too long for the
  // buffer is built aside and goes out through put().
  char* reserve(std::size_t columns, std::size_t slack) {
    const std::size_t need = columns + slack + 2;
    if (failed_) return nullptr;
    if (used_ + need > OUTPUT_BUFFER && !flush()) return nullptr;
    if (need > OUTPUT_BUFFER) {
      aside_.resize(need);
      return aside_.data();
    }
    return out_.get() + used_;
  }
  bool commit(const char* record, std::size_t length) {
    if (record != out_.get() + used_) return put(std::string_view(record, length));
    char* end = out_.get() + used_ + length;
    end[0] = '\r';
    end[1] = '\n';
    used_ += length + 2;
    ++records_;
    return true;
  }
  // Whole records, each with its line end, as the file holds them, appended
  // in one copy when `need` bytes of the output buffer are free: the most
  // that reserve() would have asked for, counted from the first record's
  // place, had they been written one by one (the buffer then goes out at
  // the same records as it would record by record). False otherwise, and
  // when the file has failed.
  bool append_records(std::string_view bytes, std::size_t count, std::size_t need) {
    if (failed_ || used_ + need > OUTPUT_BUFFER) return false;
    std::memcpy(out_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    records_ += count;
    return true;
  }
  // Writes out the buffer and closes the file; false on a write error not
  // reported before.
  bool close();
  bool flush();
  int write_error() const { return write_error_; }
  std::uint64_t records_in_file() const { return records_in_file_; }

  // For tests: every write(2) after the file's first `bytes` bytes fails
  // as if the disk were full.
  void fail_writes_after(std::uint64_t bytes) { fail_after_ = bytes; }

 private:
  // A channel with its buffer and no file yet.
  Channel(std::string_view name, const std::filesystem::path& path, Mode mode);
  bool put_slow(std::string_view record);
  bool write_all(const char* data, std::size_t n);
  bool refill();

  std::string name_;
  std::filesystem::path path_;
  int fd_;
  Mode mode_;
  std::uint64_t records_ = 0;
  // input
  std::unique_ptr<char[]> in_;
  std::size_t in_pos_ = 0, in_end_ = 0;
  bool at_end_ = false;
  int read_error_ = 0;
  std::string long_record_;
  // output
  std::unique_ptr<char[]> out_;
  std::size_t used_ = 0;
  std::string aside_;
  bool failed_ = false;
  int write_error_ = 0;
  std::uint64_t bytes_out_ = 0;
  std::uint64_t records_in_file_ = 0;
  std::uint64_t fail_after_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace wolb2::records::detail
