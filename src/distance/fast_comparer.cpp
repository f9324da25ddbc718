#include "distance/fast_comparer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace gadrin {
namespace {

using Word = std::uint64_t;
constexpr int kWordBits = 64;

// Transitions and transversions of a pair (comparisons 1 and 3); the
// pyrimidine transitions (T<->C) for comparison 3 only.
struct TsTv {
  int transitions = 0;
  int transversions = 0;
  int pyrimidine_transitions = 0;
};

// Counts of a pair over the sites valid in both sequences; each masked
// kernel fills `valid` and the fields of its comparison.
struct Shared {
  int valid = 0;
  TsTv t;               // comparisons 1 and 3
  int first[3] = {};    // T, G, C of the first sequence (comparisons 2 and 3)
  int second[3] = {};   // T, G, C of the second sequence
  int differences = 0;  // comparisons 4, 5 and 6
};

// The counting loops are written once, inlined into two sets of kernels:
// one built for the popcnt instruction, one counting bits portably.
#define GADRIN_KERNEL_BODY [[gnu::always_inline]] inline

GADRIN_KERNEL_BODY int bits(Word w) { return std::popcount(w); }

// Two-plane words: bit 0 differing is a transversion; bit 0 equal and bit 1
// differing a transition, T<->C when the first base is a pyrimidine.
GADRIN_KERNEL_BODY TsTv tstv_body(const Word* a, const Word* b, int words) {
  TsTv t;
  for (int w = 0; w < 2 * words; w += 2) {
    const Word x0 = a[w] ^ b[w];
    const Word ts = ~x0 & (a[w + 1] ^ b[w + 1]);
    t.transversions += bits(x0);
    t.transitions += bits(ts);
  }
  return t;
}

GADRIN_KERNEL_BODY TsTv tn_body(const Word* a, const Word* b, int words) {
  TsTv t;
  for (int w = 0; w < 2 * words; w += 2) {
    const Word x0 = a[w] ^ b[w];
    const Word ts = ~x0 & (a[w + 1] ^ b[w + 1]);
    t.transversions += bits(x0);
    t.transitions += bits(ts);
    t.pyrimidine_transitions += bits(ts & a[w]);
  }
  return t;
}

// Base pairs with T, G or C on both sides; m[x][y] for codes x+1, y+1. Only
// these three one-hot planes are zero in the padding past the list's end.
GADRIN_KERNEL_BODY void tgc_pairs_body(const Word* a, const Word* b, int words, int m[3][3]) {
  for (int w = 0; w < 2 * words; w += 2) {
    const Word ai[3] = {a[w] & ~a[w + 1], ~a[w] & a[w + 1], a[w] & a[w + 1]};
    const Word bj[3] = {b[w] & ~b[w + 1], ~b[w] & b[w + 1], b[w] & b[w + 1]};
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) m[x][y] += bits(ai[x] & bj[y]);
    }
  }
}

template <int Planes>
GADRIN_KERNEL_BODY int differences_body(const Word* a, const Word* b, int words) {
  int d = 0;
  for (int w = 0; w < Planes * words; w += Planes) {
    Word x = 0;
    for (int k = 0; k < Planes; ++k) x |= a[w + k] ^ b[w + k];
    d += bits(x);
  }
  return d;
}

// Number of T, G and C in one sequence's two-plane words.
GADRIN_KERNEL_BODY void tgc_body(const Word* a, int words, int* tgc) {
  int t = 0, g = 0, c = 0;
  for (int w = 0; w < 2 * words; w += 2) {
    t += bits(a[w] & ~a[w + 1]);
    g += bits(~a[w] & a[w + 1]);
    c += bits(a[w] & a[w + 1]);
  }
  tgc[0] = t;
  tgc[1] = g;
  tgc[2] = c;
}

// The masked kernels take each sequence's validity words (va, vb) beside its
// planes and count only under m = va & vb, which is also zero past the
// list's end; data bits outside m are never read into a count.

