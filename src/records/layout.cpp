// Parsing a record layout once into a flat list of edits.
#include <cctype>
#include <string>

#include "records/edit_out.h"
#include "records/records.h"

namespace wolb2::records {
namespace {

// Inclusive: 1048576 passes and 1048577 fails. The bound is what lets counts, widths and digits be
// narrowed to 32 bits without loss.
constexpr std::int64_t MAX_NUMBER = 1 << 20;        // widths, counts, digits
// Repeats multiply through nested groups, so 1000(1000(I5)) would ask for a million edits from a
// few characters; this bound stops the expansion.
constexpr std::size_t MAX_EDITS = 1 << 16;          // edits once expanded
constexpr std::int64_t MAX_PASS_COLUMNS = 1 << 24;  // columns of one pass
// Groups within groups: the program's layouts go two deep. The parser
// descends once per level, so the bound also bounds its stack.
constexpr int MAX_NESTING = 256;

// Recursive descent over one cursor, at_: parse_list handles separators and the closing ")",
// parse_item handles one item and calls parse_list again for a group. Groups are expanded by
// copying their edits, so the result has no nesting, and quoted characters go to the pool with the
// edits holding their offsets. The first error throws, which abandons the parser with its outputs
// half filled.
class Parser {
 public:
  Parser(std::string_view text, std::string& pool, std::vector<Edit>& edits)
      : text_(text), pool_(pool), edits_(edits) {}

  // Parses the whole layout; returns the edit index the final ")" goes back to.
  std::size_t parse() {
    skip_blanks();
    if (!take('(')) fail("it does not begin with \"(\"");
    // Stays 0 when the top level holds no group: the whole layout is then taken again.
    std::size_t restart = 0;
    parse_list(/*top=*/true, restart);
    skip_blanks();
    if (at_ < text_.size()) fail("characters follow the final \")\"");
    return restart;
  }

 private:
  // The column is where the cursor stands, which can be past the faulty item: "(0X)" reports
  // column 4, since the 0 and the X are already consumed.
  [[noreturn]] void fail(const std::string& why) const {
    // A layout of thousands of characters is shown by its beginning.
    constexpr std::size_t SHOWN = 200;
    const std::string shown =
        text_.size() <= SHOWN ? std::string(text_) : std::string(text_.substr(0, SHOWN)) + "...";
    throw Fatal("fatal layout error: " + why + " (at column " + std::to_string(at_ + 1) +
                " of the layout \"" + shown + "\")");
  }

