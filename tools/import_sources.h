// The data forecasters have, read into stations of monthly values: GHCN-
// Monthly v4, ECA&D blended daily series (made monthly) and plain CSV.
// Every value keeps its source's decimals; a malformed line is an
// InputError naming its file and line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wolb2::tools {

// A monthly value: mantissa x 10^-decimals, or missing (decimals < 0).
struct Reading {
  std::int32_t mantissa = 0;
  std::int8_t decimals = -1;
  std::uint32_t line = 0;  // the source line it comes from
  bool present() const { return decimals >= 0; }
};

// One station of the source with its monthly values.
struct SourceStation {
  std::string id;  // the source's own id
  std::string name;
  float latitude = 0.0f, longitude = 0.0f, elevation = 0.0f;
  std::string element;  // what the values are, as the source names it (TAVG, TG, RR, ...)
  std::string file;     // the file that holds the values, for messages
  std::int32_t first_year = 0;
  std::vector<std::array<Reading, 12>> years;  // first_year, first_year + 1, ...
  // The station number the source gives (ECA&D STAID), 0 when it has none.
  std::int64_t number = 0;

  std::array<Reading, 12>& year(std::int32_t y);  // grows the years as needed
};

// A malformed line of an input file.
struct InputError : std::runtime_error {
  InputError(const std::filesystem::path& file, long line, const std::string& message);
  std::string file;
  long line;
};

// Receives the stations one by one, each complete.
using StationSink = std::function<void(SourceStation&&)>;

// Only the stations whose source ids are in `select` (all when empty) are
// handed on; `found` receives the ids seen.
struct Selection {
  std::set<std::string> ids;
  std::set<std::string> found;
  bool wants(const std::string& id) {
    if (!ids.empty() && !ids.count(id)) return false;
    found.insert(id);
    return true;
  }
};

// GHCN-Monthly v4: the inventory and the data file (stations together,
// years ascending). Hundredths of a degree; -9999 and a QC flag are missing.
void read_ghcnm(const std::filesystem::path& inv, const std::filesystem::path& dat,
                Selection& selection, const StationSink& sink);

// ECA&D blended daily series with the stations file. A mean element gets a
// month's value when at most 10 of its days are missing and never 5 in a
// row; a total (RR, SS) only when no day is missing. Suspect days count as
// missing.
void read_ecad(const std::filesystem::path& stations,
               const std::vector<std::filesystem::path>& files, Selection& selection,
               const StationSink& sink);

// CSV (RFC 4180 with a header row): stations.csv station,name,latitude,
// longitude,elevation and values.csv station,year,month,value (empty =
// missing). The stations come in the order of stations.csv.
void read_csv(const std::filesystem::path& stations, const std::filesystem::path& values,
              Selection& selection, const StationSink& sink);

// A decimal number as text: an optional sign, digits, an optional point and
// digits. False for anything else or more than 9 significant digits.
bool parse_decimal(std::string_view text, Reading& r);

// The parts of `text` between the separators (one part more than there
// are separators), as they are.
std::vector<std::string> split(std::string_view text, char separator);

}  // namespace wolb2::tools
