// Layout parsing and the editing rules beyond the worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/records.h"
#include "records/transfer.h"

namespace wolb2::records {
namespace {

// Each record is copied into an owned string, because the view handed to put need not outlive the
// call.
struct Records final : detail::BufferedSink {
  std::vector<std::string> all;
  void put(std::string_view r) override { all.emplace_back(r); }
};

// Parses the layout on every call and runs it over the values, so a malformed layout throws Fatal
// here before anything is written, while a layout that fails only in use throws
// detail::LayoutFault from write_records.
std::vector<std::string> write(std::string_view layout, std::vector<Value> values) {
  Records out;
  detail::write_records(Layout(layout), values, out);
  return out.all;
}

// For a value expected to make exactly one record. Any other number comes back as text such as "<2
// records>", so the caller's comparison fails and shows the count.
std::string one(std::string_view layout, Value v) {
  const auto r = write(layout, {v});
  return r.size() == 1 ? r[0] : "<" + std::to_string(r.size()) + " records>";
}

// Feeds prepared records to read_records. The views point into lines, so the vector must not
// change while a read uses them. Past the last line next returns false, leaves r as it was and
// keeps doing so.
struct Lines final : detail::RecordSource {
  std::vector<std::string> lines;
  std::size_t at = 0;
  bool next(std::string_view& r) override {
    if (at == lines.size()) return false;
    r = lines[at++];
    return true;
  }
};

const float INF = std::numeric_limits<float>::infinity();

TEST(LayoutParse, MalformedLayoutsAreFatal) {
  // Most entries break the grammar, but some are well formed and refused for their numbers: zero
  // widths and repeats, or "(1000(1000(I1)))", whose repeats would expand to 1,000,000 edits.
  const char* bad[] = {
      "I5",     "(I5",       "(I5))",   "(I5) X",  "()I5",        "(I0)",
      "(F0.2)", "(F5)",      "(F5.)",   "(E8)",    "(G8)",        "(X)",
      "(0X)",   "(0I5)",     "(0(I5))", "(2'AB')", "('AB)",       "(I5,,I5)",
      "(,I5)",  "(I5,)",     "(I5 I5)", "(I5'A')", "(2/)",        "(T5)",
      "(L2)",   "(5HHELLO)", "(2())",   "(I2.1)",  "(I99999999)", "(1000(1000(I1)))",
      "(Q)",    "(3)",       "(A0)",    "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Layout{text}, Fatal);
  }
}

// Groups inside groups: a depth any layout could want parses; a layout
// nested tens of thousands deep is a layout error, not a parser that runs
// off its stack.
TEST(LayoutParse, NestingIsBounded) {
  // A depth of 1 gives "(I1)". The outermost pair is the layout's own, so depth n means n - 1
  // groups.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '(') + "I1" + std::string(depth, ')');
  };
  const Layout deepest(nested(257));  // the outer parentheses and 256 groups
  EXPECT_EQ(deepest.edits().size(), 1u);
  // 258 is the first depth past the limit, with 257 groups.
  for (const std::size_t depth : {258, 1000, 50000}) {
    SCOPED_TRACE(depth);
    try {
      const Layout too_deep(nested(depth));
      ADD_FAILURE() << "parsed";
    } catch (const Fatal& f) {
      EXPECT_NE(std::string(f.what()).find("groups nested more than 256 deep"), std::string::npos)
          << f.what();
      EXPECT_LT(std::string(f.what()).size(), 400u);  // the layout shown by its beginning
    }
  }
}

TEST(LayoutParse, BlanksCaseGroupsAndRestart) {
  // Blanks count only inside quotes, so "1 2" is a repeat of 12, and lower case is accepted.
  // Repeats are expanded: one text, two I4 and twelve F9.1 make 15 edits, and the F9.1 group
  // starts at index 3, which is where restart points.
  const Layout a(" ( ' a b ' , 2 i 4 , 1 2 ( f 9 . 1 ) ) ");
  EXPECT_EQ(a.edits().size(), 15u);
  EXPECT_EQ(a.quoted(a.edits()[0]), " a b ");
  EXPECT_EQ(a.edits()[3].width, 9);
  EXPECT_EQ(a.restart(), 3u);
  // Without an inner group the whole layout is taken again, its text included.
  const Layout b("('COEFS',9F8.3)");
  EXPECT_EQ(b.restart(), 0u);
  // The edits are I2, I3, I4, I3, I4, I5. Restart is 1, the start of the repeated group, and not
  // 2, where the nested (I4) begins.
  const Layout c("(I2,2(I3,(I4)),I5)");  // the last group of the top level
  EXPECT_EQ(c.restart(), 1u);
  EXPECT_EQ(Layout("('IT''S')").quoted(Layout("('IT''S')").edits()[0]), "IT'S");
  EXPECT_NO_THROW(Layout("(I5/I5:I5)"));
  EXPECT_NO_THROW(Layout("('A'/,'B')"));
  EXPECT_NO_THROW(Layout("()"));
}

TEST(LayoutWalk, RestartAndStops) {
  // The first record takes 1 to 4. The values left over go back to the group 2(I3), not to I2, so
  // 5 and 6 are three columns wide and 7 falls to I4.
  EXPECT_EQ(write("(I2,2(I3),I4)", {1, 2, 3, 4, 5, 6, 7}),
            (std::vector<std::string>{" 1  2  3   4", "  5  6   7"}));
  // With no value left the colon ends the record before 'B'. Without a colon, text goes out up to
  // the first edit that needs a value.
  EXPECT_EQ(write("(I2,'A',:,'B')", {1}), (std::vector<std::string>{" 1A"}));
  EXPECT_EQ(write("(I2/'X',I2)", {1, 2}), (std::vector<std::string>{" 1", "X 2"}));
  EXPECT_EQ(write("(I2,3X)", {1}), (std::vector<std::string>{" 1   "}));  // skipped columns count
  EXPECT_EQ(write("('ABC',I2)", {}), (std::vector<std::string>{"ABC"}));
  EXPECT_EQ(write("()", {}), (std::vector<std::string>{""}));
  EXPECT_EQ(write("(A)", {"TEXT"}), (std::vector<std::string>{"TEXT"}));
  // A field wider than its text is filled with blanks on the left; a narrower one keeps the
  // leading characters.
  EXPECT_EQ(write("(A6,A2)", {"TEXT", "TEXT"}), (std::vector<std::string>{"  TEXTTE"}));
}

TEST(LayoutWalk, LayoutErrorsFoundWhenUsed) {
  // These layouts all parse; the fault shows only when values meet them.
  EXPECT_THROW(write("('A')", {1}), detail::LayoutFault);  // nothing takes the value
  EXPECT_THROW(write("(I2,2('A'))", {1, 2}),
               detail::LayoutFault);  // the part taken again has no data item
  EXPECT_THROW(write("(E10.0)", {1.0f}), detail::LayoutFault);
  EXPECT_THROW(write("(G10.0)", {1.0f}), detail::LayoutFault);
  EXPECT_THROW(write("(I5)", {"A"}), detail::LayoutFault);
  Lines in;
  in.lines = {"1"};
  std::int32_t v = 0;
  const Item items[] = {Item(v)};
  // Quoted text is for output only, so reading with it is a fault even though the same layout
  // could write.
  EXPECT_THROW(detail::read_records(Layout("('A',I5)"), items, in), detail::LayoutFault);
}

struct FieldCase {
  const char* layout;
  float value;
  const char* field;
};

TEST(OutputEditing, RulesBeyondTheExamples) {
  // In a fixed G form the last four columns are blank. G10.4 thus leaves six for -9999.7, which
  // rounds to "-10000." and needs seven, hence six stars. The zero before the point is dropped
  // when room is short: -0.5 fits F4.2 as "-.50" but not F3.2. A value that rounds to zero loses
  // its minus sign.
  const FieldCase cases[] = {
      {"(G10.4)", -9999.7f, "******    "},  // the fixed part overflows, the blanks follow
      {"(G11.4)", 9999.4f, "  9999.    "},
      {"(G11.4)", 0.099999994f, " 0.1000E+00"},  // form chosen before rounding
      {"(G11.4)", 1.0e-30f, " 0.1000E-29"},
      {"(G11.4)", -0.0f, " 0.0000E+00"},
      {"(F5.2)", INF, "+++++"},
      {"(F5.2)", -INF, "-----"},
      {"(G11.4)", -INF, "-----------"},
      {"(E11.4)", std::numeric_limits<float>::quiet_NaN(), "???????????"},
      {"(F6.2)", -0.004f, "  0.00"},
      {"(F6.2)", -0.006f, " -0.01"},
      {"(F4.2)", -0.5f, "-.50"},
      {"(F3.2)", -0.5f, "***"},
      {"(F10.3)", 3.0e38f, "**********"},
      {"(F12.1)", 16777216.0f, "  16777216.0"},
      {"(E9.4)", 0.5f, ".5000E+00"},
      {"(E8.4)", 0.5f, "********"},
      {"(E11.4)", 1.0e-40f, " 0.1000E-39"},  // a subnormal: 9.99994610...e-41
      {"(E11.4)", 1.0e-45f, " 0.1401E-44"},  // the smallest
      {"(E11.4)", 3.4028235e38f, " 0.3403E+39"},
      {"(E11.4)", 9.99995e-5f, " 0.1000E-03"},
      {"(F9.4)", 0.00005f, "   0.0000"},  // 0.0000499999987...: below the half
      {"(F9.4)", 0.00015f, "   0.0002"},  // 0.000150000007...: above it
      {"(F9.0)", 2.5f, "       2."},      // an exact half rounds toward zero
      {"(F9.0)", -2.5f, "      -2."},
      {"(F9.0)", -0.5f, "       0."},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " of " + std::to_string(c.value));
    EXPECT_EQ(one(c.layout, c.value), c.field);
  }
  // The smallest integer takes exactly 11 columns with its sign.
  EXPECT_EQ(one("(I11)", std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(one("(I1)", 0), "0");
  EXPECT_EQ(one("(I1)", -1), "*");
}

struct ReadCase {
  const char* layout;
  const char* record;
  bool ok;
  float value;
};

TEST(InputEditing, RealFields) {
  // Without a point in the field, the layout's decimals place it: "- 1 2 3" under F9.1 is -123
  // with one decimal, -12.3. An exponent applies after that, so "15-1" is 1.5 times 0.1.
  const ReadCase cases[] = {
      {"(F9.1)", "", true, 0.0f},
      {"(F9.1)", "  - 1 2 3", true, -12.3f},  // blanks inside are ignored
      {"(F9.1)", "\t12.5\t", true, 12.5f},
      {"(F9.1)", "1.5D1", true, 15.0f},
      {"(F9.1)", "15-1", true, 0.15f},   // a signed exponent without its letter
      {"(F9.1)", "15e+1", true, 15.0f},  // no point: the last digit is the fraction
      {"(F9.1)", "1.E39", true, INF},    // beyond the range: an infinity
      {"(F9.1)", "-1.E39", true, -INF},
      {"(F9.1)", "-1.E-50", true, -0.0f},  // below it: a zero of its sign
      {"(F9.1)", "1.4E-45", true, 1.4e-45f},
      {"(F20.0)", "1234567890123456789", true, 1.23456789012345678e18f},
      {"(F9.1)", "-", false, 0},
      {"(F9.1)", ".", false, 0},
      {"(F9.1)", "+.E5", false, 0},
      {"(F9.1)", "E5", false, 0},
      {"(F9.1)", "1.5E", false, 0},
      {"(F9.1)", "1.5E+", false, 0},
      {"(F9.1)", "1.2.3", false, 0},
      {"(F9.1)", "12,5", false, 0},
      {"(F9.1)", "0x10", false, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " of \"" + c.record + "\"");
    Lines in;
    in.lines = {c.record};
    // A value no case expects, so a refused field can be seen to leave the item untouched.
    float v = -77.0f;
    const Item items[] = {Item(v)};
    const detail::ReadOutcome out = detail::read_records(Layout(c.layout), items, in);
    EXPECT_EQ(out.result == ReadResult::ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      // -0.0f and 0.0f compare equal, so only the sign bit tells whether "-1.E-50" kept its sign.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    } else {
      EXPECT_EQ(v, -77.0f);
    }
  }
}

// Both ends of the 32-bit range are read, and one past the top is an error rather than a wrapped
// value. A point or an exponent is refused in an integer field.
TEST(InputEditing, IntegerFields) {
  const struct {
    const char* record;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"", true, 0},
      {"  -12", true, -12},
      {"+ 1 2", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {"2147483648", false, 0},
      {"99999999999", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
      {"1E2", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    Lines in;
    in.lines = {c.record};
    std::int32_t v = -77;
    const Item items[] = {Item(v)};
    const detail::ReadOutcome out = detail::read_records(Layout("(I11)"), items, in);
    EXPECT_EQ(out.result == ReadResult::ok, c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -77);
  }
}

TEST(InputEditing, TextFields) {
  Lines in;
  in.lines = {"ABCDEFGH"};
  // The length a string has before the read is the item's width, so it must be sized first. The
  // '#' fill shows that every character is overwritten, the padding too.
  std::string a(3, '#'), b(5, '#');
  const Item items[] = {Item(a), Item(b)};
  detail::read_records(Layout("(A5,A2)"), items, in);
  EXPECT_EQ(a, "CDE");    // the rightmost 3 of 5 columns
  EXPECT_EQ(b, "FG   ");  // 2 columns and blanks
}

}  // namespace
}  // namespace wolb2::records
