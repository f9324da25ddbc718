// Alignment formats: detection, then a FASTA, PHYLIP, NEXUS or Clustal
// reading, with the promises of what it returns; a successful reading is
// written out again in each format and must read back the same.
//
// Input: one byte of settings, then the text.
//   bits 0..2  0 fasta, 1 phylip, 2 nexus, 3 clustal; 4..7 the detected
//              format (a text detected as classic is only detected)
//   bit 3      amino-acid alphabet (else nucleotides)
#include <string>
#include <string_view>
#include <unordered_set>

#include "harness.h"
#include "input/formats.h"

namespace gadrin::fuzz {
namespace {

constexpr std::string_view kNucleotideCodes = "ACGT-?";
constexpr std::string_view kAminoCodes = "ACDEFGHIKLMNPQRSTVWY-?*";

void check(const RawAlignment& a, bool amino) {
  FUZZ_CHECK(!a.names.empty() && a.names.size() == a.seqs.size());
  FUZZ_CHECK(!a.seqs[0].empty());
  const std::string_view codes = amino ? kAminoCodes : kNucleotideCodes;
  std::unordered_set<std::string_view> names;
  for (std::size_t k = 0; k < a.names.size(); ++k) {
    FUZZ_CHECK(!a.names[k].empty());
    FUZZ_CHECK(names.insert(a.names[k]).second);
    FUZZ_CHECK(a.seqs[k].size() == a.seqs[0].size());
    for (char c : a.seqs[k]) FUZZ_CHECK(codes.find(c) != std::string_view::npos);
  }
}

bool plain_names(const RawAlignment& a) {
  for (const std::string& name : a.names)
    for (char c : name)
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return false;
  return true;
}

std::string as_fasta(const RawAlignment& a) {
  std::string text;
  for (std::size_t k = 0; k < a.names.size(); ++k)
    text += ">" + a.names[k] + "\n" + a.seqs[k] + "\n";
  return text;
}

std::string as_phylip(const RawAlignment& a) {
  std::string text = std::to_string(a.names.size()) + " " + std::to_string(a.seqs[0].size()) + "\n";
  for (std::size_t k = 0; k < a.names.size(); ++k) text += a.names[k] + " " + a.seqs[k] + "\n";
  return text;
}

// Sequential rows with quoted names: any byte may stand in a name.
std::string as_nexus(const RawAlignment& a, bool amino) {
  std::string text = "#NEXUS\nbegin data;\ndimensions ntax=" + std::to_string(a.names.size()) +
                     " nchar=" + std::to_string(a.seqs[0].size()) +
                     ";\nformat datatype=" + (amino ? "protein" : "dna") + ";\nmatrix\n";
  for (std::size_t k = 0; k < a.names.size(); ++k) {
    text += "'";
    for (char c : a.names[k]) text += c == '\'' ? std::string("''") : std::string(1, c);
    text += "' " + a.seqs[k] + "\n";
  }
  return text + ";\nend;\n";
}

// Blocks of 7 sites, with conservation lines and position numbers.
std::string as_clustal(const RawAlignment& a) {
  std::string text = "CLUSTAL W (1.83) multiple sequence alignment\n";
  for (std::size_t at = 0; at < a.seqs[0].size(); at += 7) {
    text += "\n";
    for (std::size_t k = 0; k < a.names.size(); ++k)
      text += a.names[k] + "  " + a.seqs[k].substr(at, 7) + " " + std::to_string(at + 7) + "\n";
    text += "   *: .\n";
  }
  return text;
}

void read_back(const std::string& text, Format format, const RawAlignment& a, bool amino) {
  const RawAlignment b = read_formatted(text, format, "again", amino);
  FUZZ_CHECK(b.names == a.names);
  FUZZ_CHECK(b.seqs == a.seqs);
}

}  // namespace
}  // namespace gadrin::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gadrin;
  using namespace gadrin::fuzz;
  if (size < 1) return 0;
  const unsigned flags = data[0];
  const bool amino = flags & 8;
  const std::string_view text = as_text(data + 1, size - 1);
  constexpr Format kFormats[] = {Format::fasta, Format::phylip, Format::nexus, Format::clustal};
  const Format detected = detect_format(text);
  const Format format = (flags & 7) < 4 ? kFormats[flags & 7] : detected;
  if (format == Format::classic) return 0;
  RawAlignment a;
  try {
    a = read_formatted(text, format, "fuzz", amino);
  } catch (const FatalExit&) {
    return 0;
  }
  check(a, amino);
  // The readings of written texts must not fail: no FatalExit is caught here.
  read_back(as_nexus(a, amino), Format::nexus, a, amino);
  if (plain_names(a)) {
    read_back(as_fasta(a), Format::fasta, a, amino);
    read_back(as_phylip(a), Format::phylip, a, amino);
    read_back(as_clustal(a), Format::clustal, a, amino);
  }
  return 0;
}
