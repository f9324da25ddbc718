#include "input/encoding.h"

#include <string>
#include <string_view>

#include "base/fatal.h"

namespace gadrin {
namespace {

constexpr int kNotInAlphabet = -1;

// The invalid-character lines. The byte's value is printed as a signed char
// widened to int, so bytes from 0x80 up show as ffffff80 to ffffffff.
unsigned signed_byte(char c) { return static_cast<unsigned>(static_cast<signed char>(c)); }

[[noreturn]] void invalid_base(int q, int s, char c) {
  fatal(stdout, "seq %d site %d  invalid base %c %x\n", q + 1, s + 1, c, signed_byte(c));
}

[[noreturn]] void invalid_amino_acid(int q, int s, char c) {
  fatal(stdout, "seq %d site %d  invalid amn %c %x\n", q + 1, s + 1, c, signed_byte(c));
}

// The code of every byte: its position in the alphabet, or kNotInAlphabet.
struct Alphabet {
  constexpr Alphabet(std::string_view letters, int first_incomplete,
                     void (*invalid)(int, int, char))
      : first_incomplete(first_incomplete), invalid(invalid) {
    for (int& code : codes) code = kNotInAlphabet;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      codes[static_cast<unsigned char>(letters[i])] = static_cast<int>(i);
    }
  }

  int codes[256] = {};
  int first_incomplete;                   // codes from here up make a site incomplete
  void (*invalid)(int q, int s, char c);  // reports the byte and ends the process
};

constexpr Alphabet kNucleotides("ATGC-*X?", 4, invalid_base);
constexpr Alphabet kAminoAcids("ACDEFGHIKLMNPQRSTVWY-?*", 20, invalid_amino_acid);

// Codes character q of site s (its row) in place and returns the code. "."
// takes sequence 0's code; in sequence 0 itself it stays "." and, being no
// code, marks the site incomplete.
int code_character(const Alphabet& alphabet, char* row, int q, int s) {
  const char c = row[q];
  if (c != '.') {
    const int code = alphabet.codes[static_cast<unsigned char>(c)];
    if (code == kNotInAlphabet) alphabet.invalid(q, s, c);
    row[q] = static_cast<char>(code);
  } else {
    row[q] = row[0];
  }
  return static_cast<unsigned char>(row[q]);
}

// Codes the sites in place and lists them. `codon` is null when every site
// is examined.
void code_sites(const Alphabet& alphabet, CharMatrix& seqs, int nseq, int nsite, int& nvariable,
                int& ncomplete, IntVector& variable, IntVector& complete,
                const std::array<int, 3>* codon, IntVector& site_class) {
  nvariable = 0;
  ncomplete = 0;
  for (int s = 0; s < nsite; ++s) {
    site_class[s] = kInvariantSite;
    if (codon != nullptr && (*codon)[static_cast<std::size_t>(s % 3)] == 0) continue;
    char* row = seqs[s];
    bool incomplete = false;
    bool varied = false;
    for (int q = 0; q < nseq; ++q) {
      const int value = code_character(alphabet, row, q, s);
      if (value >= alphabet.first_incomplete) {
        site_class[s] = kIncompleteSite;
        incomplete = true;
        break;
      }
      if (row[q] != row[0]) varied = true;
    }
    if (incomplete) continue;
    complete[ncomplete++] = s;
    if (varied) {
      site_class[s] = kVariableSite;
      variable[nvariable++] = s;
    }
  }
}

// Pairwise deletion: codes every character of the examined sites, lists
// them all as the sites to compare, and lists as "variable" those that some
// pair may count differently from identical bases: sites where a sequence
// lacks a base (or residue) or differs from the first. The others are
// identical bases in every sequence; a pair counts them as compared sites
// without walking them.
void code_all_sites(const Alphabet& alphabet, SequenceData& a, const std::array<int, 3>* codon) {
  a.nvariable = 0;
  a.ncomplete = 0;
  for (int s = 0; s < a.nsite; ++s) {
    a.site_class[s] = kInvariantSite;
    if (codon != nullptr && (*codon)[static_cast<std::size_t>(s % 3)] == 0) continue;
    char* row = a.seqs[s];
    bool informative = false;
    for (int q = 0; q < a.nseq; ++q) {
      const int value = code_character(alphabet, row, q, s);
      if (value >= alphabet.first_incomplete || row[q] != row[0]) informative = true;
    }
    a.complete[a.ncomplete++] = s;
    if (informative) {
      a.site_class[s] = kVariableSite;
      a.variable[a.nvariable++] = s;
    }
  }
}

// The first sequence without a base (or residue) at any examined site, or -1.
int first_empty_sequence(const SequenceData& a, int limit) {
  for (int q = 0; q < a.nseq; ++q) {
    bool has_data = false;
    for (int k = 0; k < a.ncomplete && !has_data; ++k) {
      const int code = static_cast<unsigned char>(a.seqs[a.complete[k]][q]);
      has_data = code < limit;
    }
    if (!has_data) return q;
  }
  return -1;
}

void check_pairwise(const SequenceData& a, int limit, const char* what, const std::array<int, 3>* codon) {
  std::string positions;
  if (codon != nullptr && (*codon)[0] + (*codon)[1] + (*codon)[2] != 3) {
    positions = " at codon position";
    for (int p = 0; p < 3; ++p) {
      if ((*codon)[static_cast<std::size_t>(p)] == 0) continue;
      positions.push_back(' ');
      positions.push_back(static_cast<char>('1' + p));
    }
  }
  if (a.ncomplete == 0)
    fatal(stderr, "pairwise deletion: no site to compare%s\n", positions.c_str());
  bool any = false;
  for (int k = 0; k < a.ncomplete && !any; ++k) {
    const char* row = a.seqs[a.complete[k]];
    for (int q = 0; q < a.nseq && !any; ++q) any = static_cast<unsigned char>(row[q]) < limit;
  }
  if (!any)
    fatal(stderr, "pairwise deletion: every site%s is missing or a gap in every sequence\n",
          positions.c_str());
  const int q = first_empty_sequence(a, limit);
  if (q >= 0)
    fatal(stderr, "pairwise deletion: sequence %d '%s' has no %s at any compared site%s\n", q + 1,
          a.names[q], what, positions.c_str());
}

}  // namespace

int code_nucleotides(SequenceData& a, const std::array<int, 3>& codon, Deletion deletion) {
  if (deletion == Deletion::pairwise) {
    code_all_sites(kNucleotides, a, &codon);
    check_pairwise(a, kNucleotides.first_incomplete, "base", &codon);
    return 0;
  }
  code_sites(kNucleotides, a.seqs, a.nseq, a.nsite, a.nvariable, a.ncomplete, a.variable,
             a.complete, &codon, a.site_class);
  return 0;
}

int code_amino_acids(SequenceData& a, Deletion deletion) {
  if (deletion == Deletion::pairwise) {
    code_all_sites(kAminoAcids, a, nullptr);
    check_pairwise(a, kAminoAcids.first_incomplete, "residue", nullptr);
    return 0;
  }
  code_sites(kAminoAcids, a.seqs, a.nseq, a.nsite, a.nvariable, a.ncomplete, a.variable,
             a.complete, nullptr, a.site_class);
  return 0;
}

}  // namespace gadrin
