// Walking a layout over a transfer's values or items, record by record.
// The walkers know nothing of files: finished records go to a sink, records
// to read come from a source. Io connects them to its channels; the
// wolb2-records command connects them to its own streams.
#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "records/edit_in.h"
#include "records/edit_out.h"
#include "records/records.h"

namespace wolb2::records::detail {

// A layout error found while walking (values of the wrong kind for their
// item, values left over with no data item to take them, Ew.0 written).
struct LayoutFault {
  std::string message;
};

// One record being built; keeps its storage from record to record.
class RecordBuffer {
 public:
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  // n more columns at the end of the record.
  char* extend(std::size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    char* p = data_.get() + size_;
    size_ += n;
    return p;
  }

 private:
  void grow(std::size_t need);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Where the records of a write go. The walker asks for room for one record
// of at most `columns` characters, fills it from the start (it may also
// scribble on the SLACK characters after them: the editors' write slack)
// and hands back its length.
class RecordSink {
 public:
  static constexpr std::size_t SLACK = edit::WRITE_SLACK;
  virtual char* begin_record(std::size_t columns) = 0;
  virtual void end_record(std::size_t length) = 0;

 protected:
  ~RecordSink() = default;
};

// A sink that keeps each record in a buffer of its own and hands it on
// whole: for the console and the command.
class BufferedSink : public RecordSink {
 public:
  char* begin_record(std::size_t columns) final {
    buffer_.clear();
    return buffer_.extend(columns + SLACK);
  }
  void end_record(std::size_t length) final {
    put(std::string_view(buffer_.view().data(), length));
  }
  virtual void put(std::string_view record) = 0;

 protected:
  ~BufferedSink() = default;

 private:
  RecordBuffer buffer_;
};

class RecordSource {
 public:
  // The next record, or false at end of file.
  virtual bool next(std::string_view& record) = 0;

 protected:
  ~RecordSource() = default;
};

// Writes the values through the layout; throws LayoutFault.
void write_records(const Layout& layout, std::span<const Value> values, RecordSink& sink);

// List output of the values: records of at most 1024 columns.
inline constexpr std::size_t LIST_COLUMNS = 1024;
void list_records(std::span<const Value> values, RecordSink& sink);

// What a read met: its end, and for an input error the field at fault.
struct ReadOutcome {
  ReadResult result = ReadResult::ok;
  edit::InputFault fault = edit::InputFault::none;
  std::size_t column = 0;  // first column of the field at fault (1-based)
  int width = 0;
  std::string field;  // its characters
};

// Reads the items through the layout; throws LayoutFault.
ReadOutcome read_records(const Layout& layout, std::span<const Item> items, RecordSource& source);

}  // namespace wolb2::records::detail
