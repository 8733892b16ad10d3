// The platform layer: the system's local date and time of day, and DOS file
// names mapped onto the working directory.
#include <chrono>
#include <ctime>
#include <system_error>

#include "driver/run.h"

namespace wolb2 {

namespace {

// The seconds and the hundredths come from one reading of the clock, so they belong to the same
// instant.
std::tm local_now(int& hundredths) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Adding 1000 before the second remainder keeps a count from before the epoch in range: -250 ms
  // gives 750, then 75. The result is always 0 to 99.
  hundredths = static_cast<int>(((ms % 1000) + 1000) % 1000 / 10);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Only ASCII letters fold; any other byte must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The components of a DOS name relative to drive C:'s current directory.
std::vector<std::string> dos_components(std::string_view name) {
  name = dos_name(name);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);
  if (!name.empty() && name[0] == '\\') name.remove_prefix(1);
  // "c:\WOLB\WOLB.NL" gives "WOLB" and "WOLB.NL"; a blank name gives no parts, and so the working
  // directory itself. Parts are never empty and hold no separator, so appending one with /= cannot
  // replace the path built so far.
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has unspecified content, so it is emptied before the next part.
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

}  // namespace

Clock system_clock() {
  return Clock{[] {
    int hu = 0;
    const std::tm tm = local_now(hu);
    return DosDateTime{
        DosDate{static_cast<std::int16_t>(tm.tm_year + 1900),
                static_cast<std::int16_t>(tm.tm_mon + 1), static_cast<std::int16_t>(tm.tm_mday)},
        DosTime{static_cast<std::int16_t>(tm.tm_hour), static_cast<std::int16_t>(tm.tm_min),
                static_cast<std::int16_t>(tm.tm_sec), static_cast<std::int16_t>(hu)}};
  }};
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view dos_name(std::string_view name) {
  const auto end = name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

std::filesystem::path dos_path(const std::filesystem::path& workdir, std::string_view name) {
  std::filesystem::path p = workdir;
  for (const std::string& part : dos_components(name)) p /= part;
  return p;
}

std::filesystem::path find_existing(const std::filesystem::path& workdir, std::string_view name) {
  namespace fs = std::filesystem;
  const std::vector<std::string> parts = dos_components(name);
  fs::path p = workdir;
  std::size_t i = 0;
  for (; i < parts.size(); ++i) {
    std::error_code ec;
    // An exact match wins even if other entries differ from it only in case. Directory iteration
    // does not list "." and "..", so they are taken as they stand.
    if (parts[i] == "." || parts[i] == ".." || fs::exists(p / parts[i], ec)) {
      p /= parts[i];
      continue;
    }
    fs::path match;
    int matches = 0;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
      if (same_ignoring_case(it->path().filename().string(), parts[i])) {
        match = it->path();
        ++matches;
      }
    }
    // With two candidates, such as "Wolb" and "wolb" for "WOLB", neither is chosen.
    if (ec || matches != 1) break;
    p = match;
  }
  // Components already matched keep their spelling on disk; from the first unmatched one on, the
  // name's own spelling is used.
  for (; i < parts.size(); ++i) p /= parts[i];
  return p;
}

}  // namespace wolb2
