// The wolb2-records command, run in-process on temporary streams.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "records/command.h"

namespace wolb2::records {
namespace {

// Runs records_command with temporary files as its three streams and compares the status and the
// exact text that come back. The helper command() fills the input, makes the call and collects
// both outputs into a Result. The statuses seen here are 0 for a completed run, 1 for a layout
// error of a single transfer, 2 for refused arguments or values and 3 for a stream that fails. In
// batch mode layout and input errors are answered in the output and the run goes on, while a
// malformed value ends it.
struct Result {
  int status;
  std::string out, err;
};

// The stream stands at its end after the writing, so it must be rewound first. Appending by count
// keeps NUL bytes.
std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

Result command(std::vector<std::string_view> args, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // Without the rewind the command would start reading at the end of its input.
  std::rewind(in);
  Result r;
  r.status = records_command(args, in, out, err);
  r.out = contents(out);
  r.err = contents(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

TEST(Command, WriteOneLayout) {
  // The reals are given in hexadecimal: 0x1.6p+2 is 1.375 * 4 = 5.5 and -0x1p-1 is -0.5.
  const Result r = command(
      {"write", "('STATS',2I4,I3,2F10.3)", "i:1971", "i:1980", "i:10", "f:0x1.6p+2", "f:-0x1p-1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "STATS19711980 10     5.500    -0.500\n");
  EXPECT_EQ(command({"write", "*", "a:EXPON=  ", "f:0x1.4p+1"}).out, " EXPON=        2.50000000\n");
}

TEST(Command, WriteBatch) {
  // Tabs separate the layout from its values. The first line has three reals for two fields, so
  // the layout starts again on a second record. A text may hold a newline, as the third line does,
  // so a line with \x1e marks where each transfer ends.
  const std::string in =
      "('COEFS',2F6.2)\tf:0x1p+0\tf:0x1p+1\tf:nan\n"
      "('SET UP')\n"
      "(A3,A)\ta:A\\tB\ta:x\\\\y\\nz\n"
      "*\ti:-5\tf:-inf\n"
      "(I0)\ti:1\n"
      "(F5.1)\ti:1\n";
  const Result r = command({"write", "--batch"}, in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "COEFS  1.00  2.00\nCOEFS??????\n\x1e\n"
            "SET UP\n\x1e\n"
            "A\tBx\\y\nz\n\x1e\n"
            "          -5----------------\n\x1e\n"
            "error:layout\n\x1e\n"
            "error:layout\n\x1e\n");
}

TEST(Command, ReadBatch) {
  // With one implied decimal, 123 reads as 12.3, while -12.34 keeps its own point. An escaped \n
  // starts a second record within one line; without it, (I5/I5) runs out of input. 1.E39 is beyond
  // the float range and gives infinity.
  const std::string in =
      "(I8,2F9.1)\t    1990    123    -12.34 \n"
      "(7X,I5,A4)\tNSTA=     12ABCD\\tE\n"
      "(I5)\n"
      "(I5/I5)\t    1\n"
      "(I5/I5)\t    1\\n    2\n"
      "(I5)\t  x\n"
      "('X',I5)\t1\n"
      "(F5.0)\t1.E39\n";
  const Result r = command({"read", "--batch"}, in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "i:1990\tf:0x1.89999ap+3\tf:-0x1.8ae148p+3\n"
            "i:12\ta:ABCD\n"
            "error:eof\n"
            "error:eof\n"
            "i:1\ti:2\n"
            "error:input\n"
            "error:layout\n"
            "f:inf\n");
}

TEST(Command, ReadRecordsOfTheInput) {
  // A bad record is answered and the reading goes on. In the third record the real field lies past
  // the end and reads as zero; the \x1a ends the input, so the 4 is not read.
  const Result r = command({"read", "(I5,F5.0)"}, "    1  2.5\r\n  x\n    3\n\x1a    4\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "i:1\tf:0x1.4p+1\nerror:input\ni:3\tf:0x0p+0\n");
}

TEST(Command, BadInputIsRefusedWithAMessage) {
  // Reals must be in hexadecimal and fit a float exactly: 0x1.000001p+0 needs 24 fraction bits
  // where a float has 23, and 0x1p+200 is out of range.
  const std::vector<std::vector<std::string_view>> bad = {
      {"write", "(I5)", "q:1"},
      {"write", "(I5)", "i:1.5"},
      {"write", "(I5)", "i:99999999999"},
      {"write", "(F5.1)", "f:1.5"},
      {"write", "(F5.1)", "f:0x1.000001p+0"},
      {"write", "(F5.1)", "f:0x1p+200"},
      {"write", "(A)", "a:\\q"},
      {"write"},
      {"read", "(I5)", "extra"},
      {"copy", "(I5)"},
  };
  for (const auto& args : bad) {
    const Result r = command(args);
    SCOPED_TRACE(std::string(args[0]) + " " + (args.size() > 2 ? std::string(args[2]) : ""));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.err.empty());
  }
  const Result r = command({"write", "--batch"}, "(I5)\ti:1\n(I5)\tz:1\n");
  EXPECT_EQ(r.status, 2);
  // The transfer before the bad line has already been written and stays in the output.
  EXPECT_EQ(r.out, "    1\n\x1e\n");
  EXPECT_NE(r.err.find("unknown TYPE"), std::string::npos) << r.err;
  EXPECT_EQ(command({"write", "(I0)", "i:1"}).status, 1);  // a layout error of the one transfer
}

// In batch mode a bad value is named with its line of the input; a CR
// (from a file with DOS line ends), a NUL or another control character of
// the value shows escaped, so that the message keeps every character.
TEST(Command, BatchMessagesNameTheLineAndShowControlCharacters) {
  struct Case {
    const char* mode;
    std::string input;
    std::string message;
  };
  // The literal with the NUL is split because "\07" would be one octal escape, and its length is
  // given because the NUL would otherwise end the text.
  const std::vector<Case> cases = {
      {"write", "(I5)\ti:1\n(I5)\ti:2\r\n",
       "standard input:2: \"2\\r\" is not a 32-bit decimal integer"},
      {"write",
       "(I5)\ti:1\n*\ta:x\n(I5)\ti:" +
           std::string("\0"
                       "7",
                       2) +
           "\n",
       "standard input:3: \"\\07\" is not a 32-bit decimal integer"},
      {"write", "(F5.1)\tf:\x1b[2J\n", "standard input:1: \"\\x1b[2J\" is not a hexadecimal float"},
      {"write", "(A)\ta:x\n(A)\ta:\\q\n", "standard input:2: unknown escape \"\\q\" in a text"},
      {"read", "(I5)\t1\n(I5)\t2\n(I5)\tA\\\r\n", "standard input:3: unknown escape \"\\\\r\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = command({c.mode, "--batch"}, c.input);
    EXPECT_EQ(r.status, 2);
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix.
    EXPECT_EQ(r.err.rfind("wolb2-records: " + c.message, 0), 0u) << r.err;
    // The length 3 keeps the NUL in the set of characters searched for.
    EXPECT_EQ(r.err.find_first_of(std::string("\r\0\x1b", 3)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// A standard output that cannot take the records, or an input that cannot
// be read, is a message with the reason and status 3, never a silent end.
TEST(Command, StreamsThatFail) {
  // This device opens normally and refuses the data. The status is expected before fclose, so the
  // command itself must notice a failure that buffering could delay.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const std::vector<std::string_view> args = {"write", "(I5)", "i:1"};
  EXPECT_EQ(records_command(args, stdin, full, err), 3);
  std::fclose(full);
  EXPECT_EQ(contents(err),
            "wolb2-records: the standard output cannot be written: No space left on device\n");
  std::fclose(err);

  std::FILE* folder = std::fopen("/", "r");  // opens; reading it fails
  ASSERT_NE(folder, nullptr);
  for (const std::vector<std::string_view>& read :
       {std::vector<std::string_view>{"read", "--batch"},
        std::vector<std::string_view>{"read", "(I5)"}}) {
    std::FILE* out = std::tmpfile();
    err = std::tmpfile();
    EXPECT_EQ(records_command(read, folder, out, err), 3);
    EXPECT_EQ(contents(err), "wolb2-records: the standard input cannot be read: Is a directory\n");
    std::fclose(out);
    std::fclose(err);
  }
  std::fclose(folder);
}

// Reals come back exactly as C's %a writes them.
TEST(Command, RealsReadBackInTheHexadecimalForm) {
  std::mt19937 random(7);
  std::string in, want;
  char buf[64];
  for (int i = 0; i < 2000; ++i) {
    // The mask clears the lowest exponent bit, so the exponent cannot be all ones and neither
    // infinity nor NaN occurs.
    const float f =
        std::bit_cast<float>(static_cast<std::uint32_t>(random()) & 0xff7fffffu);  // finite
    // Ten significant digits are more than the nine that identify a float, so the reading must
    // give back the same value.
    std::snprintf(buf, sizeof buf, "%.9e", static_cast<double>(f));
    in += std::string("(E30.0)\t") + buf + "\n";
    std::snprintf(buf, sizeof buf, "f:%a\n", static_cast<double>(f));
    want += buf;
  }
  const Result r = command({"read", "--batch"}, in);
  EXPECT_EQ(r.out, want);
}

}  // namespace
}  // namespace wolb2::records