GADRIN_KERNEL_BODY Shared masked_tstv_body(const Word* a, const Word* va, const Word* b,
                                           const Word* vb, int words) {
  Shared s;
  for (int w = 0; w < words; ++w) {
    const Word m = va[w] & vb[w];
    const Word x0 = a[2 * w] ^ b[2 * w];
    const Word x1 = a[2 * w + 1] ^ b[2 * w + 1];
    s.valid += bits(m);
    s.t.transversions += bits(x0 & m);
    s.t.transitions += bits(~x0 & x1 & m);
  }
  return s;
}

// T, G and C of both sequences are counted per pair here: the sites they
// are taken over depend on the pair.
GADRIN_KERNEL_BODY Shared masked_tn_body(const Word* a, const Word* va, const Word* b,
                                         const Word* vb, int words) {
  Shared s;
  for (int w = 0; w < words; ++w) {
    const Word m = va[w] & vb[w];
    const Word a0 = a[2 * w], a1 = a[2 * w + 1];
    const Word b0 = b[2 * w], b1 = b[2 * w + 1];
    const Word x0 = a0 ^ b0;
    const Word ts = ~x0 & (a1 ^ b1) & m;
    s.valid += bits(m);
    s.t.transversions += bits(x0 & m);
    s.t.transitions += bits(ts);
    s.t.pyrimidine_transitions += bits(ts & a0);
    s.first[0] += bits(a0 & ~a1 & m);
    s.first[1] += bits(~a0 & a1 & m);
    s.first[2] += bits(a0 & a1 & m);
    s.second[0] += bits(b0 & ~b1 & m);
    s.second[1] += bits(~b0 & b1 & m);
    s.second[2] += bits(b0 & b1 & m);
  }
  return s;
}

GADRIN_KERNEL_BODY Shared masked_tgc_pairs_body(const Word* a, const Word* va, const Word* b,
                                                const Word* vb, int words, int m[3][3]) {
  Shared s;
  for (int w = 0; w < words; ++w) {
    const Word v = va[w] & vb[w];
    const Word a0 = a[2 * w], a1 = a[2 * w + 1];
    const Word b0 = b[2 * w], b1 = b[2 * w + 1];
    const Word ai[3] = {a0 & ~a1 & v, ~a0 & a1 & v, a0 & a1 & v};
    const Word bj[3] = {b0 & ~b1 & v, ~b0 & b1 & v, b0 & b1 & v};
    s.valid += bits(v);
    for (int x = 0; x < 3; ++x) {
      s.first[x] += bits(ai[x]);
      s.second[x] += bits(bj[x]);
      for (int y = 0; y < 3; ++y) m[x][y] += bits(ai[x] & bj[y]);
    }
  }
  return s;
}

template <int Planes>
GADRIN_KERNEL_BODY Shared masked_differences_body(const Word* a, const Word* va, const Word* b,
                                                  const Word* vb, int words) {
  Shared s;
  for (int w = 0; w < words; ++w) {
    const Word m = va[w] & vb[w];
    Word x = 0;
    for (int k = 0; k < Planes; ++k) x |= a[Planes * w + k] ^ b[Planes * w + k];
    s.valid += bits(m);
    s.differences += bits(x & m);
  }
  return s;
}

#undef GADRIN_KERNEL_BODY

