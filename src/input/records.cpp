// The shared ground of the alignment readers: text helpers, messages, and
// the checks and translation that every format's records go through.
#include "input/records.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <unordered_map>

#include "base/fatal.h"

namespace gadrin::alignment_text {

// Lengths are compared first, so strings of different lengths are unequal without any byte being
// read. Only ASCII letters fold their case; every other byte must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

// Trims only spaces, tabs and carriage returns, so a line feed at either end stops the trimming.
// An all-blank string gives an empty view.
std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Stops after `most` words even if more follow. The views point into `s`. For example, "  ab c  d"
// with most 2 gives "ab" and "c".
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

// Line feeds are not counted either, so "AC GT\n" holds 4 sites.
std::size_t count_sites(std::string_view data) {
  return static_cast<std::size_t>(
      std::count_if(data.begin(), data.end(), [](char c) { return !is_space(c); }));
}

// Accepts digits only, with no sign and no blanks. The check after each digit stops before the
// value can overflow: "2147483648" passes INT_MAX on its last digit and gives too_large. "0" and
// "000" give malformed.
Count parse_count(std::string_view word, std::size_t& value) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_digit)) return Count::malformed;
  value = 0;
  for (char c : word) {
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > INT_MAX) return Count::too_large;
  }
  return value == 0 ? Count::malformed : Count::ok;
}

// The length is measured with a copy of the argument list, because the list that the first
// vsnprintf consumes cannot be used again. An empty result or a failed format gives an empty
// string.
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

// Byte 0x7f is escaped along with the bytes below 0x20. Bytes above 0x7f pass through unchanged.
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

// Unlike shown, a space is escaped too, so a blank prints as '\x20' instead of ' '.
std::string shown_char(char c) {
  if (byte(c) > 0x20 && byte(c) < 0x7f) return std::string(1, c);
  return printed("\\x%02X", byte(c));
}

void fail(const char* file, const Failure& f) {
  if (f.line == 0) fatal(stderr, "%s: %s\n", file, f.what.c_str());
  fatal(stderr, "%s:%zu: %s\n", file, f.line, f.what.c_str());
}

std::size_t Record::line_of(std::size_t site) const {
  auto after = std::upper_bound(starts.begin(), starts.end(), site,
                                [](std::size_t s, const auto& start) { return s < start.first; });
  return after == starts.begin() ? line : std::prev(after)->second;
}

namespace {

// Known letters translate to themselves, and the ambiguity codes translate to '?'.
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
  // The table starts zeroed, so any byte not set below translates to 0, the invalid mark.
  std::array<char, 256> table{};
  // Setting both cases makes lower-case letters in a file translate to upper-case classic
  // characters.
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
  // The format's own symbols are set last, so they override the defaults. A NEXUS GAP of 'N' would
  // make N a gap instead of unknown.
  if (symbols.dot_is_gap) set('.', '-');
  if (symbols.gap >= 0) set(static_cast<char>(symbols.gap), '-');
  if (symbols.missing >= 0) set(static_cast<char>(symbols.missing), '?');
  return table;
}

}  // namespace

// All structural checks run over every record before any character is translated, so name and
// length faults are reported ahead of character faults. The first fault ends the run. The moves at
// the end leave the records' names and sites empty.
RawAlignment finish(std::vector<Record>& records, const char* file, bool amino,
                    const Symbols& symbols) {
  if (records.empty()) fail(file, {0, "no sequence found, expected at least one"});
  // Checking the first record's length is enough here, because the loop below requires every other
  // record to match it.
  if (records.size() > INT_MAX || records[0].sites.size() > INT_MAX)
    fail(file, {0, printed("%zu sequences of %zu sites, expected at most %d of each",
                           records.size(), records[0].sites.size(), INT_MAX)});
  // The keys are views into the records' names. They stay valid because the records are neither
  // moved nor resized until after this loop.
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(records.size());
  const Record& first = records[0];
  for (const Record& r : records) {
    if (r.sites.empty())
      fail(file, {r.line, printed("sequence '%s' has no sites, expected at least one",
                                  shown(r.name).c_str())});
    // emplace keeps the line of the first occurrence, so the duplicate message can point back to
    // it.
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
      // The match character is compared case-insensitively and is checked before the table. It
      // therefore wins even over a character that the table also maps, such as '.' when dot_is_gap
      // is set.
      if (symbols.match >= 0 && to_upper(c) == match) {
        if (k == 0)
          fail(file, {r.line_of(s), printed("match character '%s' in the first sequence '%s' at "
                                            "site %zu, expected a character of its own (the "
                                            "match character copies the first sequence)",
                                            shown_char(c).c_str(), shown(r.name).c_str(), s + 1)});
        // Records are processed in order, so row 0 is fully translated before any later row copies
        // from it.
        r.sites[s] = first.sites[s];  // already translated
        continue;
      }
      // Indexing by the unsigned byte keeps bytes above 0x7f within the 256 entries.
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

}  // namespace gadrin::alignment_text
