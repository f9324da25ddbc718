#include "distance/memo.h"

#include <algorithm>
#include <bit>

#include "distance/formulas.h"
#include "distance/methods.h"

namespace gadrin {
namespace {

constexpr std::size_t kSlots = std::size_t{1} << 17;
// Beside a direct table the hashed one holds only the keys the direct one
// cannot: a small table, cheap to make and to copy for each thread.
constexpr std::size_t kSlotsBesideDirect = std::size_t{1} << 10;
constexpr std::int8_t kEmpty = 1;
constexpr std::size_t kDirectLimit = std::size_t{1} << 22;
constexpr std::uint64_t kTrialLookups = 20000;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

std::uint64_t pack32(int x, int y) {
  return static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32;
}

// Four counts of 16 bits each, or false when one does not fit.
bool pack16(const int (&v)[4], std::uint64_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (v[k] < 0 || v[k] > 0xffff) return false;
    out |= static_cast<std::uint64_t>(v[k]) << (16 * k);
  }
  return true;
}

}  // namespace

DistanceMemo::DistanceMemo(int method, double gamma, int fixed_n)
    : method_(method),
      comparison_(comparison_for(method)),
      gamma_(gamma),
      enabled_(comparison_ != 0 && comparison_ != 2 && method != 3),
      mask_(kSlots - 1) {
  // Counts of a pair never exceed n: a direct table over all of them needs
  // no hashed one.
  const bool two_counts = keyed_by_two_counts(comparison_);
  if (enabled_ && two_counts && fixed_n >= 0) {
    const std::size_t w = static_cast<std::size_t>(fixed_n) + 1;
    const std::size_t wy = comparison_ == 1 ? w : 2;
    if (w * wy <= kDirectLimit) make_direct(fixed_n, w, wy);
    // Otherwise learn() sizes it from the observed run, which meanwhile
    // evaluates every pair: a hashed table for it alone would cost more.
    awaiting_direct_ = direct_n_ < 0;
  }
  // Tables of the one-count terms of Tajima-Nei, Tamura and Tamura-Nei for
  // the run's n.
  if ((comparison_ == 2 || comparison_ == 3) && fixed_n > 0 &&
      4 * (static_cast<std::size_t>(fixed_n) + 1) <= kDirectLimit) {
    terms_n_ = fixed_n;
    if (method == 3) {
      tamura_ = tamura_terms(fixed_n);
    } else {
      quotients_ = quotient_tables(fixed_n);
    }
  }
  if (enabled_ && direct_n_ < 0 && !awaiting_direct_) make_slots(kSlots);
}

static_assert(kMemoInapplicable == kInapplicable && kMemoNoSite == kNoComparableSite);

std::uint64_t DistanceMemo::encode(int status, double d) {
  if (status == kApplicable) return std::bit_cast<std::uint64_t>(d);
  return status == kNoComparableSite ? kDirectNoSite : kDirectInapplicable;
}

void DistanceMemo::make_slots(std::size_t count) {
  slots_ = std::make_unique<Slot[]>(count);
  for (std::size_t k = 0; k < count; ++k) slots_[k].status = kEmpty;
  mask_ = count - 1;
  used_ = 0;
}

void DistanceMemo::make_direct(int n, std::size_t width_x, std::size_t width_y) {
  width_x_ = static_cast<int>(width_x);
  width_y_ = static_cast<int>(width_y);
  direct_n_ = n;
  direct_.assign(width_x * width_y, kDirectEmpty);
}

DistanceMemo::DistanceMemo(const DistanceMemo& other)
    : method_(other.method_),
      comparison_(other.comparison_),
      gamma_(other.gamma_),
      enabled_(other.enabled_),
      slots_(other.slots_ ? std::make_unique<Slot[]>(other.mask_ + 1) : nullptr),
      mask_(other.mask_),
      used_(other.used_),
      direct_n_(other.direct_n_),
      width_x_(other.width_x_),
      width_y_(other.width_y_),
      direct_(other.direct_),
      seen_n_(other.seen_n_),
      max_x_(other.max_x_),
      max_y_(other.max_y_),
      trial_done_(other.trial_done_),
      awaiting_direct_(other.awaiting_direct_),
      terms_n_(other.terms_n_),
      tamura_(other.tamura_),
      quotients_(other.quotients_) {
  if (slots_) std::copy(other.slots_.get(), other.slots_.get() + mask_ + 1, slots_.get());
}

bool DistanceMemo::make_key(const PairCounts& c, int n, Key& key) const {
  switch (comparison_) {
    case 1:
      key = {pack32(c.P, c.Q), static_cast<std::uint32_t>(n)};
      return true;
    case 3: {
      const int first[4] = {c.P1, c.P2, c.Q, c.S};
      const int second[4] = {n, c.base[1], c.base[2], c.base[3]};
      return pack16(first, key.a) && pack16(second, key.b);
    }
    default:  // 4, 5, 6: only whether any site was compared matters of S
      key = {pack32(c.D, c.S + c.D == 0 ? 0 : 1), static_cast<std::uint32_t>(n)};
      return true;
  }
}

