// Support shared by every fuzz target.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace wolb2::fuzz {

// A static inside the function is constructed on first use, so the name can be set or read from
// any source file without depending on initialization order. While it is empty, fail leaves out
// the input line.
std::string& input_name() {
  static std::string name;
  return name;
}

void fail(const char* what, std::string_view detail) {
  std::cerr << "\n==== wolb2 fuzz check failed: " << what << "\n";
  if (!input_name().empty()) std::cerr << "==== input: " << input_name() << "\n";
  if (!detail.empty()) std::cerr << "==== detail:\n" << detail.substr(0, 4000) << "\n";
  // abort runs no destructors, so the scratch folder stays behind after a failed check.
  std::cerr.flush();
  std::abort();
}

namespace {

struct ScratchFolder {
  ScratchFolder() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    path = base / ("wolb2-fuzz-" + std::to_string(::getpid()));
    std::error_code ignored;
    // Clears what an earlier process with the same id may have left behind. Creating the folder,
    // by contrast, throws on failure.
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // When the file could not be opened, no characters are inserted and the result is "".
  s << in.rdbuf();
  return s.str();
}

void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "a fixture file cannot be written", path.string());
}

std::filesystem::path memory_file(std::string_view bytes) {
  // One descriptor serves the whole process and stays open, because the returned name refers to
  // it. A later call changes the contents under the same name, so the previous reader must be
  // finished.
  static const int fd = ::memfd_create("wolb2-fuzz-input", 0);
  check(fd >= 0, "no memory file");
  // Without this, 10 bytes written after an input of 100 would be followed by 90 old ones.
  check(::ftruncate(fd, 0) == 0, "the memory file cannot be emptied");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may write less than asked, so the loop goes on from the count done so far.
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    check(n > 0, "the memory file cannot be written");
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

std::vector<records::Item::Kind> data_kinds(const records::Layout& layout, std::size_t n) {
  using records::Edit;
  std::vector<records::Item::Kind> kinds;
  const std::vector<Edit>& edits = layout.edits();
  if (!layout.has_data_item()) return kinds;
  for (std::size_t i = 0; kinds.size() < n;) {
    if (i == edits.size()) {
      // Without this test, a layout with no data item from the restart point on would loop
      // forever.
      if (!layout.restart_has_data_item()) break;
      i = layout.restart();
      continue;
    }
    // Edits that take no data item yield no kind and are passed over. With I5,G11.4 re-used from
    // its start, n = 3 gives Integer, Real, Integer.
    if (const auto kind = records::item_kind(edits[i++].kind)) kinds.push_back(*kind);
  }
  return kinds;
}

}  // namespace wolb2::fuzz
