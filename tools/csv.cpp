/*
 * Formats table fields and writes them row by row into files of an OutputFolder. Both constructors
 * and both row() overloads go through line(), which quotes and joins the fields. The header is
 * written by line() directly, so rows() does not count it.
 */
#include "tools/csv.h"

#include <charconv>
#include <cmath>

namespace wolb2::tools {

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string s = "\"";
  for (char c : field) {
    // A quote inside a field is doubled: a"b is written as "a""b".
    if (c == '"') s += '"';
    s += c;
  }
  return s + '"';
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return {};
  // Room for the largest finite double with its fraction digits.
  char buf[400];
  // to_chars ignores the locale, so the decimal point cannot turn into a comma.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return {};
  // With two decimals, -0.004 comes out as "-0.00" and is returned as "0.00".
  std::string s(buf, r.ptr);
  // A value that rounds to zero is written without its sign.
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

CsvTable::CsvTable(OutputFolder& folder, const std::string& name,
                   std::initializer_list<std::string_view> header)
    : file_(folder.file(name)) {
  line(header);
}

CsvTable::CsvTable(OutputFolder& folder, const std::string& name,
                   const std::vector<std::string>& header)
    : file_(folder.file(name)) {
  line(header);
}

void CsvTable::row(std::initializer_list<std::string_view> fields) {
  line(fields);
  ++rows_;
}

void CsvTable::row(const std::vector<std::string>& fields) {
  line(fields);
  ++rows_;
}

template <typename Fields>
void CsvTable::line(const Fields& fields) {
  line_.clear();
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) line_ += ',';
    line_ += csv_field(f);
    first = false;
  }
  line_ += "\r\n";
  file_.write(line_);
}

}  // namespace wolb2::tools