  void skip_blanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  // Moves the cursor past blanks even when the caller then takes nothing, so text_[at_] is the
  // character returned. Letters come back in upper case, so i5 reads as I5; -1 is the end of the
  // layout.
  int peek() {
    skip_blanks();
    return at_ < text_.size() ? std::toupper(static_cast<unsigned char>(text_[at_])) : -1;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  bool digit_next() { return peek() >= '0' && peek() <= '9'; }

  // An unsigned number (blanks inside ignored) within the limits.
  std::int64_t number() {
    std::int64_t n = 0;
    // Since blanks are skipped before each digit, "1 0X" is a skip of 10. Testing the limit at
    // every digit keeps a long run of digits from overflowing n.
    while (digit_next()) {
      n = n * 10 + (text_[at_++] - '0');
      if (n > MAX_NUMBER) fail("a number is too large");
    }
    return n;
  }
  std::int32_t positive(const char* what) {
    if (!digit_next()) fail(std::string("a ") + what + " is missing");
    const std::int64_t n = number();
    if (n == 0) fail(std::string("a ") + what + " of 0");
    return static_cast<std::int32_t>(n);
  }

  void add(const Edit& e) {
    if (edits_.size() >= MAX_EDITS) fail("too many items once groups are expanded");
    edits_.push_back(e);
  }

  // Items up to the ")" that closes the current group (consumed).
  void parse_list(bool top, std::size_t& restart) {
    // What came last decides what may follow. An item needs a comma before it except at the start
    // or after "/" or ":", so "(I5/F8.2)" and "(I5,/,F8.2)" both parse, while "(I5,)" and
    // "(I5F8.2)" fail.
    enum { START, AFTER_ITEM, AFTER_COMMA, AFTER_SLASH } state = START;
    for (;;) {
      const int c = peek();
      if (c == -1) fail("the closing \")\" is missing");
      if (c == ')') {
        if (state == AFTER_COMMA) fail("an item is missing before \")\"");
        // Only the outermost parentheses may be empty: "()" gives a layout with no edits.
        if (state == START && !top) fail("an empty group");
        ++at_;
        return;
      }
      if (c == ',') {
        if (state == START || state == AFTER_COMMA) fail("an item is missing before \",\"");
        ++at_;
        state = AFTER_COMMA;
        continue;
      }
      if (c == '/' || c == ':') {
        ++at_;
        add(Edit{c == '/' ? Edit::Kind::NextRecord : Edit::Kind::StopMark});
        state = AFTER_SLASH;
        continue;
      }
      if (state == AFTER_ITEM) fail("a \",\" is missing between items");
      parse_item(top, restart);
      state = AFTER_ITEM;
    }
  }

  void parse_item(bool top, std::size_t& restart) {
    if (peek() == '\'') return parse_text();
    std::int64_t count = 1;
    bool counted = false;
    if (digit_next()) {
      count = number();
      counted = true;
      // The count of a skip is its width, not a repeat: 10X makes one edit, where 10I5 makes ten.
      if (peek() == 'X') {
        ++at_;
        if (count == 0) fail("a skip of 0 columns");
        add(Edit{Edit::Kind::Skip, static_cast<std::int32_t>(count)});
        return;
      }
      if (count == 0) fail("a repeat count of 0");
    }
    const int c = peek();
    if (c == '(') {
      if (depth_ == MAX_NESTING)
        fail("groups nested more than " + std::to_string(MAX_NESTING) + " deep");
      ++at_;
      const std::size_t begin = edits_.size();
      std::size_t inner_restart = 0;
      ++depth_;
      parse_list(false, inner_restart);
      --depth_;
      // Fixed before copying, because add lengthens the list being copied from. The first pass is
      // already in place, so r starts at 1: 3(I5,2X) parses to two edits and gains two copies, six
      // in all. Copied quoted texts share the same characters in the pool.
      const std::size_t end = edits_.size();
      for (std::int64_t r = 1; r < count; ++r)
        for (std::size_t i = begin; i < end; ++i) add(edits_[i]);
      // Each later top-level group overwrites this, and begin lies before the repeats:
      // "(I5,2(F8.3),A4)" expands to four edits and restarts at index 1, the first F8.3. Nested
      // groups set only inner_restart, which is dropped.
      if (top) restart = begin;  // the last group at the top level is taken again
      return;
    }
    Edit e{};
    switch (c) {
      case 'I':
        ++at_;
        e.kind = Edit::Kind::Integer;
        e.width = positive("width");
        break;
      case 'F':
      case 'E':
      case 'G':
        ++at_;
        e.kind = c == 'F'   ? Edit::Kind::Fixed
                 : c == 'E' ? Edit::Kind::Exponent
                            : Edit::Kind::General;
        e.width = positive("width");
        if (!take('.')) fail("a real item needs \".d\"");
        if (!digit_next()) fail("the digits of a real item are missing");
        // Zero digits are allowed here, as in F8.0, so this does not go through positive.
        e.digits = static_cast<std::int32_t>(number());
        break;
      case 'A':
        ++at_;
        e.kind = Edit::Kind::Alpha;
        // Width 0 marks an A written without a width; the Layout constructor looks for it to set
        // has_bare_text_.
        e.width = digit_next() ? positive("width") : 0;
        break;
      case 'X':
        fail("a skip needs its count (nX)");
      // This case and the next are reached only after a count, since the uncounted forms are
      // handled before the switch. No break is needed after fail, which does not return.
      case '\'':
        fail("quoted text cannot be repeated");
      case '/':
      case ':':
        fail("\"/\" and \":\" cannot be repeated");
      default:
        if (counted) fail("a repeat count must stand before a data item or a group");
        fail("an item the layer does not know");
    }
    for (std::int64_t r = 0; r < count; ++r) add(e);
  }

  // Reads text_ directly, not through peek, so blanks and lower case inside the quotes are kept.
  void parse_text() {
    ++at_;  // the opening apostrophe
    const std::size_t begin = pool_.size();
    for (;;) {
      if (at_ >= text_.size()) fail("a quoted text is not closed");
      const char c = text_[at_++];
      if (c == '\'') {
        // A doubled apostrophe stands for one: 'DON''T' puts the five characters DON'T in the
        // pool.
        if (at_ < text_.size() && text_[at_] == '\'') {
          ++at_;
        } else {
          break;
        }
      }
      pool_.push_back(c);
    }
    Edit e{Edit::Kind::Text};
    // An offset, not a pointer: the pool may move as later texts are added.
    e.text_begin = static_cast<std::uint32_t>(begin);
    e.text_length = static_cast<std::uint32_t>(pool_.size() - begin);
    add(e);
  }

  std::string_view text_;
  std::string& pool_;
  std::vector<Edit>& edits_;
  std::size_t at_ = 0;
  int depth_ = 0;  // groups open around the current item
};

bool is_data(Edit::Kind k) {
  return k == Edit::Kind::Integer || k == Edit::Kind::Fixed || k == Edit::Kind::Exponent ||
         k == Edit::Kind::General || k == Edit::Kind::Alpha;
}

}  // namespace

// The parser views the member text_, not the argument, and fills pool_ and edits_ in place; the
// flags are then gathered in one pass over the expanded edits.
Layout::Layout(std::string_view text) : text_(text) {
  Parser parser(text_, pool_, edits_);
  restart_ = parser.parse();
  std::int64_t columns = 0;
  for (std::size_t i = 0; i < edits_.size(); ++i) {
    const Edit& e = edits_[i];
    columns += e.kind == Edit::Kind::Text ? e.text_length : e.width;
    if (is_data(e.kind)) {
      has_data_ = true;
      // False for "(I5,(1X))", where the part taken again starts at index 1 and holds only a skip,
      // so repeating it would use up no value.
      if (i >= restart_) restart_has_data_ = true;
    }
    if (e.kind == Edit::Kind::Text) has_text_ = true;
    if ((e.kind == Edit::Kind::Exponent || e.kind == Edit::Kind::General) && e.digits == 0)
      has_exponent_without_digits_ = true;
    if (e.kind == Edit::Kind::Alpha && e.width == 0) has_bare_text_ = true;
  }
  pass_columns_ = static_cast<std::size_t>(columns);
  // Room after the last quoted text, so that a short text can be copied in
  // one block of the write slack (see the record walk).
  pool_.append(edit::WRITE_SLACK, '\0');
  // The sum is kept in 64 bits because each edit may be within its own limit and the total still
  // be huge: 65536 edits of 1048576 columns make 2^36.
  if (columns > MAX_PASS_COLUMNS)
    throw Fatal("fatal layout error: more than " + std::to_string(MAX_PASS_COLUMNS) +
                " columns in one pass of the layout \"" + text_ + "\"");
  edits_.shrink_to_fit();
}

}  // namespace wolb2::records
