// The console: records shown with their first character taken as carriage
// control, and list output.
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "records/io_state.h"
#include "records/journal.h"
#include "records/records.h"
#include "records/transfer.h"

namespace wolb2::records {

std::string detail::console_failed(int error) {
  std::string s = "fatal write error: the console (standard output) cannot be written";
  if (error != 0) s += ": " + reason(error);
  return s;
}

void Io::console_record(std::string_view record) {
  if (journal_) {
    std::memcpy(journal_->begin_record(record.size()), record.data(), record.size());
    journal_->end_record(record.size(), 0);
    const Transfer* t = state_->transfer;
    if (state_->listing) {
      journal_->add(Journal::Op::list, 1, nullptr);  // into the list output begun
    } else {
      journal_->add(Journal::Op::console, 1, t ? t->layout : nullptr);
    }
    return;
  }
  at_record_boundary();
  errno = 0;  // the system's reason, should the console fail now
  // The first character is the carriage control and is not shown.
  const char control = record.empty() ? ' ' : record.front();
  switch (control) {
    case '0':
      console_.write("\r\n\r\n", 4);
      break;
    case '1':
      console_.write("\f\r", 2);
      break;
    case '+':
      console_.write("\r", 1);
      break;
    default:
      console_.write("\r\n", 2);
      break;
  }
  if (record.size() > 1)
    console_.write(record.data() + 1, static_cast<std::streamsize>(record.size() - 1));
  if (state_->listing) {
    state_->last_list.append("\r\n", 2);
    if (record.size() > 1) state_->last_list.append(record.substr(1));
  } else {
    state_->last_list.clear();
  }
  state_->console_pending = true;
  ++state_->console_records;
  if (state_->console_at_once) console_.flush();
  if (!console_) fatal(detail::console_failed(errno));
}

Io::Parts::Listing::Listing(Io& io) : state_(*io.state_) {
  state_.last_list.clear();
  state_.listing = true;
}
Io::Parts::Listing::~Listing() { state_.listing = false; }

void Io::list(std::initializer_list<Value> values) {
  list(std::span<const Value>(values.begin(), values.size()));
}

void Io::list(std::span<const Value> values) {
  if (journal_ && journal_write(CONSOLE, nullptr, values)) return;
  Transfer t{CONSOLE, nullptr, nullptr, false, false};
  Parts::Under under(*this, t);
  // Each list output its own entry of a journal: a plain stop shows the
  // last one again.
  if (journal_) journal_->add(Journal::Op::list, 0, nullptr);
  const Parts::Listing listing(*this);
  detail::list_records(values, state_->console);
}

}  // namespace wolb2::records
