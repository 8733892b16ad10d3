// The result records of the forecast output file: the layouts the program
// writes them with. The result tools take the columns of every field from
// these same layouts, so a record has one definition that both sides follow.
#pragma once

#include <string_view>

namespace wolb2::records::result {

// The station header record, as read from the header file and written again
// as the first record of the station's group in the output file.
inline constexpr std::string_view HEADER_COPY = "(I8,2(5X,I4),2(1X,F8.1),F7.0,A18)";

// The run's date stamp, once per station, after the header copy.
inline constexpr std::string_view DATE_IS = "('DATE IS',1X,A10)";

// A forecast station: number, name, MONTH, IVAR, the header reals, IYFST,
// IYLST, its years, the date, NYWOLB, NFREQ, the statistics groups, 0, I343
// and MODEL.
inline constexpr std::string_view START =
    "('START',I6,A18,I2,I1,F4.1,F6.1,F5.0,2I4,I3,A6,3I2,2I1,A8)";

// The statistics of a span: first and last year, count, mean, standard
// deviation, median, lower and upper class limit.
inline constexpr std::string_view STATS = "('STATS',2I4,I3,5F10.3)";

// The frequencies, 15 to a record.
inline constexpr std::string_view FREQS = "('FREQS',15F5.4)";

// The fit at a forecast origin: IYFST, the origin, the rows, the mean and
// standard deviation of the transformed series, two zeros, and the
// statistics of the series up to the origin.
inline constexpr std::string_view REGRE = "('REGRE',2I4,I3,2F7.3,2F5.3,5F8.3)";

// The standardised coefficients of an origin, 9 to a record.
inline constexpr std::string_view COEFS = "('COEFS',9F8.3)";

// One forecast: the year, the lead time, the observed value of the origin,
// the forecast and the observed value of the year.
inline constexpr std::string_view WOLBS = "('WOLBS',I4,I2,3F10.2)";

}  // namespace wolb2::records::result
