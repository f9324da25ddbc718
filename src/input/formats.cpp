#include "input/formats.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "base/fatal.h"

namespace gadrin {
namespace {

// --- text ---------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_space(char c) { return is_blank(c) || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
unsigned char byte(char c) { return static_cast<unsigned char>(c); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool is_blank_line(std::string_view s) { return trim(s).empty(); }

std::string_view without_bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// The first `most` blank-separated words of `s`.
std::vector<std::string_view> words(std::string_view s, std::size_t most) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (out.size() < most) {
    while (i < s.size() && is_blank(s[i])) ++i;
    if (i == s.size()) break;
    const std::size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::size_t count_sites(std::string_view data) {
  return static_cast<std::size_t>(
      std::count_if(data.begin(), data.end(), [](char c) { return !is_space(c); }));
}

struct Line {
  std::string_view text;   // without its LF
  std::size_t number = 0;  // from 1
};

// The lines of a text; a last line without LF counts if it is not empty.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(Line& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = {text_.substr(pos_, end - pos_), ++number_};
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// A decimal count of at least 1; too_large above INT_MAX, the limit of the
// alignment containers.
enum class Count { ok, malformed, too_large };

Count parse_count(std::string_view word, std::size_t& value) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_digit)) return Count::malformed;
  value = 0;
  for (char c : word) {
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > INT_MAX) return Count::too_large;
  }
  return value == 0 ? Count::malformed : Count::ok;
}

// --- messages -----------------------------------------------------------

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

// A name or word for a message: control bytes as \xNN, so that the message
// stays one line of text.
std::string shown(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (byte(c) < 0x20 || byte(c) == 0x7f)
      out += printed("\\x%02X", byte(c));
    else
      out += c;
  }
  return out;
}

// A single character for a message: visible ASCII as is, any other byte as
// \xNN.
std::string shown_char(char c) {
  if (byte(c) > 0x20 && byte(c) < 0x7f) return std::string(1, c);
  return printed("\\x%02X", byte(c));
}

struct Failure {
  std::size_t line = 0;  // 0: the message names no line
  std::string what;
};

[[noreturn]] void fail(const char* file, const Failure& f) {
  if (f.line == 0) fatal(stderr, "%s: %s\n", file, f.what.c_str());
  fatal(stderr, "%s:%zu: %s\n", file, f.line, f.what.c_str());
}

// --- sequences as read, and what every format shares --------------------

struct Record {
  std::string name;
  std::size_t line;       // of the name
  std::size_t last_line;  // of the last data added, or of the name
  std::string sites;
  // (first site, line) of the data of each line, to place a site.
  std::vector<std::pair<std::size_t, std::size_t>> starts;

  Record(std::string_view name_, std::size_t line_) : name(name_), line(line_), last_line(line_) {}

  // Appends the non-blank bytes of `data`, read on line `at`.
  void add(std::string_view data, std::size_t at) {
    const std::size_t before = sites.size();
    for (char c : data)
      if (!is_space(c)) sites.push_back(c);
    if (sites.size() > before && (starts.empty() || starts.back().second != at))
      starts.emplace_back(before, at);
    last_line = at;
  }

  std::size_t line_of(std::size_t site) const {
    auto after = std::upper_bound(starts.begin(), starts.end(), site,
                                  [](std::size_t s, const auto& start) { return s < start.first; });
    return after == starts.begin() ? line : std::prev(after)->second;
  }
};

// How a format spells gaps, missing data and "same as the first sequence".
struct Symbols {
  int match = -1;    // the match character, -1 if none
  int gap = -1;      // a further gap symbol (NEXUS GAP), -1 if none
  int missing = -1;  // a missing-data symbol (NEXUS MISSING), -1 if none
  bool dot_is_gap = false;
};

constexpr std::string_view kNucleotides = "ACGT";
constexpr std::string_view kNucleotideUnknown = "NRYKMSWBDHV";
constexpr std::string_view kResidues = "ACDEFGHIKLMNPQRSTVWY";
constexpr std::string_view kResidueUnknown = "XBZJUO";
constexpr const char* kNucleotideRule =
    "nucleotide methods read A C G T U, N, ?, the IUPAC codes R Y K M S W B D H V and -";