// One set of kernels, every function built with the attribute TARGET.
#define GADRIN_KERNELS(TARGET)                                                                  \
  TARGET static TsTv tstv(const Word* a, const Word* b, int words) {                            \
    return tstv_body(a, b, words);                                                              \
  }                                                                                             \
  TARGET static TsTv tn(const Word* a, const Word* b, int words) { return tn_body(a, b, words); } \
  TARGET static void tgc_pairs(const Word* a, const Word* b, int words, int m[3][3]) {          \
    tgc_pairs_body(a, b, words, m);                                                             \
  }                                                                                             \
  TARGET static int differences2(const Word* a, const Word* b, int words) {                     \
    return differences_body<2>(a, b, words);                                                    \
  }                                                                                             \
  TARGET static int differences3(const Word* a, const Word* b, int words) {                     \
    return differences_body<3>(a, b, words);                                                    \
  }                                                                                             \
  TARGET static int differences5(const Word* a, const Word* b, int words) {                     \
    return differences_body<5>(a, b, words);                                                    \
  }                                                                                             \
  TARGET static void tgc(const Word* a, int words, int* counts) { tgc_body(a, words, counts); } \
  TARGET static Shared masked_tstv(const Word* a, const Word* va, const Word* b,                \
                                   const Word* vb, int words) {                                 \
    return masked_tstv_body(a, va, b, vb, words);                                               \
  }                                                                                             \
  TARGET static Shared masked_tn(const Word* a, const Word* va, const Word* b, const Word* vb,  \
                                 int words) {                                                   \
    return masked_tn_body(a, va, b, vb, words);                                                 \
  }                                                                                             \
  TARGET static Shared masked_tgc_pairs(const Word* a, const Word* va, const Word* b,           \
                                        const Word* vb, int words, int m[3][3]) {               \
    return masked_tgc_pairs_body(a, va, b, vb, words, m);                                       \
  }                                                                                             \
  TARGET static Shared masked_differences2(const Word* a, const Word* va, const Word* b,        \
                                           const Word* vb, int words) {                         \
    return masked_differences_body<2>(a, va, b, vb, words);                                     \
  }                                                                                             \
  TARGET static Shared masked_differences3(const Word* a, const Word* va, const Word* b,        \
                                           const Word* vb, int words) {                         \
    return masked_differences_body<3>(a, va, b, vb, words);                                     \
  }                                                                                             \
  TARGET static Shared masked_differences5(const Word* a, const Word* va, const Word* b,        \
                                           const Word* vb, int words) {                         \
    return masked_differences_body<5>(a, va, b, vb, words);                                     \
  }

struct Portable {
  GADRIN_KERNELS()
};
struct Hardware {
  GADRIN_KERNELS([[gnu::target("popcnt")]])
};

#undef GADRIN_KERNELS

}  // namespace

struct FastComparer::Kernels {
  using Pair = int (*)(const Word*, const Word*, int);
  using Masked = Shared (*)(const Word*, const Word*, const Word*, const Word*, int);
  TsTv (*tstv)(const Word*, const Word*, int);
  TsTv (*tn)(const Word*, const Word*, int);
  void (*tgc_pairs)(const Word*, const Word*, int, int[3][3]);
  Pair differences2;
  Pair differences3;
  Pair differences5;
  void (*tgc)(const Word*, int, int*);
  Masked masked_tstv;
  Masked masked_tn;
  Shared (*masked_tgc_pairs)(const Word*, const Word*, const Word*, const Word*, int, int[3][3]);
  Masked masked_differences2;
  Masked masked_differences3;
  Masked masked_differences5;
};

