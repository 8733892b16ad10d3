// The date stamp, the output file name and DOS file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run.h"

namespace wolb2 {
namespace {

// Checks the small functions that turn numbers, clock readings and DOS names into text and paths,
// mostly by tables of inputs and expected results. The stamp tests pass in a clock of their own,
// so no result depends on the real time. The name mapping is tested on strings alone, while the
// lookup that ignores case runs against real files made for the test and removed after it.
struct UicharCase {
  std::int32_t value, digits;
  const char* expected;  // the whole 20-character buffer, which starts as x's
};

TEST(UICHAR, WritesTheLowDigitsZeroPaddedWithoutSign) {
  // Digits beyond the width are lost from the left: 126 in 2 digits gives 26. The smallest 32-bit
  // integer is written as a subtraction because 2147483648 does not fit an int literal; its
  // magnitude has no positive 32-bit counterpart, yet all its digits must appear.
  const UicharCase cases[] = {
      {7, 2, "07xxxxxxxxxxxxxxxxxx"},     {126, 2, "26xxxxxxxxxxxxxxxxxx"},
      {-4, 2, "04xxxxxxxxxxxxxxxxxx"},    {0, 5, "00000xxxxxxxxxxxxxxx"},
      {98, 1, "8xxxxxxxxxxxxxxxxxxx"},    {-2147483647 - 1, 20, "00000000002147483648"},
      {12345, 0, "xxxxxxxxxxxxxxxxxxxx"},
  };
  for (const auto& c : cases) {
    std::array<char, 20> buffer;
    // The filling shows which characters were written: 7 in 2 digits must leave 18 of them, and a
    // width of 0 all 20.
    buffer.fill('x');
    UICHAR(c.value, c.digits, buffer);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), c.expected)
        << c.value << " with " << c.digits << " digits";
  }
}

TEST(GETDATE, StampsYearMonthDayHourMinute) {
  struct Case {
    DosDate date;
    DosTime time;
    const char* expected;
  };
  // The last two time fields are dropped, not rounded: 23:59:59 with 99 still stamps 2359. The
  // year keeps its last two digits, so 2001 gives 01.
  const Case cases[] = {
      {{2001, 1, 5}, {9, 7, 30, 50}, "0101050907"},
      {{1999, 12, 31}, {23, 59, 59, 99}, "9912312359"},
      {{1998, 3, 15}, {10, 42, 0, 0}, "9803151042"},
      {{2024, 6, 1}, {0, 0, 0, 0}, "2406010000"},
  };
  for (const auto& c : cases) {
    const Clock clock{[&] { return DosDateTime{c.date, c.time}; }};
    std::string stamp;
    GETDATE(clock, stamp);
    EXPECT_EQ(stamp, c.expected);
  }
}

TEST(GETDATE, TakesDateAndTimeFromOneReading) {
  // A clock that passes midnight between two readings: the first gives the
  // last moment of 1999, the next the first of 2000. Date and time from
  // separate readings would make the stamp 9912310000, a day early.
  const DosDateTime readings[] = {{{1999, 12, 31}, {23, 59, 59, 99}}, {{2000, 1, 1}, {0, 0, 0, 0}}};
  int taken = 0;
  // The first call gives element 0 and later ones element 1, so extra readings stay inside the
  // array and `taken` counts them.
  const Clock clock{[&] { return readings[std::min(taken++, 1)]; }};
  std::string stamp;
  GETDATE(clock, stamp);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(stamp, "9912312359");
}

TEST(MKFNAM, BuildsLetterMonthNumberAndExtension) {
  struct Case {
    std::int32_t ivar, month;
    const char* expected;
  };
  // Values 1 to 4 select T, R, P and C; 5 gives H, and so do 0 and 6, outside that range. The
  // month shows the last two digits of its magnitude: 123 gives 23, -4 gives 04.
  const Case cases[] = {
      {1, 3, "T0300000.FST"},   {2, 11, "R1100000.FST"}, {3, 1, "P0100000.FST"},
      {4, 12, "C1200000.FST"},  {5, 7, "H0700000.FST"},  {0, 3, "H0300000.FST"},
      {6, 3, "H0300000.FST"},   {1, 13, "T1300000.FST"}, {1, -4, "T0400000.FST"},
      {1, 123, "T2300000.FST"},
  };
  for (const auto& c : cases) {
    std::string name;
    MKFNAM(c.ivar, 2, c.month, 0, 4, name);
    EXPECT_EQ(name, c.expected) << c.ivar << " " << c.month;
  }
}

TEST(DosNames, MapUnderTheWorkingDirectory) {
  struct Case {
    const char* name;
    const char* path;
  };
  // A drive letter goes, with or without a backslash after it, and a leading separator does not
  // lead out of the working directory. Trailing blanks go but inner ones stay, and ".." is kept as
  // it is.
  const Case cases[] = {
      {"c:\\WOLB\\WOLB.NL", "w/WOLB/WOLB.NL"},
      {"C:WOLB\\WOLB.NL", "w/WOLB/WOLB.NL"},
      {"\\DATA\\ST1.DAT   ", "w/DATA/ST1.DAT"},
      {"ST1.DAT     ", "w/ST1.DAT"},
      {"d:\\A\\B\\C.TXT", "w/A/B/C.TXT"},
      {"SUB\\\\X.DAT", "w/SUB/X.DAT"},
      {"..\\UP.DAT", "w/../UP.DAT"},
      {"/ROOT.DAT", "w/ROOT.DAT"},
      {"A B.DAT  ", "w/A B.DAT"},
  };
  // Paths compare element by element, so a repeated separator alone would not count as a
  // difference.
  for (const auto& c : cases)
    EXPECT_EQ(dos_path("w", c.name), std::filesystem::path(c.path)) << c.name;
  EXPECT_EQ(dos_name("ST1.DAT     "), "ST1.DAT");
  EXPECT_EQ(dos_name("            "), "");
}

class CaseLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("wolb2-names-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory of the same name left by an interrupted run could add entries that change the
    // matches.
    std::filesystem::remove_all(dir_);
    // The two files in "twins" differ only in case, so the test needs a file system that tells
    // them apart.
    for (const char* f :
         {"Wolb/Wolb.nl", "data/St1.dat", "twins/a.dat", "twins/A.DAT", "EXACT.DAT"}) {
      std::filesystem::create_directories((dir_ / f).parent_path());
      std::ofstream(dir_ / f) << "x\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(CaseLookup, FindsTheOneEntryThatMatchesIgnoringCase) {
  struct Case {
    const char* name;
    const char* found;
  };
  // Folders are matched like file names: in "TWINS\a.Dat" the folder becomes "twins", though the
  // file name stays as given. Without a matching folder the whole name stays, with only its
  // separators changed.
  const Case cases[] = {
      {"c:\\WOLB\\WOLB.NL", "Wolb/Wolb.nl"},
      {"DATA\\ST1.DAT", "data/St1.dat"},
      {"EXACT.DAT", "EXACT.DAT"},
      {"exact.dat", "EXACT.DAT"},
      {"twins\\a.dat", "twins/a.dat"},  // the exact name wins
      {"TWINS\\a.Dat", "twins/a.Dat"},  // two candidates: the exact name stays, and fails to open
      {"NONE\\ST1.DAT", "NONE/ST1.DAT"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_existing(dir_, c.name), dir_ / c.found) << c.name;
}

}  // namespace
}  // namespace wolb2