constexpr const char* kAminoRule =
    "amino-acid methods read A C D E F G H I K L M N P Q R S T V W Y, X ? B Z J U O as unknown, "
    "- and *";

// Byte -> classic character, 0 for an invalid byte. Letters match in
// either case.
std::array<char, 256> translation(bool amino, const Symbols& symbols) {
  std::array<char, 256> table{};
  auto set = [&](char c, char to) {
    table[byte(to_upper(c))] = to;
    table[byte(to_lower(c))] = to;
  };
  if (amino) {
    for (char c : kResidues) set(c, c);
    for (char c : kResidueUnknown) set(c, '?');
    set('*', '*');
  } else {
    for (char c : kNucleotides) set(c, c);
    for (char c : kNucleotideUnknown) set(c, '?');
    set('U', 'T');
  }
  set('?', '?');
  set('-', '-');
  if (symbols.dot_is_gap) set('.', '-');
  if (symbols.gap >= 0) set(static_cast<char>(symbols.gap), '-');
  if (symbols.missing >= 0) set(static_cast<char>(symbols.missing), '?');
  return table;
}

// The checks every format shares, then the translation.
RawAlignment finish(std::vector<Record>& records, const char* file, bool amino,
                    const Symbols& symbols) {
  if (records.empty()) fail(file, {0, "no sequence found, expected at least one"});
  if (records.size() > INT_MAX || records[0].sites.size() > INT_MAX)
    fail(file, {0, printed("%zu sequences of %zu sites, expected at most %d of each",
                           records.size(), records[0].sites.size(), INT_MAX)});
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(records.size());
  const Record& first = records[0];
  for (const Record& r : records) {
    if (r.sites.empty())
      fail(file, {r.line, printed("sequence '%s' has no sites, expected at least one",
                                  shown(r.name).c_str())});
    const auto [at, added] = seen.emplace(r.name, r.line);
    if (!added)
      fail(file, {r.line, printed("sequence name '%s' appears twice (first on line %zu), expected "
                                  "unique names",
                                  shown(r.name).c_str(), at->second)});
    if (r.sites.size() != first.sites.size())
      fail(file, {r.line, printed("sequence '%s' has %zu sites, expected %zu as the first "
                                  "sequence '%s'",
                                  shown(r.name).c_str(), r.sites.size(), first.sites.size(),
                                  shown(first.name).c_str())});
  }

  const std::array<char, 256> table = translation(amino, symbols);
  const char match = to_upper(static_cast<char>(symbols.match));
  for (std::size_t k = 0; k < records.size(); ++k) {
    Record& r = records[k];
    for (std::size_t s = 0; s < r.sites.size(); ++s) {
      const char c = r.sites[s];
      if (symbols.match >= 0 && to_upper(c) == match) {
        if (k == 0)
          fail(file, {r.line_of(s), printed("match character '%s' in the first sequence '%s' at "
                                            "site %zu, expected a character of its own (the "
                                            "match character copies the first sequence)",
                                            shown_char(c).c_str(), shown(r.name).c_str(), s + 1)});
        r.sites[s] = first.sites[s];  // already translated
        continue;
      }
      const char t = table[byte(c)];
      if (t == 0)
        fail(file,
             {r.line_of(s), printed("invalid character '%s' in sequence '%s' at site %zu (%s)",
                                    shown_char(c).c_str(), shown(r.name).c_str(), s + 1,
                                    amino ? kAminoRule : kNucleotideRule)});
      r.sites[s] = t;
    }
  }

  RawAlignment a;
  a.names.reserve(records.size());
  a.seqs.reserve(records.size());
  for (Record& r : records) {
    a.names.push_back(std::move(r.name));
    a.seqs.push_back(std::move(r.sites));
  }
  return a;
}

// --- FASTA --------------------------------------------------------------

std::vector<Record> read_fasta_records(std::string_view text, const char* file) {
  std::vector<Record> records;
  Lines lines(text);
  for (Line line; lines.next(line);) {
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    if (t[0] == '>') {
      const std::vector<std::string_view> name = words(t.substr(1), 1);
      if (name.empty())
        fail(file, {line.number, "empty name after '>', expected a name right after it"});
      records.emplace_back(name[0], line.number);
      continue;
    }
    if (records.empty())
      fail(file, {line.number, "sequence data before the first '>' line, expected '>NAME' first"});
    records.back().add(t, line.number);
  }
  if (records.empty())
    fail(file, {0, "no sequence found, expected '>NAME' lines, each followed by sequence lines"});
  return records;
}

