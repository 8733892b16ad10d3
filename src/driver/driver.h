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

// Where the run reads the date and the time of day: two separate readings.
struct Clock {
  std::function<DosDate()> date;
  std::function<DosTime()> time;
};

// The system's local date and time.
Clock system_clock();

// How a run meets its process: nothing here changes a byte the run writes.
struct RunOptions {
  // Set to a signal number (by a signal handler) to stop the run at the
  // next record boundary; exit status 128 + the number.
  const std::atomic<int>* interrupt = nullptr;
  // The console is a terminal: each console record is shown as soon as it
  // is complete.
  bool console_on_terminal = false;
};

// The program's entry: runs in `workdir` (drive C:'s current directory),
// with console output on `out` and diagnostics on `err`; returns the exit
// status (0 DONE, 1 error stop, 255 fatal error of the record layer, 128 +
// the signal number when a signal stopped it).
int WOLB2(const std::filesystem::path& workdir, const Clock& clock, std::ostream& out,
          std::ostream& err, const RunOptions& options = {});

}  // namespace wolb2
