// The NEXUS reader: a tokenizer of words, 'quoted words', ';' and '=' that
// skips [comments], and a reader of the blocks that takes the MATRIX of the
// first DATA or CHARACTERS block.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input/records.h"

namespace gadrin::alignment_text {
namespace {

// Each token keeps its line for messages, and new_line lets a MATRIX reader stop at the end of a
// row's line; a default Token has kind end, which next_command also returns once a block has
// ended.
struct Token {
  enum Kind { end, word, quoted, semicolon, equals };
  Kind kind = end;
  std::string_view text;  // a quoted token's bytes between its quotes
  std::size_t line = 0;
  bool new_line = false;  // a line break lies between this token and the one before
};

// Only quoted tokens need work: each '' inside the quotes collapses to one quote, so the text
// it''s gives it's. Skipping the index relies on the scanner having kept quotes in pairs.
std::string unquoted(const Token& t) {
  if (t.kind != Token::quoted) return std::string(t.text);
  std::string s;
  s.reserve(t.text.size());
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    s += t.text[i];
    if (t.text[i] == '\'') ++i;  // '' stands for one quote
  }
  return s;
}

// Tokens of a NEXUS text: words, 'quoted words', ';' and '='; blanks and
// [nested [comments]] separate them.
class Scanner {
 public:
  // Starts at any offset and line, so read_nexus can begin just after the #NEXUS header; copying a
  // Scanner gives an independent look-ahead.
  Scanner(std::string_view text, std::size_t pos, std::size_t line, const char* file)
      : text_(text), pos_(pos), line_(line), file_(file) {}

  // Skips blanks, line breaks and comments, noting in new_line whether a break lay among them; at
  // the end of the text it returns kind end with the current line.
  Token next() {
    Token t;
    for (;;) {
      if (pos_ >= text_.size()) {
        t.line = line_;
        return t;
      }
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        t.new_line = true;
      } else if (c == '[') {
        skip_comment(t.new_line);
        continue;
      } else if (!is_blank(c)) {
        break;
      }
      ++pos_;
    }
    t.line = line_;
    const std::size_t start = pos_;
    const char c = text_[pos_];
    // ';' and '=' are one-character tokens even when glued to a word, so NTAX=5; scans as NTAX, =,
    // 5 and ;.
    if (c == ';' || c == '=') {
      t.kind = c == ';' ? Token::semicolon : Token::equals;
      t.text = text_.substr(pos_++, 1);
    } else if (c == '\'') {
      t.kind = Token::quoted;
      // A doubled quote is part of the text, not its end; breaks inside the quotes advance the
      // line count, but the token keeps its opening quote's line, where an unclosed quote is
      // reported.
      for (++pos_;; ++pos_) {
        if (pos_ >= text_.size())
          fail(file_, {t.line, "quoted text never closed, expected a closing quote"});
        if (text_[pos_] == '\n') ++line_;
        if (text_[pos_] != '\'') continue;
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          ++pos_;
          continue;
        }
        break;
      }
      t.text = text_.substr(start + 1, pos_ - start - 1);
      ++pos_;
    } else {
      // A quote or double quote inside a word does not start a quoted token; a word ends only at a
      // space, '[', ';' or '='.
      t.kind = Token::word;
      while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '[' &&
             text_[pos_] != ';' && text_[pos_] != '=')
        ++pos_;
      t.text = text_.substr(start, pos_ - start);
    }
    return t;
  }

  Token peek() const {
    Scanner copy = *this;
    return copy.next();
  }

 private:
  void skip_comment(bool& new_line) {
    // Called at '['; the depth counter lets [a [b] c] end only at its last ']'. A comment spanning
    // a line break marks the following token as on a new line.
    const std::size_t opened = line_;
    int depth = 0;
    do {
      if (pos_ >= text_.size()) fail(file_, {opened, "comment never closed, expected ']'"});
      const char c = text_[pos_++];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (c == '\n') {
        ++line_;
        new_line = true;
      }
    } while (depth > 0);
  }

  std::string_view text_;
  std::size_t pos_;
  std::size_t line_;
  const char* file_;
};

// Only unquoted words match, case-insensitively, so 'END' in quotes is never a keyword.
bool is_keyword(const Token& t, std::string_view keyword) {
  return t.kind == Token::word && iequals(t.text, keyword);
}

