// Tidy tables as CSV (RFC 4180): a header row, one line per row ended by
// CR LF, a field quoted when it holds a comma, a quote or a line end, and
// a missing value as an empty field.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tools/files.h"

namespace wolb2::tools {

// One field as CSV writes it.
std::string csv_field(std::string_view field);

// A real for a table or a report: `decimals` fraction digits, no exponent;
// empty when the value is not a number (not defined for the cases).
std::string fixed(double value, int decimals);

// A table written into a result folder: it replaces the table of that name
// when the folder commits, and not before (see OutputFolder).
class CsvTable {
 public:
  CsvTable(OutputFolder& folder, const std::string& name,
           std::initializer_list<std::string_view> header);
  CsvTable(OutputFolder& folder, const std::string& name, const std::vector<std::string>& header);
  void row(std::initializer_list<std::string_view> fields);
  void row(const std::vector<std::string>& fields);
  long rows() const { return rows_; }
  // The table's name in its folder, once committed.
  std::filesystem::path path() const { return file_.path(); }

 private:
  template <typename Fields>
  void line(const Fields& fields);
  OutputFile& file_;
  std::string line_;
  long rows_ = 0;
};

}  // namespace wolb2::tools
