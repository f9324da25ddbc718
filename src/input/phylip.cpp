// The PHYLIP reader: a header "NTAX NCHAR", then the sequences in one of
// four layouts (relaxed or strict names, sequential or interleaved), each
// tried in turn; the first that fits the header is taken.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "input/records.h"

namespace gadrin::alignment_text {
namespace {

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

}  // namespace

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

}  // namespace gadrin::alignment_text
