// Sequences written as text over ATGC, coded by position there, one matrix
// row per site: the layout the statistics read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.h"

namespace gadrin::testing_support {

inline CharMatrix coded_rows(const std::vector<std::string>& rows) {
  constexpr std::string_view kBases = "ATGC";
  const int nseq = static_cast<int>(rows.size());
  const int nsite = static_cast<int>(rows[0].size());
  CharMatrix seqs = char_matrix(nsite, nseq);
  for (int q = 0; q < nseq; ++q)
    for (int s = 0; s < nsite; ++s)
      seqs[s][q] = static_cast<char>(
          kBases.find(rows[static_cast<std::size_t>(q)][static_cast<std::size_t>(s)]));
  return seqs;
}

}  // namespace gadrin::testing_support