int DistanceMemo::evaluate(const PairCounts& c, int n, double& d) const {
  // Counts over the run's n sites (comparisons 2 and 3): the outcome rules
  // of distance_from_counts, then the formula with its one-count terms from
  // the tables.
  if (comparison_ == 2 && n == terms_n_ && c.S + c.P + c.Q == n) {
    if (c.P + c.Q == 0) {
      d = 0.0;
      return kApplicable;
    }
    return tajima_nei_tables_distance(d, quotients_, c.M, c.P + c.Q);
  }
  if (comparison_ == 3 && n == terms_n_ && c.S + c.P1 + c.P2 + c.Q == n) {
    if (c.P1 + c.P2 + c.Q == 0) {
      d = 0.0;
      return kApplicable;
    }
    if (method_ == 3) return tamura_terms_distance(d, tamura_, c.P1 + c.P2, c.Q, c.base[2] + c.base[3]);
    return tamura_nei_tables_distance(d, method_, quotients_, c, gamma_);
  }
  return distance_from_counts(d, method_, c, n, gamma_);
}

void DistanceMemo::distance_run(const PairCounts* c, int count, int n, double* d,
                                int* status) const {
  // The run's formulas hold for counts over the whole n: the others (none
  // under complete deletion) are evaluated alone.
  bool whole = true;
  for (int k = 0; k < count; ++k) {
    const int sum = comparison_ == 2 ? c[k].S + c[k].P + c[k].Q
                                     : c[k].S + c[k].P1 + c[k].P2 + c[k].Q;
    whole = whole && sum == n;
  }
  if (!whole) {
    for (int k = 0; k < count; ++k) {
      d[k] = 0.0;
      status[k] = evaluate(c[k], n, d[k]);
    }
    return;
  }
  if (comparison_ == 2) {
    tajima_nei_tables_run(quotients_, c, count, d, status);
  } else {
    tamura_nei_tables_run(method_, quotients_, c, count, gamma_, d, status);
  }
}

int DistanceMemo::hashed(const PairCounts& c, int n, double& d) {
  Key key;
  if (!slots_ || !make_key(c, n, key)) return evaluate(c, n, d);
  for (std::size_t k = mix(key.a ^ mix(key.b)) & mask_;; k = (k + 1) & mask_) {
    Slot& slot = slots_[k];
    if (slot.status == kEmpty) {
      const int status = evaluate(c, n, d);
      // A full table takes no new key; the value is still right.
      if (used_ < (mask_ + 1) / 4 * 3) {
        slot.key = key;
        slot.value = d;
        slot.status = static_cast<std::int8_t>(status);
        ++used_;
      }
      return status;
    }
    if (slot.key == key) {
      ++hits_;
      if (slot.status == kApplicable) d = slot.value;
      return slot.status;
    }
  }
}

int DistanceMemo::distance_slow(const PairCounts& c, int n, double& d) {
  if (!enabled_) return evaluate(c, n, d);
  const bool two_counts = keyed_by_two_counts(comparison_);
  if (awaiting_direct_) {
    merge_ranges(Ranges{n, key_x(comparison_, c), key_y(comparison_, c)});
    return evaluate(c, n, d);
  }
  ++lookups_;
  if (!trial_done_ && lookups_ >= kTrialLookups) {
    trial_done_ = true;
    // Keys with several n (pairwise deletion) spread over the hashed table,
    // whose misses cost more than the formulas unless nearly every lookup
    // hits.
    const bool several_n = seen_n_ == -2;
    if (hits_ * 5 < lookups_ || (several_n && hits_ * 10 < lookups_ * 9)) enabled_ = false;
  }

  if (two_counts) {
    const int x = key_x(comparison_, c);
    const int y = key_y(comparison_, c);
    if (n == direct_n_ && x >= 0 && y >= 0 && x < width_x_ && y < width_y_) {
      // Not computed yet (distance() answers the computed ones).
      const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(width_y_) +
                             static_cast<std::size_t>(y);
      const int computed = evaluate(c, n, d);
      direct_[at] = encode(computed, d);
      return computed;
    }
    seen_n_ = seen_n_ == -1 || seen_n_ == n ? n : -2;
    max_x_ = std::max(max_x_, x);
    max_y_ = std::max(max_y_, y);
  }
  return hashed(c, n, d);
}

void DistanceMemo::merge_ranges(const Ranges& other) {
  if (other.n != -1) seen_n_ = seen_n_ == -1 || seen_n_ == other.n ? other.n : -2;
  max_x_ = std::max(max_x_, other.max_x);
  max_y_ = std::max(max_y_, other.max_y);
}

void DistanceMemo::learn() {
  const bool two_counts = keyed_by_two_counts(comparison_);
  const bool awaited = awaiting_direct_;
  awaiting_direct_ = false;
  if (!enabled_ || !two_counts || seen_n_ < 0 || direct_n_ >= 0) {
    if (awaited && enabled_) make_slots(kSlots);
    return;
  }
  // Room for replicates that reach half as far again.
  const std::size_t wx = static_cast<std::size_t>(max_x_) * 3 / 2 + 16;
  const std::size_t wy = comparison_ == 1 ? static_cast<std::size_t>(max_y_) * 3 / 2 + 16 : 2;
  if (wx * wy > kDirectLimit) {
    if (!slots_ || mask_ + 1 < kSlots) make_slots(kSlots);
    return;
  }
  make_direct(seen_n_, wx, wy);
  make_slots(kSlotsBesideDirect);
}

}  // namespace gadrin
