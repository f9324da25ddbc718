// What the FASTA, PHYLIP, NEXUS and Clustal readers share, private to them
// and to the dispatch in formats.cpp: the lines and words of a text, counts,
// messages and how they end the run, the records as read, and the checks and
// character translation that turn records into a RawAlignment (the rules are
// in formats.h). Each reader's entry point is declared at the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/formats.h"

namespace gadrin::alignment_text {

// --- text ---------------------------------------------------------------

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool is_space(char c) { return is_blank(c) || c == '\n'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline unsigned char byte(char c) { return static_cast<unsigned char>(c); }

// Equal but for the case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

// `s` without the blanks at either end.
std::string_view trim(std::string_view s);

inline bool is_blank_line(std::string_view s) { return trim(s).empty(); }

// The first `most` blank-separated words of `s`.
std::vector<std::string_view> words(std::string_view s, std::size_t most);

// The bytes of `data` that are not spaces: the sites it holds.
std::size_t count_sites(std::string_view data);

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

Count parse_count(std::string_view word, std::size_t& value);

// --- messages -----------------------------------------------------------

// printf into a string.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A name or word for a message: control bytes as \xNN, so that the message
// stays one line of text.
std::string shown(std::string_view s);

// A single character for a message: visible ASCII as is, any other byte as
// \xNN.
std::string shown_char(char c);

struct Failure {
  std::size_t line = 0;  // 0: the message names no line
  std::string what;
};

// Prints "FILE:LINE: what" (or "FILE: what") through fatal().
[[noreturn]] void fail(const char* file, const Failure& f);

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

  // The line that holds site `site` (from 0).
  std::size_t line_of(std::size_t site) const;
};

// How a format spells gaps, missing data and "same as the first sequence".
struct Symbols {
  int match = -1;    // the match character, -1 if none
  int gap = -1;      // a further gap symbol (NEXUS GAP), -1 if none
  int missing = -1;  // a missing-data symbol (NEXUS MISSING), -1 if none
  bool dot_is_gap = false;
};

// The checks every format shares, then the translation.
RawAlignment finish(std::vector<Record>& records, const char* file, bool amino,
                    const Symbols& symbols);

// --- the readers --------------------------------------------------------
// Each takes the text without its byte-order mark and either returns what
// it read or reports the first fault through fail().

std::vector<Record> read_fasta_records(std::string_view text, const char* file);    // fasta.cpp
std::vector<Record> read_phylip_records(std::string_view text, const char* file);   // phylip.cpp
std::vector<Record> read_clustal_records(std::string_view text, const char* file);  // clustal.cpp
// The NEXUS file sets its own symbols, so the reader finishes the records
// itself.
RawAlignment read_nexus(std::string_view text, const char* file, bool amino);  // nexus.cpp

}  // namespace gadrin::alignment_text
