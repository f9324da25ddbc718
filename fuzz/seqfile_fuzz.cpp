// Sequence file, both passes, then the encoder; a differential check of the
// bit-packed pair comparer against the site walk on the coded sequences.
//
// Input: one byte of settings, then the file.
//   bit 0      the file is read by the format readers in the format its
//              content shows (else as one sequence per line, both passes)
//   bit 1      amino-acid codes (else nucleotide codes)
//   bits 2..4  the codon-position flags 1, 2, 3 (nucleotides)
//   bit 5      pairwise deletion: every examined site listed, codes out of
//              range included, and the comparers count them masked
#include <algorithm>
#include <array>
#include <cstring>

#include "distance/comparison.h"
#include "distance/fast_comparer.h"
#include "distance/methods.h"
#include "harness.h"
#include "input/alignment.h"
#include "input/encoding.h"
#include "input/formats.h"
#include "input/seqfile.h"
#include "storage/storage.h"

namespace gadrin::fuzz {
namespace {

bool pairwise(unsigned flags) { return flags & 32; }

void read_and_code(std::string_view file, unsigned flags, SequenceData& a) {
  const bool formatted = flags & 1;
  const bool amino = flags & 2;
  const std::array<int, 3> codon = {int(flags >> 2 & 1), int(flags >> 3 & 1), int(flags >> 4 & 1)};

  const Format format = detect_format(file);
  if (formatted && format != Format::classic) {
    RawAlignment raw = read_formatted(file, format, "fuzz", amino);
    fill_alignment(a, raw.names, raw.seqs);
    FUZZ_CHECK(a.nseq > 0 && a.nsite > 0);
  } else {
    {
      MemoryStream first(file);
      read_seq_dims(first.get(), a.nseq, a.nsite, a.maxnm);
    }
    FUZZ_CHECK(a.nseq >= 0 && a.nsite >= 0 && a.maxnm >= 0);
    FUZZ_CHECK(a.nseq == 0 || a.nsite > 0);
    FUZZ_CHECK(static_cast<std::size_t>(a.nseq) * a.nsite <= file.size());
    allocate_alignment(a);
    MemoryStream second(file);
    read_seqs(second.get(), a.nseq, a.nsite, a.seqs, a.names, a.maxnm, stdout);
  }
  for (int q = 0; q < a.nseq; ++q) FUZZ_CHECK(a.names[q][a.maxnm] == '\0');

  if (amino) {
    code_amino_acids(a, pairwise(flags) ? Deletion::pairwise : Deletion::complete);
  } else {
    code_nucleotides(a, codon, pairwise(flags) ? Deletion::pairwise : Deletion::complete);
  }
}

// Under pairwise deletion: every examined site is listed, coded, and listed
// as variable unless it holds one base (or residue) in every sequence.
void check_pairwise_sites(const SequenceData& a, bool amino, unsigned flags) {
  const int limit = amino ? 20 : 4;
  const int codes = amino ? 23 : 8;
  int k = 0, v = 0;
  for (int s = 0; s < a.nsite; ++s) {
    if (!amino && !(flags >> (2 + s % 3) & 1)) {
      FUZZ_CHECK(a.site_class[s] == kInvariantSite);
      continue;
    }
    FUZZ_CHECK(k < a.ncomplete && a.complete[k++] == s);
    bool informative = false;
    for (int q = 0; q < a.nseq; ++q) {
      const int code = static_cast<unsigned char>(a.seqs[s][q]);
      FUZZ_CHECK(code < codes || code == '.');
      informative = informative || code >= limit || code != static_cast<unsigned char>(a.seqs[s][0]);
    }
    FUZZ_CHECK(a.site_class[s] == (informative ? kVariableSite : kInvariantSite));
    if (informative) FUZZ_CHECK(v < a.nvariable && a.variable[v++] == s);
  }
  FUZZ_CHECK(k == a.ncomplete && v == a.nvariable);
}

// The lists are increasing, the variable sites are complete sites, and every
// listed site holds codes of the alphabet's complete range.
void check_sites(const SequenceData& a, bool amino, unsigned flags) {
  if (pairwise(flags)) {
    check_pairwise_sites(a, amino, flags);
    return;
  }
  const int limit = amino ? 20 : 4;
  FUZZ_CHECK(0 <= a.nvariable && a.nvariable <= a.ncomplete && a.ncomplete <= a.nsite);
  int v = 0;
  for (int k = 0; k < a.ncomplete; ++k) {
    const int s = a.complete[k];
    FUZZ_CHECK(0 <= s && s < a.nsite && (k == 0 || a.complete[k - 1] < s));
    bool varied = false;
    for (int q = 0; q < a.nseq; ++q) {
      const int code = static_cast<unsigned char>(a.seqs[s][q]);
      FUZZ_CHECK(code < limit);
      varied = varied || code != static_cast<unsigned char>(a.seqs[s][0]);
    }
    FUZZ_CHECK(a.site_class[s] == (varied ? kVariableSite : kInvariantSite));
    if (varied) FUZZ_CHECK(v < a.nvariable && a.variable[v++] == s);
  }
  FUZZ_CHECK(v == a.nvariable);
  int incomplete = 0;
  for (int s = 0; s < a.nsite; ++s) {
    if (a.site_class[s] == kIncompleteSite) ++incomplete;
    if (!amino && !(flags >> (2 + s % 3) & 1)) FUZZ_CHECK(a.site_class[s] == kInvariantSite);
  }
  if (amino || (flags & 0x1c) == 0x1c) FUZZ_CHECK(incomplete + a.ncomplete == a.nsite || a.nseq == 0);
}

bool same_counts(const PairCounts& a, const PairCounts& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every comparison the codes allow, counted both ways, on the pairs among
// the first few sequences.
void check_comparers(const SequenceData& a, bool amino) {
  if (a.nseq < 2) return;
  const SiteLists sites{a.complete.data(), a.ncomplete, a.variable.data(), a.nvariable};
  const int nseq = std::min(a.nseq, 12);
  // The comparisons of the methods that read codes of this alphabet.
  std::array<bool, kComparisonCount + 1> used{};
  for (const MethodInfo& m : kMethods)
    if (m.amino == amino) used[m.comparison] = true;
  for (const BitCounting counting : {BitCounting::fastest, BitCounting::portable}) {
    for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
      if (!used[comparison]) continue;
      FastComparer fast(a.nseq, a.nsite, comparison, counting);
      fast.prepare(a.seqs, comparison, sites);
      for (int i = 0; i < nseq; ++i) {
        for (int j = 0; j < nseq; ++j) {
          if (i == j) continue;
          PairCounts walked, packed;
          compare_pair(a.seqs, comparison, sites, i, j, walked);
          fast.compare(i, j, packed);
          FUZZ_CHECK(same_counts(walked, packed));
        }
      }
    }
  }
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
  try {
    SequenceData a;
    read_and_code(as_text(data + 1, size - 1), flags, a);
    check_sites(a, flags & 2, flags);
    check_comparers(a, flags & 2);
  } catch (const FatalExit&) {
  }
  return 0;
}
