// Tidy tables as CSV (RFC 4180): a header row, one line per row ended by
// CR LF, a field quoted when it holds a comma, a quote or a line end, and
// a missing value as an empty field.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wolb2::tools {

// One field as CSV writes it.
std::string csv_field(std::string_view field);

// A real for a table or a report: `decimals` fraction digits, no exponent;
// empty when the value is not a number (not defined for the cases).
std::string fixed(double value, int decimals);

class CsvTable {
 public:
  // Creates (or replaces) the table at `path` and writes its header row.
  CsvTable(const std::filesystem::path& path, std::initializer_list<std::string_view> header);
  CsvTable(const std::filesystem::path& path, const std::vector<std::string>& header);
  void row(std::initializer_list<std::string_view> fields);
  void row(const std::vector<std::string>& fields);
  long rows() const { return rows_; }
  const std::filesystem::path& path() const { return path_; }
  // Flushes the table; false when it could not be created or written.
  bool close();

 private:
  template <class Fields>
  void line(const Fields& fields);
  std::filesystem::path path_;
  std::ofstream out_;
  long rows_ = 0;
};

}  // namespace wolb2::tools