// Quoted tokens, ';' and the end are not data, so they stop a row; '=' counts, so a stray one
// inside a row is taken with its characters.
bool is_data(const Token& t) { return t.kind == Token::word || t.kind == Token::equals; }

// The NEXUS reader: the blocks, then the checks of the DATA block.
class NexusReader {
 public:
  NexusReader(Scanner scanner, const char* file, bool amino)
      : s_(scanner), file_(file), amino_(amino) {
    // NEXUS defaults; match keeps the Symbols default, which read_format treats as absent when
    // negative.
    symbols_.gap = '-';
    symbols_.missing = '?';
  }

  std::vector<Record> read() {
    // Only tokens after BEGIN matter. A quoted block name gives an empty name, so it never selects
    // DATA. The first DATA or CHARACTERS block is read, TAXA blocks are read until one sets NTAX,
    // and every other block is walked command by command so its END is found.
    for (Token t = s_.next(); t.kind != Token::end; t = s_.next()) {
      if (!is_keyword(t, "BEGIN")) continue;  // text between blocks is ignored
      const Token name = s_.next();
      const Block b{name.kind == Token::word ? name.text : std::string_view(), t.line};
      if (name.kind != Token::semicolon) skip_command(b);
      if ((iequals(b.name, "DATA") || iequals(b.name, "CHARACTERS")) && !have_data_) {
        have_data_ = true;
        data_line_ = b.line;
        read_data_block(b);
      } else if (iequals(b.name, "TAXA") && taxa_ntax_ == 0) {
        read_taxa_block(b);
      } else {
        for (Token c = next_command(b); c.kind != Token::end; c = next_command(b)) skip_command(b);
      }
    }
    return checked();
  }

  const Symbols& symbols() const { return symbols_; }

 private:
  struct Block {
    std::string_view name;
    std::size_t line;
  };

  [[noreturn]] void fail_at(std::size_t line, std::string what) const {
    fail(file_, {line, std::move(what)});
  }

  [[noreturn]] void no_end(const Block& b, const char* before) const {
    fail_at(b.line, printed("block '%s' has no END, expected 'END;' before %s",
                            shown(b.name).c_str(), before));
  }

  // The first token of the block's next command; kind end once the block
  // has ended with END; or ENDBLOCK;.
  Token next_command(const Block& b) {
    for (;;) {
      const Token t = s_.next();
      // Running out of text fails, so kind end from here only means END. Bare ';' commands are
      // skipped, a BEGIN before END is an error, and the ';' after END or ENDBLOCK is optional.
      if (t.kind == Token::end) no_end(b, "the end of the file (is the file truncated?)");
      if (t.kind == Token::semicolon) continue;
      if (is_keyword(t, "BEGIN"))
        fail_at(b.line, printed("block '%s' has no END, expected 'END;' before the BEGIN on "
                                "line %zu",
                                shown(b.name).c_str(), t.line));
      if (is_keyword(t, "END") || is_keyword(t, "ENDBLOCK")) {
        if (s_.peek().kind == Token::semicolon) s_.next();
        return Token{};
      }
      return t;
    }
  }

  void skip_command(const Block& b) {
    for (Token t = s_.next(); t.kind != Token::semicolon; t = s_.next())
      if (t.kind == Token::end) no_end(b, "the end of the file (is the file truncated?)");
  }

  // The next KEY or KEY=VALUE of a command; false at the ';' that ends it.
  bool next_item(const Block& b, Token& key, std::optional<Token>& value) {
    key = s_.next();
    value.reset();
    if (key.kind == Token::semicolon) return false;
    if (key.kind == Token::end) no_end(b, "the end of the file (is the file truncated?)");
    // A key without '=', such as INTERLEAVE or TRANSPOSE, is returned with no value.
    if (s_.peek().kind != Token::equals) return true;
    s_.next();
    value = s_.next();
    if (value->kind == Token::semicolon || value->kind == Token::end)
      fail_at(key.line,
              printed("%s= without a value, expected one after '='", shown(key.text).c_str()));
    // A "double-quoted value" may span several words.
    const std::string_view v = value->text;
    // A word opening '"' without closing it, as "A in SYMBOLS="A C G T", makes the following
    // tokens be consumed up to T", or up to ';' or the end, which are left for the caller. value
    // keeps only the first word.
    if (value->kind == Token::word && v.starts_with('"') && (v.size() == 1 || !v.ends_with('"'))) {
      for (Token t = s_.peek(); t.kind != Token::semicolon && t.kind != Token::end; t = s_.peek()) {
        s_.next();
        if (t.kind == Token::word && t.text.ends_with('"')) break;
      }
    }
    return true;
  }