// --- Clustal ------------------------------------------------------------

std::vector<Record> read_clustal_records(std::string_view text, const char* file) {
  Lines lines(text);
  Line line;
  bool header = false;
  while (!header && lines.next(line)) {
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    if (!t.starts_with("CLUSTAL"))
      fail(file, {line.number, "expected a first line starting with CLUSTAL"});
    header = true;
  }
  if (!header) fail(file, {0, "empty file, expected a first line starting with CLUSTAL"});

  std::vector<Record> records;
  bool first_block = true;
  bool in_block = false;
  std::size_t row = 0;        // rows of the current block so far
  std::size_t last_line = 0;  // of the block's last row
  auto end_block = [&] {
    if (!in_block) return;
    in_block = false;
    if (first_block) {
      first_block = false;
    } else if (row < records.size()) {
      fail(file, {last_line, printed("block holds %zu of the %zu sequences of the first block, "
                                     "expected '%s' next",
                                     row, records.size(), shown(records[row].name).c_str())});
    }
  };
  while (lines.next(line)) {
    if (is_blank_line(line.text)) {
      end_block();
      continue;
    }
    if (is_blank(line.text[0])) continue;  // conservation marks
    std::size_t e = 0;
    while (e < line.text.size() && !is_blank(line.text[e])) ++e;
    const std::string_view name = line.text.substr(0, e);
    std::string_view data = trim(line.text.substr(e));
    // A last word of digits after the characters is the position count.
    const std::size_t last = data.find_last_of(" \t");
    if (last != std::string_view::npos &&
        std::all_of(data.begin() + static_cast<std::ptrdiff_t>(last) + 1, data.end(), is_digit))
      data = data.substr(0, last);

    if (!in_block) {
      in_block = true;
      row = 0;
    }
    last_line = line.number;
    if (first_block) {
      records.emplace_back(name, line.number).add(data, line.number);
    } else if (row >= records.size()) {
      fail(file, {line.number, printed("sequence '%s' beyond the %zu sequences of the first block, "
                                       "expected a blank line before the next block",
                                       shown(name).c_str(), records.size())});
    } else if (records[row].name != name) {
      fail(file, {line.number, printed("sequence '%s' where the first block has '%s', expected "
                                       "the names in the order of the first block",
                                       shown(name).c_str(), shown(records[row].name).c_str())});
    } else {
      records[row].add(data, line.number);
    }
    ++row;
  }
  end_block();
  if (records.empty())
    fail(file, {0,
                "no sequence found after the CLUSTAL line, expected blocks of lines 'NAME "
                "characters'"});
  return records;
}

// --- PHYLIP -------------------------------------------------------------

struct PhylipText {
  std::size_t ntax = 0, nchar = 0;
  std::vector<Line> lines;        // the non-blank lines after the header
  std::vector<char> after_blank;  // per line: a blank line comes right before it
};

struct Reading {
  bool ok = false;
  std::vector<Record> records;
  // How far a failed reading got: its sequences of exactly nchar sites, then
  // the sites of those not beyond nchar.
  std::pair<std::size_t, std::size_t> progress{0, 0};
  Failure failure;
};

Reading failed(const PhylipText& p, const std::vector<Record>& records, Failure failure) {
  Reading r;
  for (const Record& record : records) {
    if (record.sites.size() == p.nchar) ++r.progress.first;
    if (record.sites.size() <= p.nchar) r.progress.second += record.sites.size();
  }
  r.failure = std::move(failure);
  return r;
}

Failure wrong_phylip_length(const Record& r, std::size_t sites, std::size_t line,
                            std::size_t nchar) {
  return {line, printed("sequence '%s' has %zu sites, expected %zu (from the header)",
                        shown(r.name).c_str(), sites, nchar)};
}
Failure wrong_phylip_length(const Record& r, std::size_t nchar) {
  return wrong_phylip_length(r, r.sites.size(), r.last_line, nchar);
}

