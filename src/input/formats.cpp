// Format names, detection from the first non-blank line, and the dispatch
// of a text to its format's reader.
#include "input/formats.h"

#include <vector>

#include "input/records.h"
#include "input/source.h"

namespace gadrin {

using namespace alignment_text;

// Matching is exact and byte for byte against format_name, so "FASTA" or "fasta " give nullopt;
// the list holds the same five formats the switch in format_name names.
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
  // Reached only for a value outside the five enumerators the switch covers.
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
    // When words() gives exactly two words that both parse as counts, the line is PHYLIP's "NTAX
    // NCHAR". A count that is too large is not malformed, so it still selects phylip. n is only a
    // scratch target.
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
      // FASTA and Clustal read '.' as a gap, PHYLIP as the match character; NEXUS builds its own
      // Symbols from its FORMAT command.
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
  // Classic leaves the switch and reaches here; fail ends the process, so nothing is returned on
  // this path.
  fail(file, {0, "the classic format is not read here, expected FASTA, PHYLIP, NEXUS or Clustal"});
}

}  // namespace gadrin
