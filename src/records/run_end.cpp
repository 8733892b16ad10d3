// The ends of a run: the two stops, and closing every file with the
// termination line or the fatal diagnostic on the error stream.
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "records/channel.h"
#include "records/io_state.h"
#include "records/records.h"

namespace wolb2::records {

using detail::Channel;

void Io::stop(std::string_view text) { throw Stop{false, std::string(text)}; }
void Io::stop() { throw Stop{true, {}}; }

std::string Io::close_all(std::string* written) {
  std::string failures;
  for (std::size_t channel = 0; channel < state_->channels.size(); ++channel) {
    auto& slot = state_->channels[channel];
    if (!slot) continue;
    std::unique_ptr<Channel> ch = std::move(slot);
    if (ch->close()) {
      if (written && ch->mode() == Channel::Mode::write)
        *written += "  " + detail::records_in_file(*ch, static_cast<int>(channel)) + "\r\n";
      continue;
    }
    try {
      write_failed(*ch, static_cast<int>(channel));
    } catch (const Fatal& f) {
      failures += f.what();
    }
  }
  state_->channels.clear();
  return failures;
}

int Io::finish_stop(const Stop& s, bool fell_off_end) {
  // Every file closed first, so that every record written is in its file.
  std::string failures = close_all();
  errno = 0;
  console_.flush();
  if (!console_) failures += "\r\nwolb2: " + detail::console_failed(errno) + "\r\n";
  int status = 0;
  if (!failures.empty()) {
    errors_ << failures;
    status = 255;
  } else if (!fell_off_end && s.plain) {
    // The program's error line comes right before its plain stop: repeated
    // here, so that a console sent to a file does not leave the terminal
    // with only the termination line, which reads like a normal end.
    errors_ << state_->last_list << "\r\nExecution terminated : 0\r\n";
    status = 1;
  } else if (!fell_off_end && !s.text.empty()) {
    errors_ << "\r\nExecution terminated : " << s.text << "\r\n";
  }
  if (!end_console() && status != 255) {
    errors_ << "\r\nwolb2: " << detail::console_failed(errno) << "\r\n";
    errors_.flush();
    status = 255;
  }
  return status;
}

bool Io::end_console() {
  errors_.flush();
  if (state_->console_pending) console_.write("\r\n", 2);
  state_->console_pending = false;
  errno = 0;
  console_.flush();
  state_->chain_kept = false;
  state_->composed = false;
  return static_cast<bool>(console_);
}

int Io::finish_fatal(const std::string& diagnostic) {
  std::string d = diagnostic;
  if (!state_->composed) {
    // Raised outside Io::fatal (a malformed layout): name the routines
    // that were left on the way out.
    d = "\r\nwolb2: " + d + "\r\n  in routine " +
        (state_->chain_kept ? detail::chain_text(state_->kept_chain) : routine_chain()) + "\r\n";
  }
  const std::string failures = close_all();
  console_.flush();
  errors_ << d << failures;
  end_console();
  return 255;
}

namespace {

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

int Io::finish_interrupted(int signal) {
  // The records written so far are whole (a record boundary was reached):
  // they go into their files, and the error stream says which they are.
  std::string written;
  const std::string failures = close_all(&written);
  console_.flush();
  errors_ << "\r\nwolb2: interrupted by " << signal_name(signal) << " (signal " << signal
          << "): the run stopped between two records\r\n";
  if (written.empty() && failures.empty()) errors_ << "  no file had been created\r\n";
  errors_ << written << failures;
  end_console();
  return 128 + signal;
}

std::string Io::out_of_memory() const {
  // The routines that were left on the way out, kept by their scopes.
  const std::vector<const char*>& chain = state_->chain_kept ? state_->kept_chain : routines_;
  if (chain.empty()) return "fatal error: out of memory while starting the run";
  return std::string("fatal error: out of memory while running ") + chain.back();
}

}  // namespace wolb2::records
