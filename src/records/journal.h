// A journal: what a part of a run writes, kept to be written later through
// the run's own Io (Io::commit), exactly as the writes that made it would
// have written then. An Io made on a journal (Io(Journal&, channel)) puts
// into it, in the order they are made: the records of its writes on the
// channel, each with the columns its write reserved, its layout and the
// routines that made it; its console records; and the diagnostics of the
// mathematical functions. Files it reads are read as usual.
//
// A placeholder is a real that stands for a value known only when the
// journal is committed (a value that the part of the run did not make
// itself): a write whose values include one is kept as the write itself
// and made at commit time, with the value then given for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace wolb2::records {

// A file as the system knows it: the same identity means the same file
// with the same content, as far as its size and times tell.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file at `path` (links followed); false if there is none.
bool file_identity(const std::filesystem::path& path, FileIdentity& identity);

// Placeholders: signalling not-a-numbers whose payload is the tag. A copy
// keeps the bits; any arithmetic turns one into a quiet not-a-number that
// still carries the tag, which a plain not-a-number never does.
inline constexpr std::uint32_t PLACEHOLDER_TAGS = 1u << 22;
float placeholder(std::uint32_t tag);  // tag below PLACEHOLDER_TAGS, not 0
enum class Placeholder { none, exact, derived };
Placeholder placeholder_of(float value, std::uint32_t& tag);

class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Empties the journal, keeping its storage.
  void clear();
  // Empties it and gives its storage back.
  void release();
  // The most memory it may take: a write beyond raises NotInJournal, and
  // the journal is then full().
  void limit(std::size_t bytes) { limit_ = bytes; }
  std::size_t limit() const { return limit_; }
  bool full() const { return full_; }
  // Memory its records, texts and entries take.
  std::size_t bytes() const {
    return used_ + ends_.size() * sizeof(std::uint32_t) + entries_.size() * sizeof(Entry);
  }
  // A value made from a placeholder reached a write: the journal cannot be
  // committed (the part of the run must be done again where the true
  // value is known).
  bool unusable() const { return unusable_; }
  // The files connected for reading, with their identities when opened.
  struct FileRead {
    int channel;
    FileIdentity identity;
  };
  const std::vector<FileRead>& files_read() const { return files_; }
  // The tags of the placeholders in the writes held back.
  std::vector<std::uint32_t> placeholder_tags() const;

 private:
  friend class Io;
  enum class Op : std::uint8_t {
    enter,       // a routine begins (ref: its name)
    leave,       // it ends
    file,        // `count` records written on the channel, each reserving `columns`
    kept,        // `count` kept records written again (Io::write_kept)
    console,     // `count` console records
    diagnostic,  // a text for the error stream (`count` bytes)
    deferred,    // a write held back (deferred_[count])
  };
  struct Entry {
    Op op;
    std::uint32_t columns;
    std::uint32_t count;
    const void* ref;  // layout (null for list output), or routine name
  };
  struct Deferred {
    int channel;  // CONSOLE for list output and console writes
    bool list;
    std::vector<Value> values;  // texts point into `texts`
    std::vector<std::unique_ptr<std::string>> texts;
  };
  // Room for `n` more bytes at the end of the text.
  char* room(std::size_t n) {
    if (used_ + n > capacity_) grow(used_ + n);
    return text_.get() + used_;
  }
  void grow(std::size_t need);
  void end_record(std::size_t length);  // the record at used_ is `length` bytes; adds CR LF

  std::unique_ptr<char[]> text_;  // records with their line ends, and texts, one after the other
  std::size_t used_ = 0, capacity_ = 0;
  std::vector<std::uint32_t> ends_;  // where each record (line end included) ends in text_
  std::vector<Entry> entries_;
  std::vector<Deferred> deferred_;
  std::vector<FileRead> files_;
  int channel_ = 0;  // where its file records go
  std::size_t limit_ = std::size_t(-1);
  bool unusable_ = false;
  bool full_ = false;
};

}  // namespace wolb2::records
