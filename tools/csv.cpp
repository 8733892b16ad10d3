#include "tools/csv.h"

#include <charconv>
#include <cmath>

namespace wolb2::tools {

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string s = "\"";
  for (char c : field) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + '"';
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  // A value that rounds to zero is written without its sign.
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

CsvTable::CsvTable(const std::filesystem::path& path,
                   std::initializer_list<std::string_view> header)
    : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
  line(header);
}

CsvTable::CsvTable(const std::filesystem::path& path, const std::vector<std::string>& header)
    : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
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

template <class Fields>
void CsvTable::line(const Fields& fields) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out_ << ',';
    out_ << csv_field(f);
    first = false;
  }
  out_ << "\r\n";
}

bool CsvTable::close() {
  if (!out_.is_open()) return false;
  out_.flush();
  const bool ok = static_cast<bool>(out_);
  out_.close();
  return ok && !out_.fail();
}

}  // namespace wolb2::tools