namespace {

template <class K>
constexpr FastComparer::Kernels kKernels{
    .tstv = K::tstv,
    .tn = K::tn,
    .tgc_pairs = K::tgc_pairs,
    .differences2 = K::differences2,
    .differences3 = K::differences3,
    .differences5 = K::differences5,
    .tgc = K::tgc,
    .masked_tstv = K::masked_tstv,
    .masked_tn = K::masked_tn,
    .masked_tgc_pairs = K::masked_tgc_pairs,
    .masked_differences2 = K::masked_differences2,
    .masked_differences3 = K::masked_differences3,
    .masked_differences5 = K::masked_differences5,
};

const FastComparer::Kernels* kernels_for(BitCounting counting) {
  if (counting == BitCounting::portable) return &kKernels<Portable>;
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? &kKernels<Hardware> : &kKernels<Portable>;
}

// Scratch space of the packing, `width` (nseq rounded up to a multiple of 16)
// elements per plane, so that the loops over sequences have no odd tail.
struct Scratch {
  std::ptrdiff_t nseq;
  std::ptrdiff_t width;
  unsigned char* row;    // one site's codes; entries past nseq stay 0
  unsigned char* bytes;  // eight sites' bits per sequence and plane
  Word* words;           // 64 sites' bits per sequence and plane
};

// Where the packed words go: sequence q's data planes at planes + q * stride,
// its validity plane at validity + q * validity_stride.
struct Packed {
  Word* planes;
  std::size_t stride;
  Word* validity;
  std::size_t validity_stride;
};

// Packs list entries [first, first + count) (count <= 64) into word `w` of
// every sequence's planes, and with Masked into word `w` of its validity
// plane (bit set: code below `limit`). Bits are gathered eight sites at a
// time in one byte per sequence and plane, the latest site in the lowest bit
// (the order of bits in a word is free as long as every sequence shares it,
// and unused bits stay 0), then moved into place in one word per sequence
// and plane; both are plane-major, so the loop over sequences reads one site
// row and writes contiguous elements. Without Masked, returns the largest
// code met, taken as an unsigned byte (a negative code reads as 128 or more).
template <int Planes, bool Masked>
unsigned char pack_word(const CharMatrix& seqs, const int* list, int first, int count,
                        unsigned char limit, const Scratch& sc, const Packed& out, int w) {
  constexpr int kAccumulated = Masked ? Planes + 1 : Planes;  // validity last
  const std::ptrdiff_t width = sc.width;
  std::fill(sc.words, sc.words + kAccumulated * width, Word{0});
  unsigned char largest = 0;
  for (int octet = 0; octet * 8 < count; ++octet) {
    std::fill(sc.bytes, sc.bytes + kAccumulated * width, static_cast<unsigned char>(0));
    const int end = std::min(count, octet * 8 + 8);
    for (int t = octet * 8; t < end; ++t) {
      std::copy_n(seqs[list[first + t]], sc.nseq, sc.row);
      // The row and the byte planes are distinct buffers. (clang has no
      // plain no-alias hint: its vectorize(assume_safety) warns wherever the
      // loop is not vectorised, as in sanitizer and -O0 builds.)
#ifndef __clang__
#pragma GCC ivdep
#endif
      for (std::ptrdiff_t q = 0; q < width; ++q) {
        const unsigned char c = sc.row[q];
        if constexpr (Masked) {
          unsigned char& v = sc.bytes[Planes * width + q];
          v = static_cast<unsigned char>((v << 1) | (c < limit ? 1u : 0u));
        } else {
          largest = std::max(largest, c);
        }
        for (int k = 0; k < Planes; ++k) {
          unsigned char& b = sc.bytes[k * width + q];
          b = static_cast<unsigned char>((b << 1) | ((c >> k) & 1u));
        }
      }
    }
    for (std::ptrdiff_t q = 0; q < kAccumulated * width; ++q) {
      sc.words[q] |= Word{sc.bytes[q]} << (8 * octet);
    }
  }
  for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
    const auto row = static_cast<std::size_t>(q);
    Word* data = out.planes + row * out.stride + static_cast<std::size_t>(w) * Planes;
    for (int k = 0; k < Planes; ++k) data[k] = sc.words[k * width + q];
    if constexpr (Masked) {
      out.validity[row * out.validity_stride + static_cast<std::size_t>(w)] =
          sc.words[Planes * width + q];
    }
  }
  return largest;
}

