// Pair counts from bit-packed site columns.
//
// prepare() packs the codes of the listed sites (repeats included) as bit
// planes, one set of planes per sequence, 64 list positions per word; a pair
// is then counted with a handful of XOR/AND/popcount operations per word
// instead of a table lookup per site. The counts are integers, so counting in
// this order gives exactly the counts of the site-by-site walk, whatever the
// kernel.
//
// Planes per comparison:
//   1, 2, 3, 6  two planes: bit 0 of the code (pyrimidine: T, C) and bit 1
//               (G, C). Bit 0 differs on a transversion; bit 0 equal and bit
//               1 differing is a transition; any bit differing, a difference.
//   4           five planes: the bits of the residue code 0..19.
//   5           three planes: the bits of the code 0..4.
//
// When every listed code is in the comparison's range (complete deletion),
// every listed site counts for every pair: identical sites and `valid`
// follow from the list length, and the base counts of comparisons 2 and 3
// from counts of each sequence taken once per prepare(). When some listed
// code is out of range (pairwise deletion: a gap, a missing-data code or a
// byte never coded, negative chars included), prepare() also packs a
// validity plane per sequence (bit set: code in range); a pair then counts
// only the sites valid in both sequences, every count being taken under the
// AND of the two validity planes, base counts included.
//
// Comparisons 2 and 3 count over the complete-site list but pack only its
// variable sites when the others hold one base each (as the site lists
// promise): those are identical in every pair, and their bases are added to
// each pair's counts (fewer words per pair on alignments with many invariant
// sites).
//
// All buffers are sized by the constructor; prepare() allocates nothing.
// After prepare(), compare() and compare_row() only read, so several threads
// may count pairs at once. A list longer than the constructor's max_sites, or
// a comparison needing more planes than the one the buffers were sized for,
// is counted by the site-by-site walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "distance/comparison.h"
#include "storage/storage.h"

namespace gadrin {

// The kernels that count bits. All give the same counts; they differ in the
// instructions they use, so a kernel runs only on a CPU that has them.
enum class BitCounting {
  fastest,   // the first of avx512, avx2, popcnt, portable that the CPU runs
  portable,  // plain C++, one word at a time: any CPU
  popcnt,    // one word at a time with the popcnt instruction
  avx2,      // four words per vector, bytes counted by table lookup (AVX2)
  avx512,    // eight words per vector, vpopcntq (AVX-512F and AVX-512 VPOPCNTDQ)
};

// The name of a kernel as options and reports spell it: "fastest",
// "portable", "popcnt", "avx2" or "avx512".
[[nodiscard]] const char* kernel_name(BitCounting counting);
// The kernel of that name (fastest included); nullopt for any other text.
[[nodiscard]] std::optional<BitCounting> kernel_from_name(std::string_view name);
// Whether this CPU and its operating system run the kernel; always true for
// fastest and portable.
[[nodiscard]] bool kernel_supported(BitCounting counting);
// The kernels this CPU runs, portable first and the one fastest picks last
// (fastest itself is not listed).
[[nodiscard]] std::vector<BitCounting> supported_kernels();

struct KernelSet;  // distance/kernels.h
struct Packing;    // distance/packing.h

class FastComparer final : public PairComparer {
 public:
  // Buffers for nseq sequences and lists of up to max_sites entries, with the
  // planes of `comparison` (1..6) and a validity plane; comparisons needing
  // no more planes may be prepared too. `counting` names the kernel; a kernel
  // the CPU does not run (kernel_supported() false) ends the process through
  // fatal() with a message on stderr naming it and the kernels available.
  FastComparer(int nseq, int max_sites, int comparison,
               BitCounting counting = BitCounting::fastest);

  void prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) override;
  void compare(int i, int j, PairCounts& counts) const override;
  // Sequence i against first_j .. first_j + count - 1 into out[0 .. count),
  // exactly the counts of compare(); the packed kernels load sequence i's
  // words once for a block of j (sizes in kernels_*.cpp).
  void compare_row(int i, int first_j, int count, PairCounts* out) const override;
  // Straight from the kernels' counts when the list is packed without
  // validity planes.
  void compare_row_keys(int i, int first_j, int count, int comparison, int* x,
                        int* y) const override;

  // Whether the latest prepare() packed its list (false: pairs are walked).
  [[nodiscard]] bool packed() const { return packed_; }
  // Whether the latest prepare() met a listed code out of range and packed
  // the validity planes (pairs are counted on their shared valid sites).
  [[nodiscard]] bool masked() const { return packed_ && masked_; }
  // The kernel in use, never "fastest": "portable", "popcnt", "avx2", "avx512".
  [[nodiscard]] const char* kernel_name() const;
  // Bytes held for the packed planes, per-sequence counts and packing scratch.
  [[nodiscard]] std::size_t buffer_bytes() const;

 private:
  struct AlignedDelete {
    void operator()(std::uint64_t* words) const;
  };

  const std::uint64_t* planes_of(int q) const {
    return planes_.get() + static_cast<std::size_t>(q) * stride_;
  }

  const KernelSet* kernels_;
  const Packing* packing_;  // the packing compiled for the kernels' vector width
  int nseq_;
  int max_words_;
  int max_planes_;
  std::size_t capacity_;  // words of planes_

  // Per sequence q, at planes_of(q): plane k (data planes 0 .. nplanes_ - 1,
  // then the validity plane) at [k * plane_words_], word w of the plane at
  // [w]. Planes are padded with zero words to a multiple of 8 words and start
  // on 64-byte boundaries, so that vector kernels have no tail.
  std::unique_ptr<std::uint64_t[], AlignedDelete> planes_;
  // Per sequence q: number of T, G, C in its packed list ([q * 3 + b - 1]),
  // taken when no listed code is out of range.
  std::unique_ptr<int[]> base_counts_;
  // Packing scratch: one site row, then a byte and a word per sequence and
  // plane (validity included), over width_ (nseq rounded up to 64) sequences.
  std::size_t width_;
  std::unique_ptr<unsigned char[]> row_;
  std::unique_ptr<unsigned char[]> acc_bytes_;
  std::unique_ptr<std::uint64_t[]> acc_words_;

  // Comparisons 2 and 3: the sites of the complete list left out of the
  // packed one when only its variable sites are packed (see Rows in
  // pair_counts.h): A, T, G, C, total; zeros otherwise.
  int invariant_[5] = {};
  int comparison_ = 1;
  int nplanes_ = 2;
  int length_ = 0;               // entries in the packed list
  int words_ = 0;                // words per plane holding the list
  std::size_t plane_words_ = 0;  // words_ rounded up to 8
  std::size_t stride_ = 0;       // words per sequence: (nplanes_ + 1) * plane_words_
  bool packed_ = false;
  bool masked_ = false;  // the validity planes are packed and used
  // Kept for the site-by-site walk when the list could not be packed.
  const CharMatrix* seqs_ = nullptr;
  SiteLists sites_{};
};

}  // namespace gadrin