// The name and the data of a first line: relaxed, the first word; strict,
// the first 10 bytes.
std::pair<std::string_view, std::string_view> split_name(std::string_view text, bool strict) {
  if (strict) {
    const std::size_t n = std::min<std::size_t>(10, text.size());
    return {trim(text.substr(0, n)), text.substr(n)};
  }
  std::size_t b = 0;
  while (b < text.size() && is_blank(text[b])) ++b;
  std::size_t e = b;
  while (e < text.size() && !is_blank(text[e])) ++e;
  return {text.substr(b, e - b), text.substr(e)};
}

// Starts the record of data line i. A strict name needs a name in its 10
// bytes and characters after them; without, the reading does not fit.
std::optional<Failure> start_record(const PhylipText& p, std::size_t i, bool strict,
                                    std::vector<Record>& records) {
  const auto [name, data] = split_name(p.lines[i].text, strict);
  if (name.empty())
    return Failure{p.lines[i].number, "no name in the first 10 characters, expected a name there"};
  if (strict && count_sites(data) == 0)
    return Failure{p.lines[i].number, printed("no characters after the 10-character name '%s', "
                                              "expected some on the same line",
                                              shown(name).c_str())};
  records.emplace_back(name, p.lines[i].number).add(data, p.lines[i].number);
  return std::nullopt;
}

Failure too_few_sequences(const PhylipText& p, std::size_t held) {
  return {0, printed("header says %zu sequences, the file holds %zu", p.ntax, held)};
}

// Only blank lines may follow the last sequence.
Reading ended(const PhylipText& p, std::size_t i, std::vector<Record>& records) {
  if (i < p.lines.size())
    return failed(
        p, records,
        {p.lines[i].number, printed("header says %zu sequences of %zu sites, but more text follows "
                                    "the last of them",
                                    p.ntax, p.nchar)});
  Reading r;
  r.ok = true;
  r.records = std::move(records);
  return r;
}

Reading read_phylip_sequential(const PhylipText& p, bool strict) {
  const std::size_t n = p.lines.size();
  std::vector<Record> records;
  std::size_t i = 0;
  for (std::size_t k = 0; k < p.ntax; ++k) {
    if (i == n) return failed(p, records, too_few_sequences(p, k));
    if (auto f = start_record(p, i, strict, records)) return failed(p, records, *f);
    Record& r = records.back();
    if (r.sites.size() > p.nchar) return failed(p, records, wrong_phylip_length(r, p.nchar));
    ++i;
    while (r.sites.size() < p.nchar) {
      if (i == n) return failed(p, records, wrong_phylip_length(r, p.nchar));
      const std::size_t more = count_sites(p.lines[i].text);
      // A line that overflows a started sequence most likely starts the next
      // one: this one is short.
      if (r.sites.size() + more > p.nchar)
        return failed(p, records,
                      r.sites.empty() ? wrong_phylip_length(r, more, p.lines[i].number, p.nchar)
                                      : wrong_phylip_length(r, p.nchar));
      r.add(p.lines[i].text, p.lines[i].number);
      ++i;
    }
  }
  return ended(p, i, records);
}

