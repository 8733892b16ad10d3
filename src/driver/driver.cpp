// The run: date stamp, control file, output file, station header file, the
// station loop, and the stop with "DONE".
#include "driver/driver.h"

#include "driver/parallel.h"
#include "driver/run.h"
#include "records/trace_lines.h"

namespace wolb2 {

namespace {

// Elements of the work area: enough for every control file the program
// accepts (the engine grows it when a station needs more).
constexpr std::size_t WORK_SIZE = 13143;

void run(records::Io& io, const std::filesystem::path& workdir, const Clock& clock,
         const RunOptions& options) {
  records::Io::Routine scope(io, "WOLB2");
  static const records::Layout FILENAME(records::trace::station_loop::OUTPUT_FILENAME);

  std::string CDATE;
  GETDATE(clock, CDATE);

  RunParameters P;
  read_control(io, workdir, P);

  std::string FNAME;
  MKFNAM(P.IVAR, 2, P.MONTH, 0, 4, FNAME);
  io.write(records::CONSOLE, FILENAME, {FNAME});

  // The work area before the output file: a run that cannot have it
  // leaves no empty file behind.
  RunAreas areas;
  areas.WORK.assign(WORK_SIZE, 0.0f);

  const std::int32_t LUNOUT = LUNIN + 1 + P.NSTA;
  io.connect_new(LUNOUT, FNAME, dos_path(workdir, FNAME));
  io.connect_existing(LUNHDR, dos_name(P.FILHDR), find_existing(workdir, P.FILHDR));
  if (options.threads > 1 && P.NSTA > 1) {
    parallel_stations(io, workdir, P, CDATE, FNAME, LUNOUT, areas, options);
  } else {
    stations_in_turn(io, workdir, P, CDATE, FNAME, LUNOUT, areas);
  }

  io.stop("DONE");
}

}  // namespace

void stations_in_turn(records::Io& io, const std::filesystem::path& workdir, const RunParameters& P,
                      const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
                      RunAreas& areas) {
  std::int32_t ISTA = 0;
  do {
    ++ISTA;
    station(io, workdir, P, CDATE, FNAME, LUNOUT, ISTA, areas);
  } while (ISTA < P.NSTA);
}

int WOLB2(const std::filesystem::path& workdir, const Clock& clock, std::ostream& out,
          std::ostream& err, const RunOptions& options) {
  records::Io io(out, err);
  io.fail_file_writes_after(options.fail_output_after);
  if (options.interrupt) io.stop_on_signal(*options.interrupt);
  io.show_console_records_at_once(options.console_on_terminal);
  if (options.open_error) io.fail_file_opens(options.open_error);
  return io.run([&] { run(io, workdir, clock, options); });
}

}  // namespace wolb2