  std::size_t count_value(const Token& key, const std::optional<Token>& value) {
    std::size_t n = 0;
    const std::string v = value ? unquoted(*value) : std::string();
    // Quoted values are unquoted first, so NTAX='5' reads as 5. Count::too_large leaves the switch
    // for the INT_MAX message below.
    switch (parse_count(v, n)) {
      case Count::ok:
        return n;
      case Count::malformed:
        fail_at(key.line, printed("%s=%s, expected a positive integer", shown(key.text).c_str(),
                                  shown(v).c_str()));
      case Count::too_large:
        break;
    }
    fail_at(key.line,
            printed("%s is too large, expected at most %d", shown(key.text).c_str(), INT_MAX));
  }

  void read_taxa_block(const Block& b) {
    // Only DIMENSIONS NTAX is used, and only when the DATA block's own DIMENSIONS gives no NTAX.
    for (Token t = next_command(b); t.kind != Token::end; t = next_command(b)) {
      if (!is_keyword(t, "DIMENSIONS")) {
        skip_command(b);
        continue;
      }
      Token key;
      std::optional<Token> value;
      while (next_item(b, key, value))
        if (is_keyword(key, "NTAX")) taxa_ntax_ = count_value(key, value);
    }
  }

  void read_data_block(const Block& b) {
    for (Token t = next_command(b); t.kind != Token::end; t = next_command(b)) {
      const bool dimensions = is_keyword(t, "DIMENSIONS");
      const bool format = is_keyword(t, "FORMAT");
      // matrix_line_ is nonzero once MATRIX was read; its rows were parsed with the NCHAR and
      // INTERLEAVE then in force, so later DIMENSIONS or FORMAT commands are refused.
      if ((dimensions || format) && matrix_line_ != 0)
        fail_at(t.line, printed("%s after the MATRIX, expected it before",
                                dimensions ? "DIMENSIONS" : "FORMAT"));
      if (dimensions) {
        read_dimensions(b);
      } else if (format) {
        read_format(b, t.line);
      } else if (is_keyword(t, "MATRIX")) {
        if (matrix_line_ != 0) fail_at(t.line, "a second MATRIX, expected one per block");
        matrix_line_ = t.line;
        read_matrix();
      } else {
        skip_command(b);
      }
    }
  }

  void read_dimensions(const Block& b) {
    Token key;
    std::optional<Token> value;
    while (next_item(b, key, value)) {
      if (is_keyword(key, "NTAX")) ntax_ = count_value(key, value);
      if (is_keyword(key, "NCHAR")) nchar_ = count_value(key, value);
    }
  }

  int symbol(const Token& key, const std::optional<Token>& value) {
    const std::string v = value ? unquoted(*value) : std::string();
    // The value must unquote to exactly one byte: GAP='-' and GAP=- work, while GAP=ab and a GAP
    // without value fail.
    if (v.size() != 1)
      fail_at(key.line, printed("%s=%s, expected a single character", shown(key.text).c_str(),
                                shown(v).c_str()));
    return byte(v[0]);
  }

  void read_format(const Block& b, std::size_t line) {
    Token key;
    std::optional<Token> value;
    while (next_item(b, key, value)) {
      if (is_keyword(key, "DATATYPE")) {
        check_datatype(key, value ? unquoted(*value) : std::string());
      } else if (is_keyword(key, "GAP")) {
        symbols_.gap = symbol(key, value);
      } else if (is_keyword(key, "MISSING")) {
        symbols_.missing = symbol(key, value);
      } else if (is_keyword(key, "MATCHCHAR")) {
        symbols_.match = symbol(key, value);
      } else if (is_keyword(key, "INTERLEAVE")) {
        const std::string v = value ? unquoted(*value) : "YES";
        if (!iequals(v, "YES") && !iequals(v, "NO"))
          fail_at(key.line, printed("INTERLEAVE=%s, expected YES or NO", shown(v).c_str()));
        interleave_ = iequals(v, "YES");
      } else if (is_keyword(key, "TRANSPOSE") || is_keyword(key, "NOLABELS")) {
        fail_at(key.line, printed("FORMAT %s cannot be read, expected a MATRIX of rows 'name "
                                  "characters'",
                                  shown(key.text).c_str()));
      }
    }
    // Compared in upper case because the symbols match either case, so GAP=n with MISSING=N is
    // refused; an absent match character is -1. Symbols from earlier FORMAT commands count too.
    const int gap = to_upper(static_cast<char>(symbols_.gap));
    const int missing = to_upper(static_cast<char>(symbols_.missing));
    const int match = symbols_.match < 0 ? -1 : to_upper(static_cast<char>(symbols_.match));
    if (gap == missing || match == gap || match == missing)
      fail_at(line,
              "the same symbol stands for two of GAP, MISSING and MATCHCHAR, expected three "
              "different symbols");
  }