Reading read_phylip_interleaved(const PhylipText& p, bool strict) {
  const std::size_t n = p.lines.size();
  std::vector<Record> records;
  std::size_t i = 0;
  // Sequence k passes nchar on line i: fail there, with the length it has
  // if the blocks go on.
  auto overflow = [&](std::size_t k) {
    std::size_t total = records[k].sites.size();
    for (std::size_t j = i + p.ntax; j < n; j += p.ntax) total += count_sites(p.lines[j].text);
    return failed(p, records, wrong_phylip_length(records[k], total, p.lines[i].number, p.nchar));
  };
  for (std::size_t k = 0; k < p.ntax; ++k, ++i) {
    if (i == n) return failed(p, records, too_few_sequences(p, k));
    // A blank line inside the first block: the file holds fewer sequences.
    if (k > 0 && p.after_blank[i])
      return failed(p, records,
                    {p.lines[i - 1].number,
                     printed("header says %zu sequences, the first block holds %zu", p.ntax, k)});
    if (auto f = start_record(p, i, strict, records)) return failed(p, records, *f);
    if (records[k].sites.size() > p.nchar) return overflow(k);
  }
  // Blank lines after the first block: they separate every block.
  const bool separated = i < n && p.after_blank[i];
  for (;;) {
    // After a block: done, or another block that every sequence needs.
    const Record* under = nullptr;
    bool complete = false;
    for (const Record& r : records) {
      if (r.sites.size() < p.nchar && under == nullptr) under = &r;
      complete = complete || r.sites.size() == p.nchar;
    }
    if (under == nullptr) break;
    if (complete) return failed(p, records, wrong_phylip_length(*under, p.nchar));
    if (i == n) {
      for (const Record& r : records)
        if (r.sites.size() != records[0].sites.size())
          return failed(p, records, wrong_phylip_length(r, p.nchar));
      return failed(p, records,
                    {p.lines[n - 1].number,
                     printed("the file ends after %zu sites of every sequence, expected %zu "
                             "(from the header)",
                             records[0].sites.size(), p.nchar)});
    }
    for (std::size_t k = 0; k < records.size(); ++k, ++i) {
      if (i == n)
        return failed(p, records,
                      {p.lines[n - 1].number,
                       printed("the file ends inside a block, expected a line for sequence "
                               "'%s'",
                               shown(records[k].name).c_str())});
      if (separated && k > 0 && p.after_blank[i])
        return failed(
            p, records,
            {p.lines[i - 1].number, printed("block ends after %zu lines, expected %zu, one per "
                                            "sequence (next '%s')",
                                            k, records.size(), shown(records[k].name).c_str())});
      records[k].add(p.lines[i].text, p.lines[i].number);
      if (records[k].sites.size() > p.nchar) return overflow(k);
    }
  }
  return ended(p, i, records);
}

std::vector<Record> read_phylip_records(std::string_view text, const char* file) {
  Lines lines(text);
  Line line;
  bool header = false;
  while (!header && lines.next(line)) header = !is_blank_line(line.text);
  if (!header)
    fail(file, {0,
                "no header line, expected two positive integers: the numbers of sequences "
                "and of sites"});
  PhylipText p;
  const std::vector<std::string_view> numbers = words(line.text, 3);
  const Count ntax = numbers.size() == 2 ? parse_count(numbers[0], p.ntax) : Count::malformed;
  const Count nchar = numbers.size() == 2 ? parse_count(numbers[1], p.nchar) : Count::malformed;
  if (ntax == Count::malformed || nchar == Count::malformed)
    fail(file, {line.number,
                "expected a header of two positive integers: the numbers of "
                "sequences and of sites"});
  if (ntax == Count::too_large || nchar == Count::too_large)
    fail(file, {line.number, printed("header number too large, expected at most %d", INT_MAX)});
  for (bool blank = false; lines.next(line);) {
    if (is_blank_line(line.text)) {
      blank = true;
      continue;
    }
    p.lines.push_back(line);
    p.after_blank.push_back(blank);
    blank = false;
  }

  // The first reading that fits, else the failure of the one that got
  // furthest: the likeliest layout of the file.
  Reading best;
  for (const bool strict : {false, true}) {
    for (const bool interleaved : {false, true}) {
      Reading r =
          interleaved ? read_phylip_interleaved(p, strict) : read_phylip_sequential(p, strict);
      if (r.ok) return std::move(r.records);
      if (best.failure.what.empty() || r.progress > best.progress) best = std::move(r);
    }
  }
  fail(file, best.failure);
}

// --- NEXUS --------------------------------------------------------------

