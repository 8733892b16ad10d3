// The run driver: the program's entry and the platform services it uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>

namespace wolb2 {

// The operating system's date and time of day, as its services deliver
// them (16-bit fields).
struct DosDate {
  std::int16_t year;   // full calendar year, e.g. 1998
  std::int16_t month;  // 1..12
  std::int16_t day;    // 1..31
};
struct DosTime {
  std::int16_t hour, minute, second, hundredths;
};

struct DosDateTime {
  DosDate date;
  DosTime time;
};

// Where the run reads the date and the time of day: one reading gives both,
// so that a run started at midnight never pairs the day before with the
// time after.
struct Clock {
  std::function<DosDateTime()> now;
};

// The system's local date and time.
Clock system_clock();

// How a run is carried out and meets its process. Nothing here changes a
// byte that the run writes.
struct RunOptions {
  // Set to a signal number (by a signal handler) to stop the run at the
  // next record boundary; exit status 128 + the number.
  const std::atomic<int>* interrupt = nullptr;
  // The console is a terminal: each console record is shown as soon as it
  // is complete.
  bool console_on_terminal = false;
  // For tests: opening a file whose path this gives a non-zero errno value
  // for fails as if the system had refused it with that error (0: opens
  // as usual); for faults that cannot be made on the disk, such as a file
  // that root cannot read.
  std::function<int(const std::filesystem::path&)> open_error;
};

// The program's entry: runs in `workdir` (drive C:'s current directory),
// with console output on `out` and diagnostics on `err`; returns the exit
// status (0 DONE, 1 error stop, 255 fatal error of the record layer, 128 +
// the signal number when a signal stopped it).
int WOLB2(const std::filesystem::path& workdir, const Clock& clock, std::ostream& out,
          std::ostream& err, const RunOptions& options = {});

}  // namespace wolb2
