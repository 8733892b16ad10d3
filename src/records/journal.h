// A journal: what a part of a run writes, kept to be written later through
// the run's own Io (Io::commit) exactly as the writes that made it would
// have written then. An Io made on a journal (Io(Journal&, channel, ...))
// puts into it, in the order they are made: the records of its writes on
// the channel, each with the room its write took in the file's buffer,
// the write's layout and the routines that made it; its console records;
// and the diagnostics of the mathematical functions. Files it reads are
// read as usual (regular files only).
//
// A placeholder is a real that stands for a value known only when the
// journal is committed (a value that this part of the run did not make
// itself): a write whose values include one is kept as the write itself,
// and made at commit time with the value then given for the placeholder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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
  // The most memory it may take: a write beyond raises NotInJournal, and
  // the journal is then full(). A journal with a limit takes its room for
  // records at once, when it first needs any.
  void limit(std::size_t bytes) { limit_ = bytes; }
  std::size_t limit() const { return limit_; }
  bool full() const { return full_; }
  // Memory its records, texts and entries take.
  std::size_t bytes() const {
    return used_ + ends_.size() * 2 * sizeof(std::uint32_t) + entries_.size() * sizeof(Entry) +
           texts_.size();
  }
  // A value made from a placeholder reached a write: the journal cannot be
  // committed (that part of the run must be done again where the true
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
    file,        // `count` records on the journal's channel (ref: their layout)
    console,     // `count` console records of layout writes (ref: their layout)
    list,        // `count` console records of one list output
    diagnostic,  // `count` characters of texts_ for the error stream
    deferred,    // the write held back as deferred_[count]
  };
  struct Entry {
    Op op;
    std::uint32_t count;
    const void* ref;
  };
  struct Deferred {
    int channel;  // the journal's channel, or CONSOLE (list output too)
    bool list;
    std::vector<Value> values;  // texts point into `texts`
    std::vector<std::unique_ptr<std::string>> texts;
  };
  // Room for a record of up to `columns` characters (and the slack of the
  // walk) at the end of the records.
  char* begin_record(std::size_t columns);
  // The record begun is `length` characters; `room` is the room its write
  // took (what it would have asked of a file's buffer).
  void end_record(std::size_t length, std::size_t room);
  void add(Op op, std::uint32_t count, const void* ref);
  void grow(std::size_t need);

  // The records, each followed by CR LF as a file holds it; where each
  // ends, and the room its write took.
  std::unique_ptr<char[]> text_;
  std::size_t used_ = 0, capacity_ = 0;
  std::vector<std::uint32_t> ends_, rooms_;
  std::vector<Entry> entries_;
  std::string texts_;  // the diagnostics' texts
  std::vector<Deferred> deferred_;
  std::vector<FileRead> files_;
  int channel_ = 0;  // where its file records go
  std::size_t limit_ = std::size_t(-1);
  bool unusable_ = false;
  bool full_ = false;
};

}  // namespace wolb2::records