// Packs the list's data planes and returns whether a code at or above
// `limit` was met; from the word holding the first such code on, the
// validity planes are packed too. The words before it are full and hold
// only codes in range, so their validity words are all ones.
template <int Planes>
bool pack_list(const CharMatrix& seqs, const int* list, int length, unsigned char limit,
               const Scratch& sc, const Packed& out) {
  bool masked = false;
  for (int first = 0, w = 0; first < length; first += kWordBits, ++w) {
    const int count = std::min(kWordBits, length - first);
    if (!masked) {
      if (pack_word<Planes, false>(seqs, list, first, count, limit, sc, out, w) < limit) continue;
      masked = true;
      for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
        std::fill_n(out.validity + static_cast<std::size_t>(q) * out.validity_stride, w, ~Word{0});
      }
    }
    pack_word<Planes, true>(seqs, list, first, count, limit, sc, out, w);
  }
  return masked;
}

// Comparison 2 from the T/G/C block of the base-pair table, the T, G, C
// counts of each sequence and the number n of sites, all over the same
// sites: the A row and column follow from the base counts, A/A from n.
void fill_pair_table(const int tgc[3][3], const int* ci, const int* cj, int n,
                     PairCounts& counts) {
  int rest = n;
  for (int x = 1; x < 4; ++x) {
    counts.M[x][0] = ci[x - 1];
    counts.M[0][x] = cj[x - 1];
    for (int y = 1; y < 4; ++y) {
      counts.M[x][y] = tgc[x - 1][y - 1];
      counts.M[x][0] -= tgc[x - 1][y - 1];
      counts.M[0][x] -= tgc[y - 1][x - 1];
    }
  }
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      if (x != 0 || y != 0) rest -= counts.M[x][y];
    }
  }
  counts.M[0][0] = rest;
  const auto& m = counts.M;
  counts.valid = n;
  counts.S = m[0][0] + m[1][1] + m[2][2] + m[3][3];
  counts.P = m[0][2] + m[2][0] + m[1][3] + m[3][1];
  counts.Q = n - counts.S - counts.P;
}

// Comparison 3 from the transitions and transversions, the T, G, C counts
// of each sequence and the number n of sites, all over the same sites.
void fill_tamura_nei(const TsTv& t, const int* ci, const int* cj, int n, PairCounts& counts) {
  counts.valid = n;
  counts.P2 = t.pyrimidine_transitions;
  counts.P1 = t.transitions - t.pyrimidine_transitions;
  counts.Q = t.transversions;
  counts.S = n - t.transitions - t.transversions;
  counts.base[0] = 2 * n;
  for (int x = 1; x < 4; ++x) {
    counts.base[x] = ci[x - 1] + cj[x - 1];
    counts.base[0] -= counts.base[x];
  }
}

}  // namespace

FastComparer::FastComparer(int nseq, int max_sites, int comparison, BitCounting counting)
    : kernels_(kernels_for(counting)),
      nseq_(std::max(nseq, 0)),
      max_words_((std::max(max_sites, 0) + kWordBits - 1) / kWordBits),
      max_planes_(comparison_info(comparison).planes),
      stride_(static_cast<std::size_t>(max_words_) * static_cast<std::size_t>(max_planes_)),
      planes_(std::make_unique<Word[]>(stride_ * static_cast<std::size_t>(nseq_))),
      validity_(std::make_unique<Word[]>(static_cast<std::size_t>(max_words_) *
                                         static_cast<std::size_t>(nseq_))),
      base_counts_(std::make_unique<int[]>(static_cast<std::size_t>(nseq_) * 3)),
      width_((nseq_ + 15) / 16 * 16),
      row_(std::make_unique<unsigned char[]>(width_)),
      acc_bytes_(
          std::make_unique<unsigned char[]>(width_ * static_cast<std::size_t>(max_planes_ + 1))),
      acc_words_(std::make_unique<Word[]>(width_ * static_cast<std::size_t>(max_planes_ + 1))) {}

