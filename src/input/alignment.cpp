#include "input/alignment.h"

#include "base/files.h"

namespace gadrin {

void allocate_alignment(Alignment& a) {
  a.names = char_matrix(a.nseq, a.maxnm + 1);
  a.seqs = char_matrix(a.nsite, a.nseq);
  a.complete = int_vector(a.nsite);
  a.variable = int_vector(a.nsite);
  a.site_class = int_vector(a.nsite);
  for (int q = 0; q < a.nseq; ++q) clear_buffer(a.names[q], a.maxnm + 1);
}

void allocate_populations(Populations& p) {
  p.names = char_matrix(p.npop, p.maxpopnm + 1);
  p.pops = int_matrix(p.npop, 3);
  for (int i = 0; i < p.npop; ++i) {
    clear_buffer(p.names[i], p.maxpopnm + 1);
    p.pops[i][0] = p.pops[i][1] = p.pops[i][2] = 0;
  }
}

}  // namespace gadrin
