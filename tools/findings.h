// Findings about the files of a run folder, in the form compilers use:
// FILE:LINE:COLUMN: error|warning: message.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wolb2::tools {

enum class Severity { error, warning };

struct Finding {
  std::string file;  // as on disk, relative to the folder checked
  long line = 1;     // 1-based
  long column = 1;   // 1-based, counted in bytes as the program counts columns
  Severity severity = Severity::error;
  std::string message;
};

// The findings of a check in the order they were made. Of the findings of
// one kind in one file only the first few are kept whole; the others are
// counted and summed up in one finding at the first of them.
class Findings {
 public:
  static constexpr int SHOWN_PER_KIND = 3;

  // `kind` groups findings that say the same thing about different places.
  void add(Severity severity, std::string_view kind, std::string file, long line, long column,
           std::string message);
  void error(std::string_view kind, std::string file, long line, long column, std::string message) {
    add(Severity::error, kind, std::move(file), line, column, std::move(message));
  }
  void warning(std::string_view kind, std::string file, long line, long column,
               std::string message) {
    add(Severity::warning, kind, std::move(file), line, column, std::move(message));
  }

  // The findings to show, the summaries of the held-back ones included.
  std::vector<Finding> shown() const;
  long errors() const { return errors_; }
  long warnings() const { return warnings_; }

 private:
  struct Group {
    int count = 0;
    std::size_t summary = 0;  // index of the summary finding in list_, once there is one
  };
  std::vector<Finding> list_;
  std::vector<int> held_back_;  // per finding of list_: how many were held back (summaries)
  std::map<std::pair<std::string, std::string>, Group> groups_;
  long errors_ = 0, warnings_ = 0;
};

// FILE:LINE:COLUMN: error: message
void print(std::ostream& out, const Finding& f);

}  // namespace wolb2::tools