struct Token {
  enum Kind { end, word, quoted, semicolon, equals };
  Kind kind = end;
  std::string_view text;  // a quoted token's bytes between its quotes
  std::size_t line = 0;
  bool new_line = false;  // a line break lies between this token and the one before
};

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
  Scanner(std::string_view text, std::size_t pos, std::size_t line, const char* file)
      : text_(text), pos_(pos), line_(line), file_(file) {}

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
    if (c == ';' || c == '=') {
      t.kind = c == ';' ? Token::semicolon : Token::equals;
      t.text = text_.substr(pos_++, 1);
    } else if (c == '\'') {
      t.kind = Token::quoted;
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

bool is_keyword(const Token& t, std::string_view keyword) {
  return t.kind == Token::word && iequals(t.text, keyword);
}

bool is_data(const Token& t) { return t.kind == Token::word || t.kind == Token::equals; }

// The NEXUS reader: the blocks, then the checks of the DATA block.
class NexusReader {
 public:
  NexusReader(Scanner scanner, const char* file, bool amino)
      : s_(scanner), file_(file), amino_(amino) {
    symbols_.gap = '-';
    symbols_.missing = '?';
  }

  std::vector<Record> read() {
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
    if (s_.peek().kind != Token::equals) return true;
    s_.next();
    value = s_.next();
    if (value->kind == Token::semicolon || value->kind == Token::end)
      fail_at(key.line,
              printed("%s= without a value, expected one after '='", shown(key.text).c_str()));
    // A "double-quoted value" may span several words.
    const std::string_view v = value->text;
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
      Record& r = records_[next];
      if (r.name != row.name)
        fail_at(t.line, printed("sequence '%s' where the first block has '%s', expected the names "
                                "in the order of the first block",
                                shown(row.name).c_str(), shown(r.name).c_str()));
      take_line(r, false);
      next = (next + 1) % records_.size();
    }
    if (!first_block && next != 0)
      fail_at(records_[next - 1].last_line,
              printed("the MATRIX ends inside a block, expected a row for sequence '%s'",
                      shown(records_[next].name).c_str()));
  }

  // A row is its name and nchar_ sites, on its line and the lines after;
  // the next row starts on a new line.
  void read_sequential_row(Record& r) {
    const std::size_t first = line_sites(false);
    if (first > nchar_) fail(file_, wrong_length(r, first, r.line));
    take_line(r, false);
    while (r.sites.size() < nchar_) {
      const Token t = s_.peek();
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

RawAlignment read_nexus(std::string_view text, const char* file, bool amino) {
  Lines lines(text);
  Line line;
  bool header = false;
  while (!header && lines.next(line)) header = !is_blank_line(line.text);
  const std::string_view first = header ? trim(line.text) : std::string_view();
  if (!iequals(first.substr(0, 6), "#NEXUS") ||
      (first.size() > 6 && !is_blank(first[6]) && first[6] != '['))
    fail(file, {header ? line.number : 0, "expected '#NEXUS' as the first line"});
  const std::size_t after = static_cast<std::size_t>(first.data() - text.data()) + 6;
  NexusReader reader(Scanner(text, after, line.number, file), file, amino);
  std::vector<Record> records = reader.read();
  return finish(records, file, amino, reader.symbols());
}

}  // namespace

std::optional<Format> format_from_name(std::string_view name) {
  for (const Format f :
       {Format::classic, Format::fasta, Format::phylip, Format::nexus, Format::clustal})
    if (name == format_name(f)) return f;
  return std::nullopt;
}

const char* format_name(Format f) {
  switch (f) {
    case Format::classic:
      return "classic";
    case Format::fasta:
      return "fasta";
    case Format::phylip:
      return "phylip";
    case Format::nexus:
      return "nexus";
    case Format::clustal:
      return "clustal";
  }
  return "classic";
}

Format detect_format(std::string_view text) {
  Lines lines(without_bom(text));
  for (Line line; lines.next(line);) {
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    if (t[0] == '>') return Format::fasta;
    if (iequals(t, "#NEXUS")) return Format::nexus;
    if (t.starts_with("CLUSTAL")) return Format::clustal;
    const std::vector<std::string_view> numbers = words(t, 3);
    std::size_t n = 0;
    if (numbers.size() == 2 && parse_count(numbers[0], n) != Count::malformed &&
        parse_count(numbers[1], n) != Count::malformed)
      return Format::phylip;
    return Format::classic;
  }
  return Format::classic;
}

RawAlignment read_formatted(std::string_view text, Format format, const char* file, bool amino) {
  text = without_bom(text);
  switch (format) {
    case Format::fasta: {
      std::vector<Record> records = read_fasta_records(text, file);
      return finish(records, file, amino, Symbols{.dot_is_gap = true});
    }
    case Format::phylip: {
      std::vector<Record> records = read_phylip_records(text, file);
      return finish(records, file, amino, Symbols{.match = '.'});
    }
    case Format::nexus:
      return read_nexus(text, file, amino);
    case Format::clustal: {
      std::vector<Record> records = read_clustal_records(text, file);
      return finish(records, file, amino, Symbols{.dot_is_gap = true});
    }
    case Format::classic:
      break;
  }
  fail(file, {0, "the classic format is not read here, expected FASTA, PHYLIP, NEXUS or Clustal"});
}

}  // namespace gadrin
