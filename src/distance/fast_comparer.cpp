// FastComparer's buffers, prepare() and pair queries. The kernels are in
// kernels_*.cpp, one file per instruction set, chosen by
// kernel_dispatch.cpp; the packing is in packing*.cpp, the assembly of the
// kernels' terms into pair counts in pair_counts.cpp.
#include "distance/fast_comparer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "distance/kernels.h"
#include "distance/packing.h"
#include "distance/pair_counts.h"

namespace gadrin {
namespace {

constexpr std::align_val_t kAlignment{kPadWords * sizeof(Word)};

std::size_t padded(int words) {
  return static_cast<std::size_t>((words + kPadWords - 1) / kPadWords * kPadWords);
}

// The sites of the complete list outside the variable one (as multisets:
// a drawn site counts as often as it is drawn), which hold sequence 0's
// code in every sequence, by that code (A, T, G, C) into inv[0 .. 4) and
// their total into inv[4]. False, with inv untouched, when there is no
// sequence, the variable list is not part of the complete one, or one of
// those sites holds no base.
bool invariant_bases(const CharMatrix& seqs, int nseq, const SiteLists& sites, int* inv) {
  if (nseq <= 0 || sites.n < 0 || sites.v < 0 || sites.v > sites.n) return false;
  std::int64_t count[256] = {};
  for (int k = 0; k < sites.n; ++k) ++count[static_cast<unsigned char>(seqs[sites.complete[k]][0])];
  for (int k = 0; k < sites.v; ++k) --count[static_cast<unsigned char>(seqs[sites.variable[k]][0])];
  std::int64_t total = 0;
  for (int c = 0; c < 256; ++c) {
    if (count[c] < 0 || (c >= 4 && count[c] != 0)) return false;
    total += count[c];
  }
  for (int c = 0; c < 4; ++c) inv[c] = static_cast<int>(count[c]);
  inv[4] = static_cast<int>(total);
  return true;
}

}  // namespace

void FastComparer::AlignedDelete::operator()(std::uint64_t* words) const {
  ::operator delete[](words, kAlignment);
}

FastComparer::FastComparer(int nseq, int max_sites, int comparison, BitCounting counting)
    : kernels_(kernels_for(counting)),
      packing_(packing_for(kernels_->counting)),
      nseq_(std::max(nseq, 0)),
      max_words_((std::max(max_sites, 0) + kWordBits - 1) / kWordBits),
      max_planes_(comparison_info(comparison).planes),
      capacity_(padded(max_words_) * static_cast<std::size_t>(max_planes_ + 1) *
                static_cast<std::size_t>(nseq_)),
      planes_(static_cast<Word*>(::operator new[](capacity_ * sizeof(Word), kAlignment))),
      base_counts_(std::make_unique<int[]>(static_cast<std::size_t>(nseq_) * 3)),
      width_((nseq_ + 63) / 64 * 64),
      row_(std::make_unique<unsigned char[]>(width_)),
      acc_bytes_(
          std::make_unique<unsigned char[]>(width_ * static_cast<std::size_t>(max_planes_ + 1))),
      acc_words_(std::make_unique<Word[]>(width_ * static_cast<std::size_t>(max_planes_ + 1))) {
  std::fill_n(planes_.get(), capacity_, Word{0});
}

const char* FastComparer::kernel_name() const { return gadrin::kernel_name(kernels_->counting); }

std::size_t FastComparer::buffer_bytes() const {
  const std::size_t n = static_cast<std::size_t>(nseq_);
  const std::size_t planes = static_cast<std::size_t>(max_planes_ + 1);
  return capacity_ * sizeof(Word) + n * 3 * sizeof(int) + width_ +
         width_ * planes * (1 + sizeof(Word));
}

void FastComparer::prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) {
  seqs_ = &seqs;
  sites_ = sites;
  comparison_ = comparison;
  const ComparisonInfo& info = comparison_info(comparison);
  nplanes_ = info.planes;
  const bool variable = info.variable_sites;
  const int* list = variable ? sites.variable : sites.complete;
  length_ = std::max(variable ? sites.v : sites.n, 0);
  // Comparisons 2 and 3 pack the variable sites only when the others hold
  // one base each: those differ in no pair, so they add to every pair's
  // identical sites, its diagonal and its base counts alike.
  std::fill_n(invariant_, 5, 0);
  if ((comparison == 2 || comparison == 3) && invariant_bases(seqs, nseq_, sites, invariant_)) {
    list = sites.variable;
    length_ = std::max(sites.v, 0);
  }
  words_ = (length_ + kWordBits - 1) / kWordBits;
  plane_words_ = padded(words_);
  stride_ = static_cast<std::size_t>(nplanes_ + 1) * plane_words_;
  masked_ = false;
  packed_ = comparison >= 1 && comparison <= kComparisonCount && nplanes_ <= max_planes_ &&
            words_ <= max_words_;
  if (!packed_) return;

  const Scratch sc{nseq_, static_cast<std::ptrdiff_t>(width_), row_.get(), acc_bytes_.get(),
                   acc_words_.get()};
  const Packed out{planes_.get(), stride_, plane_words_};
  const auto limit = static_cast<unsigned char>(info.code_limit);
  masked_ = packing_->pack(nplanes_, seqs.rows(), list, length_, limit, sc, out);
  // Masked pairs count their bases over their own shared sites.
  if (!masked_ && (comparison == 2 || comparison == 3)) {
    for (int q = 0; q < nseq_; ++q) {
      std::int64_t tgc[3];
      kernels_->bases(planes_of(q), plane_words_, words_, tgc);
      for (int b = 0; b < 3; ++b)
        base_counts_[q * 3 + b] = static_cast<int>(tgc[b]) + invariant_[b + 1];
    }
  }
}

void FastComparer::compare(int i, int j, PairCounts& counts) const {
  if (!packed_) {
    compare_pair(*seqs_, comparison_, sites_, i, j, counts);
    return;
  }
  const Rows rows{planes_.get(), stride_,          plane_words_, words_,
                  length_,       base_counts_.get(), i, invariant_};
  const RowKernel pair = kernels_->pair[comparison_][masked_];
  kRowCounters[comparison_][masked_](rows, pair, pair, 1, j, 1, &counts);
}

void FastComparer::compare_row_keys(int i, int first_j, int count, int comparison, int* x,
                                    int* y) const {
  if (!packed_ || masked_ || comparison != comparison_ || !keyed_by_two_counts(comparison)) {
    PairComparer::compare_row_keys(i, first_j, count, comparison, x, y);
    return;
  }
  const Rows rows{planes_.get(), stride_,          plane_words_, words_,
                  length_,       base_counts_.get(), i, invariant_};
  key_row(comparison, rows, kernels_->block[comparison][0], kernels_->pair[comparison][0],
          kernels_->block_size[comparison][0], first_j, count, x, y);
}

void FastComparer::compare_row(int i, int first_j, int count, PairCounts* out) const {
  if (!packed_) {
    PairComparer::compare_row(i, first_j, count, out);
    return;
  }
  const Rows rows{planes_.get(), stride_,          plane_words_, words_,
                  length_,       base_counts_.get(), i, invariant_};
  kRowCounters[comparison_][masked_](rows, kernels_->block[comparison_][masked_],
                                     kernels_->pair[comparison_][masked_],
                                     kernels_->block_size[comparison_][masked_], first_j, count,
                                     out);
}

}  // namespace gadrin