  void check_datatype(const Token& key, const std::string& type) {
    const bool protein = iequals(type, "PROTEIN");
    // Case is ignored; any other type, a missing value included, is refused before the kind is
    // compared with amino_.
    if (!protein && !iequals(type, "DNA") && !iequals(type, "RNA") && !iequals(type, "NUCLEOTIDE"))
      fail_at(key.line, printed("DATATYPE=%s cannot be read, expected DNA, RNA, NUCLEOTIDE or "
                                "PROTEIN",
                                shown(type).c_str()));
    if (protein && !amino_)
      fail_at(key.line,
              "file holds protein (DATATYPE=PROTEIN) but the distance method is for "
              "nucleotides");
    if (!protein && amino_) {
      std::string upper = type;
      std::transform(upper.begin(), upper.end(), upper.begin(), to_upper);
      fail_at(key.line, printed("file holds nucleotides (DATATYPE=%s) but the distance method is "
                                "for amino acids",
                                upper.c_str()));
    }
  }

  // Sites of the data tokens up to the end of the current line; the next
  // token may start a line when `from_new_line`.
  std::size_t line_sites(bool from_new_line) const {
    // Dry run on a copy of the scanner. With from_new_line the first token may lie on a later
    // line, so this measures the next line; after it only tokens on the same line count.
    Scanner s = s_;
    std::size_t n = 0;
    for (Token t = s.peek(); is_data(t) && (from_new_line || !t.new_line); t = s.peek()) {
      n += count_sites(t.text);
      s.next();
      from_new_line = false;
    }
    return n;
  }

  void take_line(Record& r, bool from_new_line) {
    for (Token t = s_.peek(); is_data(t) && (from_new_line || !t.new_line); t = s_.peek()) {
      r.add(t.text, t.line);
      s_.next();
      from_new_line = false;
    }
  }

  Failure wrong_length(const Record& r, std::size_t sites, std::size_t line) const {
    return {line, printed("sequence '%s' has %zu sites, expected NCHAR=%zu", shown(r.name).c_str(),
                          sites, nchar_)};
  }

  void read_matrix() {
    // NCHAR is needed before the rows, since sequential rows are split by it; NTAX may still be
    // unknown (0) here and is checked in checked().
    if (nchar_ == 0)
      fail_at(matrix_line_,
              "MATRIX before NCHAR is known, expected DIMENSIONS NCHAR=... before it");
    const std::size_t ntax = ntax_ != 0 ? ntax_ : taxa_ntax_;
    std::unordered_map<std::string, std::size_t> index;  // interleaved: name -> record
    bool first_block = true;
    std::size_t next = 0;  // interleaved, later blocks: the record of the next row
    for (;;) {
      const Token t = s_.next();
      if (t.kind == Token::semicolon) break;
      if (t.kind == Token::end)
        fail_at(matrix_line_,
                "MATRIX has no closing ';', expected one after its last row (is the "
                "file truncated?)");
      if (t.kind == Token::equals) fail_at(t.line, "'=' in the MATRIX, expected a sequence name");
      Record row(unquoted(t), t.line);
      if (row.name.empty()) fail_at(t.line, "empty sequence name in the MATRIX, expected a name");
      if (!interleave_) {
        read_sequential_row(row);
        records_.push_back(std::move(row));
        continue;
      }
      if (first_block) {
        const auto [at, added] = index.emplace(row.name, records_.size());
        if (added) {
          take_line(records_.emplace_back(std::move(row)), false);
          continue;
        }
        // A name seen before ends the first block, unless NTAX says that
        // block has more rows.
        if (records_.size() < ntax)
          fail_at(t.line, printed("sequence name '%s' appears twice (first on line %zu) within "
                                  "the first %zu rows (NTAX), expected unique names",
                                  shown(row.name).c_str(), records_[at->second].line, ntax));
        first_block = false;
      }
      // Later rows cycle through the first block's names in order; next wraps to 0, and the row
      // that ended the first block arrives here with next 0.
      Record& r = records_[next];
      if (r.name != row.name)
        fail_at(t.line, printed("sequence '%s' where the first block has '%s', expected the names "
                                "in the order of the first block",
                                shown(row.name).c_str(), shown(r.name).c_str()));
      take_line(r, false);
      next = (next + 1) % records_.size();
    }
    // next not 0 at ';' means the last block stopped early: with records a b c and a final block a
    // b, next is 2, so c is named and b's last line reported.
    if (!first_block && next != 0)
      fail_at(records_[next - 1].last_line,
              printed("the MATRIX ends inside a block, expected a row for sequence '%s'",
                      shown(records_[next].name).c_str()));
  }

