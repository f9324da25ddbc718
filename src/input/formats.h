// Alignment formats other than the classic one: FASTA, PHYLIP, NEXUS and
// Clustal, detected from their content and read from memory into names and
// sequences in the classic alphabets.
//
// Common ground of the four readers:
//   - Lines end with LF; a CR before it, like any space or tab, is a blank.
//     A UTF-8 byte-order mark at the start of the text is skipped. Lines are
//     counted from 1; sites from 1.
//   - Names are compared byte for byte (case matters). A duplicate name, a
//     sequence without sites, a sequence whose length differs from the
//     first one (or from the declared number of sites) and an alignment
//     without sequences are errors.
//   - Every error is one line on standard error, "FILE:LINE: what, expected
//     what" or "FILE: ..." when no single line applies, printed by fatal()
//     (base/fatal.h), which ends the process with status 1. Names in
//     messages are in single quotes, control bytes shown as \xNN.
//
// FASTA: '>' as the first non-blank character of a line starts a record;
// the name is the first word after it, the rest of the line is ignored.
// Sequence lines follow up to the next '>' line; blanks and blank lines are
// ignored anywhere. Data before the first '>' line and an empty name are
// errors. '.' is a gap.
//
// PHYLIP: the first non-blank line holds "NTAX NCHAR", two positive
// integers. The sequences are sequential (a sequence may continue over
// lines until NCHAR characters are read) or interleaved (a first block of
// NTAX lines "name chunk", then blocks of NTAX lines of chunks only, in the
// same order). Names are relaxed (the first word of the line) or strict
// (the first 10 bytes, blanks around them trimmed, then characters on the
// same line). The reader tries relaxed-sequential, relaxed-interleaved,
// strict-sequential and strict-interleaved, and takes the first reading
// that gives exactly NTAX sequences of exactly NCHAR characters and leaves
// only blank lines after them. If none does, it reports the failure of the
// reading that got furthest: the most sequences of exactly NCHAR sites,
// then the most sites in sequences not beyond NCHAR, then the first tried.
// A line that would take a started sequential sequence beyond NCHAR is
// taken for the start of the next one (the sequence is short). Blank lines
// are ignored, except that in an interleaved reading, once a blank line
// follows the first block, a blank line inside a block ends it too early.
// Blanks inside data lines are ignored. '.' is the match character.
//
// NEXUS: "#NEXUS" first, then blocks "BEGIN name; ... END;" (or ENDBLOCK;).
// Keywords are case-insensitive; [comments] may nest and stand anywhere;
// 'quoted names' take '' for a quote. The first DATA or CHARACTERS block is
// read, every other block skipped; a TAXA block's DIMENSIONS NTAX= stands in
// for a missing NTAX. In the reading block:
//   DIMENSIONS NTAX=n NCHAR=m;      before the MATRIX
//   FORMAT DATATYPE=DNA|RNA|NUCLEOTIDE|PROTEIN GAP=c MISSING=c MATCHCHAR=c
//          INTERLEAVE[=YES|NO];     before the MATRIX; other subcommands
//                                   are ignored, except TRANSPOSE and
//                                   NOLABELS, which are errors; values may
//                                   be 'quoted' or "double-quoted"
//   MATRIX rows... ;                sequential: a row is a name and NCHAR
//                                   characters, which may continue over
//                                   lines; the next row starts on a new line.
//                                   Interleaved: every line is a name and a
//                                   chunk; every block lists the names of
//                                   the first in the same order.
// Other commands are skipped. Text between blocks is ignored.
// Without DATATYPE the data are read as the method requires; a DATATYPE of
// the other kind, or another DATATYPE (STANDARD...), is an error. Defaults:
// GAP '-', MISSING '?', no match character; the three symbols must differ,
// and they match either case.
//
// Clustal: a first line starting with "CLUSTAL"; then blocks of lines
// "name chars [position]" (a last word of digits after the characters is a
// position and ignored), lines starting with a blank (conservation marks)
// skipped, blank lines between blocks. Every block after the first lists
// the first block's names in its order. '.' is a gap.
//
// Character translation, per character of sequence k at site s, after
// reading:
//   1. the format's match character (PHYLIP '.', NEXUS MATCHCHAR) becomes the
//      first sequence's translated character at s; in the first sequence it
//      is an error;
//   2. NEXUS GAP -> '-', MISSING -> '?'; FASTA and Clustal '.' -> '-';
//      '-' is always a gap;
//   3. lower case -> upper case;
//   4. nucleotide methods: A C G T kept, U -> T, N ? and the IUPAC codes
//      R Y K M S W B D H V -> ?, '-' kept; amino-acid methods: the twenty
//      residues ACDEFGHIKLMNPQRSTVWY kept, X ? B Z J U O -> ?, '-' and '*'
//      (stop) kept. Any other byte is an invalid character (an error).
// The result holds only characters the classic reader accepts, so the same
// sequences in a classic file and in any of these formats give the same
// report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gadrin/types.h"

namespace gadrin {


// "classic", "fasta", "phylip", "nexus" or "clustal", exactly (lower case),
// -> that format; anything else -> nullopt.
[[nodiscard]] std::optional<Format> format_from_name(std::string_view name);

// The name format_from_name() reads, as a static string.
[[nodiscard]] const char* format_name(Format f);

// The format of a text (already decompressed), from its first non-blank
// line (after a UTF-8 byte-order mark, if any):
//   - its first non-blank character is '>'                      -> fasta
//   - it is "#NEXUS", any case, blanks around allowed            -> nexus
//   - it starts with "CLUSTAL" (blanks before allowed)           -> clustal
//   - it holds two positive integers and nothing but blanks else -> phylip
//   - anything else, an empty or blank text too                  -> classic
// Reads the first non-blank line only.
[[nodiscard]] Format detect_format(std::string_view text);

// The sequences of a FASTA, PHYLIP, NEXUS or Clustal text, translated to the
// classic alphabets (see above), in file order.
struct RawAlignment {
  std::vector<std::string> names;  // unique, non-empty
  std::vector<std::string> seqs;   // as many as names, all of the same length > 0
};

// Reads `text` as `format`, which must not be classic (the classic reader is
// input/seqfile.h; given classic, this reports an error). `file` names the
// text in messages; `amino` selects the amino-acid alphabet (else the
// nucleotide one). Returns at least one sequence, with fewer than 2^31
// sequences and sites, or prints one message and ends the process (see
// above); never reads outside `text`, whatever bytes it holds. Linear in
// the size of the text.
[[nodiscard]] RawAlignment read_formatted(std::string_view text, Format format, const char* file,
                                          bool amino);

}  // namespace gadrin
