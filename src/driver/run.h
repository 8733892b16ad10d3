// The driver's own routines: the date stamp and the output file name, DOS
// file names, the control file and the station loop.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "forecast/forecast.h"
#include "records/records.h"

namespace wolb2 {

// ---------------------------------------------------------------------------
// Date stamp and output file name

// Characters 1..NCHAR of CBUF receive |IVAL| modulo 10**NCHAR as digits,
// right-aligned and padded with "0"; the other characters keep their content.
void UICHAR(std::int32_t IVAL, std::int32_t NCHAR, std::array<char, 20>& CBUF);

// The date, and the time of day, of one reading of the clock.
void GETDAT(const DosDateTime& now, std::int16_t& IYY, std::int16_t& IMM, std::int16_t& IDD);
void GETTIM(const DosDateTime& now, std::int16_t& IHH, std::int16_t& IMI, std::int16_t& ISS,
            std::int16_t& IHU);

// The run date stamp YYMMDDHHMI from one reading of the clock.
void GETDATE(const Clock& clock, std::string& CDATE);

// The output file name: variable letter, two digits of MON, five digits of
// NUMBR and ".FST" (the name kind 2 and extension code 4, the only ones the
// program asks for).
void MKFNAM(std::int32_t IVAR, std::int32_t KIND, std::int32_t MON, std::int32_t NUMBR,
            std::int32_t IEXT, std::string& FNAME);

// ---------------------------------------------------------------------------
// DOS file names

// The name without its trailing blanks, as the diagnostics show it.
std::string_view dos_name(std::string_view name);

// Where a DOS name lies under the working directory (drive C:'s current
// directory): drive letter and colon dropped, a leading backslash dropped,
// backslashes taken as "/", trailing blanks not part of the name.
std::filesystem::path dos_path(const std::filesystem::path& workdir, std::string_view name);

// The same for a file that is to exist: a component not found under its
// exact name is taken from its directory ignoring letter case, when exactly
// one entry matches. Otherwise the exact path comes back, and opening it
// fails as it should.
std::filesystem::path find_existing(const std::filesystem::path& workdir, std::string_view name);

// ---------------------------------------------------------------------------
// Run parameters from the control file

inline constexpr int LUNIN = 12;    // control file channel
inline constexpr int LUNHDR = 9;    // station header file channel
inline constexpr int MAXDAT = 200;  // years of a series the engine accepts
inline constexpr int MAXSTATS = 5;
inline constexpr int MAXFREQ = 30;
inline constexpr int MAXSTA = 350;

// The run's missing value: a value above it is missing.
inline constexpr float XMISS = 99999.0f;

// The control file's DOS name.
inline constexpr std::string_view CONTROL_FILE = "c:\\WOLB\\WOLB.NL";

struct RunParameters {
  std::int32_t IVAR = 0, MONTH = 0, IFIRST = 0, ILAST = 0, NYWOLB = 0, NFIRST = 0, NLAST = 0;
  std::int32_t NSTATS = 0;
  std::array<std::int32_t, MAXSTATS> KFIRST{}, KLAST{};
  std::int32_t I343 = 0, NTREND = 0;
  float EXPON = 0.0f, EXPTRD = 0.0f, FACTOR = 0.0f;
  std::int32_t NFREQ = 0;
  std::array<float, MAXFREQ> FREQ{};
  std::int32_t NSTA = 0;
  std::vector<std::string> FILDAT = std::vector<std::string>(MAXSTA, std::string(12, ' '));
  std::string FILHDR = std::string(30, ' ');
  std::string FILTIM = std::string(30, ' ');
  std::string MODEL = std::string(8, ' ');
};

// The run parameters the forecast engine takes (P.FREQ stays P's).
ForecastOptions forecast_options(const RunParameters& P);

// Reads the control file "c:\WOLB\WOLB.NL" on channel LUNIN with its console
// echo, its limits and its checks; returns only when every value is usable.
void read_control(records::Io& io, const std::filesystem::path& workdir, RunParameters& P);

// ---------------------------------------------------------------------------
// The station loop

// What the run shares from station to station: the run-wide work area.
// WORK is never cleared, so what a station leaves in it is what the next
// station's trace lines show of it (the value of WORK(1,IYF) before the
// statistics at its first forecast origin). Everything else a station
// computes lives in objects made for that station.
struct RunAreas {
  std::vector<float> WORK;  // the work area: zero at the start, never cleared
  std::vector<float> X;     // the engine's predictor matrix (it sizes it)
  std::vector<float> SD;    // the engine's column standard deviations
};

// A station header record, as read.
struct StationHeader {
  std::int32_t IDSTA = 0, NYFST = 0, NYLST = 0;
  float HDR1 = 0.0f, HDR2 = 0.0f, HDR3 = 0.0f;
  std::string NAME = std::string(18, ' ');
};
bool operator==(const StationHeader& a, const StationHeader& b);  // the reals bit for bit

// The next record of the station header file (channel LUNHDR).
void read_header(records::Io& io, StationHeader& header);

// One pass of the station loop for station ISTA: its header record, then
// the rest.
void station(records::Io& io, const std::filesystem::path& workdir, const RunParameters& P,
             const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
             std::int32_t ISTA, RunAreas& areas);
// The pass after the header record.
void station(records::Io& io, const std::filesystem::path& workdir, const RunParameters& P,
             const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
             std::int32_t ISTA, const StationHeader& header, RunAreas& areas);

// Whether the station loop skips a station whose data end in IYLST: before
// the year before the forecast period (IFIRST - 1), the first origin, so
// that there is nothing to regress on.
inline bool station_skipped(const RunParameters& P, std::int32_t IYLST) {
  return P.IFIRST - 1 > IYLST;
}

// The station loop: every station in its turn, one after the other.
void stations_in_turn(records::Io& io, const std::filesystem::path& workdir, const RunParameters& P,
                      const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
                      RunAreas& areas);

}  // namespace wolb2