std::size_t FastComparer::buffer_bytes() const {
  const std::size_t n = static_cast<std::size_t>(nseq_);
  const std::size_t planes = static_cast<std::size_t>(max_planes_ + 1);
  const std::size_t words = stride_ + static_cast<std::size_t>(max_words_);  // validity included
  return words * n * sizeof(Word) + n * 3 * sizeof(int) + width_ +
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
  words_ = (length_ + kWordBits - 1) / kWordBits;
  masked_ = false;
  packed_ = comparison >= 1 && comparison <= kComparisonCount && nplanes_ <= max_planes_ &&
            words_ <= max_words_;
  if (!packed_) return;

  const Scratch sc{nseq_, static_cast<std::ptrdiff_t>(width_), row_.get(), acc_bytes_.get(),
                   acc_words_.get()};
  const Packed out{planes_.get(), stride_, validity_.get(), static_cast<std::size_t>(max_words_)};
  const auto limit = static_cast<unsigned char>(info.code_limit);
  switch (nplanes_) {
    case 2: masked_ = pack_list<2>(seqs, list, length_, limit, sc, out); break;
    case 3: masked_ = pack_list<3>(seqs, list, length_, limit, sc, out); break;
    default: masked_ = pack_list<5>(seqs, list, length_, limit, sc, out); break;
  }
  // Masked pairs count their bases over their own shared sites.
  if (!masked_ && (comparison == 2 || comparison == 3)) {
    for (int q = 0; q < nseq_; ++q) kernels_->tgc(planes_of(q), words_, &base_counts_[q * 3]);
  }
}

void FastComparer::compare(int i, int j, PairCounts& counts) const {
  counts = PairCounts{};
  if (!packed_) {
    compare_pair(*seqs_, comparison_, sites_, i, j, counts);
    return;
  }
  const Word* a = planes_of(i);
  const Word* b = planes_of(j);
  const Kernels& k = *kernels_;
  if (masked_) {
    const Word* va = validity_of(i);
    const Word* vb = validity_of(j);
    switch (comparison_) {
      case 1: {
        const Shared s = k.masked_tstv(a, va, b, vb, words_);
        counts.valid = s.valid;
        counts.P = s.t.transitions;
        counts.Q = s.t.transversions;
        break;
      }
      case 2: {
        int tgc[3][3] = {};
        const Shared s = k.masked_tgc_pairs(a, va, b, vb, words_, tgc);
        fill_pair_table(tgc, s.first, s.second, s.valid, counts);
        break;
      }
      case 3: {
        const Shared s = k.masked_tn(a, va, b, vb, words_);
        fill_tamura_nei(s.t, s.first, s.second, s.valid, counts);
        break;
      }
      default: {
        const Kernels::Masked differences = nplanes_ == 2   ? k.masked_differences2
                                            : nplanes_ == 3 ? k.masked_differences3
                                                            : k.masked_differences5;
        const Shared s = differences(a, va, b, vb, words_);
        counts.valid = s.valid;
        counts.D = s.differences;
        counts.S = s.valid - s.differences;
        break;
      }
    }
    return;
  }

  const int n = length_;
  switch (comparison_) {
    case 1: {
      const TsTv t = k.tstv(a, b, words_);
      counts.valid = n;
      counts.P = t.transitions;
      counts.Q = t.transversions;
      break;
    }
    case 2: {
      int tgc[3][3] = {};
      k.tgc_pairs(a, b, words_, tgc);
      fill_pair_table(tgc, &base_counts_[i * 3], &base_counts_[j * 3], n, counts);
      break;
    }
    case 3:
      fill_tamura_nei(k.tn(a, b, words_), &base_counts_[i * 3], &base_counts_[j * 3], n, counts);
      break;
    default: {
      const Kernels::Pair differences = nplanes_ == 2   ? k.differences2
                                        : nplanes_ == 3 ? k.differences3
                                                        : k.differences5;
      counts.valid = n;
      counts.D = differences(a, b, words_);
      counts.S = n - counts.D;
      break;
    }
  }
}

}  // namespace gadrin
