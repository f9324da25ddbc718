/*
 * Builds the containers of an alignment and of a population table, and fills or copies alignments
 * into them. Sizes (nseq, nsite, maxnm, npop, maxpopnm) must be set before the allocate functions
 * run, since they size every matrix from them. fill_alignment turns sequences read whole into the
 * site-major seqs matrix (row = site, column = sequence). copy_sequences builds a reordered subset
 * of an uncoded alignment.
 */
#include "input/alignment.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/files.h"

namespace gadrin {

void allocate_alignment(SequenceData& a) {
  // Each name row is maxnm + 1 wide, so the longest name still has room for its terminating zero.
  a.names = char_matrix(a.nseq, a.maxnm + 1);
  a.seqs = char_matrix(a.nsite, a.nseq);
  a.complete = int_vector(a.nsite);
  a.variable = int_vector(a.nsite);
  a.site_class = int_vector(a.nsite);
  for (int q = 0; q < a.nseq; ++q) clear_buffer(a.names[q], a.maxnm + 1);
}

void fill_alignment(SequenceData& a, std::vector<std::string>& names,
                    std::vector<std::string>& seqs) {
  a.nseq = static_cast<int>(names.size());
  // The site count comes from the first sequence alone; with no sequences there are no sites.
  a.nsite = seqs.empty() ? 0 : static_cast<int>(seqs[0].size());
  a.maxnm = 0;
  for (const std::string& n : names)
    a.maxnm = std::max(a.maxnm, static_cast<int>(std::min<std::size_t>(n.size(), INT_MAX - 1)));
  allocate_alignment(a);
  for (int q = 0; q < a.nseq; ++q) {
    std::string& name = names[static_cast<std::size_t>(q)];
    // At most maxnm bytes are copied; the zero after the name comes from the zero-filled row.
    std::memcpy(a.names[q], name.data(), std::min<std::size_t>(name.size(), static_cast<std::size_t>(a.maxnm)));
    // Swapping with an empty string gives back the storage, so each read string is freed as soon
    // as it has been copied.
    std::string().swap(name);
    std::string& seq = seqs[static_cast<std::size_t>(q)];
    // Transposes the sequence into its column: character s of sequence q goes to seqs[s][q].
    for (int s = 0; s < a.nsite; ++s) a.seqs[s][q] = seq[static_cast<std::size_t>(s)];
    std::string().swap(seq);
  }
}

SequenceData copy_sequences(const SequenceData& from, const std::vector<int>& order,
                            bool resolve_dots) {
  SequenceData a;
  a.nseq = static_cast<int>(order.size());
  a.nsite = from.nsite;
  a.maxnm = from.maxnm;
  allocate_alignment(a);
  for (int q = 0; q < a.nseq; ++q) {
    const int source = order[static_cast<std::size_t>(q)];
    // Both alignments share maxnm, so maxnm + 1 bytes carry the whole name and its terminating
    // zero.
    std::memcpy(a.names[q], from.names[source], static_cast<std::size_t>(a.maxnm) + 1);
    // "." stands for the first sequence's character; where that is a "."
    // too, the site holds no usable base, which "?" says in both alphabets.
    for (int s = 0; s < a.nsite; ++s) {
      const char c = from.seqs[s][source];
      // This is sequence 0 of the source, not of the copy, so dots resolve against the original
      // first sequence even when order drops or moves it.
      const char first = from.seqs[s][0];
      // Example: c '.' with first 'A' gives 'A'; with first '.' it gives '?'; without
      // resolve_dots, '.' is kept.
      a.seqs[s][q] = c != '.' || !resolve_dots ? c : first == '.' ? '?' : first;
    }
  }
  return a;
}

void allocate_populations(PopulationTable& p) {
  p.names = char_matrix(p.npop, p.maxpopnm + 1);
  p.pops = int_matrix(p.npop, 3);
  for (int i = 0; i < p.npop; ++i) {
    clear_buffer(p.names[i], p.maxpopnm + 1);
    p.pops[i][0] = p.pops[i][1] = p.pops[i][2] = 0;
  }
}

}  // namespace gadrin
