/*
 * Collects findings and turns them into a shortened, sorted list. add() files each finding under
 * its file and kind, keeps the first three whole and folds the rest into one placeholder; shown()
 * words the placeholders and sorts a copy, so adding can go on afterwards.
 */
#include "tools/findings.h"

#include <algorithm>

namespace wolb2::tools {

void Findings::add(Severity severity, std::string_view kind, std::string file, long line,
                   long column, std::string message) {
  (severity == Severity::error ? errors_ : warnings_) += 1;
  Group& g = groups_[{file, std::string(kind)}];
  ++g.count;
  if (g.count <= SHOWN_PER_KIND) {
    list_.push_back({std::move(file), line, column, severity, std::move(message)});
    held_back_.push_back(0);
    return;
  }
  // The fourth of a kind makes a placeholder at its own place, and it and those after it are
  // counted there: five alike give three whole findings and "2 more findings".
  if (g.count == SHOWN_PER_KIND + 1) {
    g.summary = list_.size();
    list_.push_back({std::move(file), line, column, severity, {}});
    held_back_.push_back(0);
  }
  ++held_back_[g.summary];
}

std::vector<Finding> Findings::shown() const {
  std::vector<Finding> out = list_;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (held_back_[i] == 0) continue;
    const int n = held_back_[i];
    out[i].message = std::to_string(n) + (n == 1 ? " more finding" : " more findings") +
                     " like the ones above in this file, the first here";
  }
  // File by file in the order the files were first named, each by line
  // and column.
  std::map<std::string, std::size_t> rank;
  // The size is read before the insertion, so new files get 0, 1, 2 and known ones keep theirs.
  for (const Finding& f : out) rank.emplace(f.file, rank.size());
  std::stable_sort(out.begin(), out.end(), [&](const Finding& a, const Finding& b) {
    const std::size_t ra = rank[a.file], rb = rank[b.file];
    if (ra != rb) return ra < rb;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  return out;
}

void print(std::ostream& out, const Finding& f) {
  out << f.file << ':' << f.line << ':' << f.column << ": "
      << (f.severity == Severity::error ? "error" : "warning") << ": " << f.message << '\n';
}

}  // namespace wolb2::tools