  // A row is its name and nchar_ sites, on its line and the lines after;
  // the next row starts on a new line.
  void read_sequential_row(Record& r) {
    // Sites on the name's own line alone may not exceed NCHAR; that is reported at the name's
    // line.
    const std::size_t first = line_sites(false);
    if (first > nchar_) fail(file_, wrong_length(r, first, r.line));
    take_line(r, false);
    while (r.sites.size() < nchar_) {
      const Token t = s_.peek();
      // A quoted token, ';' or the end stops the row; checked() then reports it as short.
      if (!is_data(t)) return;  // short: reported with the other lengths
      const std::size_t more = line_sites(true);
      // A line that overflows a started row most likely starts the next
      // row: this one is short.
      if (r.sites.size() + more > nchar_)
        fail(file_, r.sites.empty() ? wrong_length(r, more, t.line)
                                    : wrong_length(r, r.sites.size(), r.last_line));
      take_line(r, true);
    }
  }

  std::vector<Record> checked() {
    // Checks in this order: a DATA block, its MATRIX, a known NTAX from either block, the row
    // count, then each row's length at its last line.
    if (!have_data_)
      fail(file_, {0, "no DATA or CHARACTERS block, expected one holding the MATRIX"});
    if (matrix_line_ == 0) fail_at(data_line_, "the block has no MATRIX, expected one");
    const std::size_t ntax = ntax_ != 0 ? ntax_ : taxa_ntax_;
    if (ntax == 0)
      fail_at(data_line_,
              "NTAX is missing, expected DIMENSIONS NTAX=... in this block or in a "
              "TAXA block");
    if (records_.size() != ntax)
      fail_at(matrix_line_,
              printed("NTAX=%zu but MATRIX holds %zu sequences", ntax, records_.size()));
    for (const Record& r : records_)
      if (r.sites.size() != nchar_) fail(file_, wrong_length(r, r.sites.size(), r.last_line));
    return std::move(records_);
  }

  Scanner s_;
  const char* file_;
  bool amino_;
  Symbols symbols_;
  bool have_data_ = false;
  std::size_t data_line_ = 0;
  std::size_t matrix_line_ = 0;                       // 0 until the MATRIX is read
  std::size_t ntax_ = 0, nchar_ = 0, taxa_ntax_ = 0;  // 0: not given
  bool interleave_ = false;
  std::vector<Record> records_;
};

}  // namespace

RawAlignment read_nexus(std::string_view text, const char* file, bool amino) {
  Lines lines(text);
  Line line;
  bool header = false;
  while (!header && lines.next(line)) header = !is_blank_line(line.text);
  const std::string_view first = header ? trim(line.text) : std::string_view();
  if (!iequals(first.substr(0, 6), "#NEXUS") ||
      (first.size() > 6 && !is_blank(first[6]) && first[6] != '['))
    fail(file, {header ? line.number : 0, "expected '#NEXUS' as the first line"});
  // The Scanner starts six bytes after the trimmed header, found by its offset within text, on the
  // header's line.
  const std::size_t after = static_cast<std::size_t>(first.data() - text.data()) + 6;
  NexusReader reader(Scanner(text, after, line.number, file), file, amino);
  std::vector<Record> records = reader.read();
  return finish(records, file, amino, reader.symbols());
}

}  // namespace gadrin::alignment_text
