// The choice of kernels: their names, what this CPU runs, and the kernel
// set and packing a comparer uses. The only place that asks the CPU.
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "distance/fast_comparer.h"
#include "distance/kernels.h"
#include "distance/packing.h"

namespace gadrin {
namespace {

// Kernels from the fastest down; fastest picks the first the CPU runs.
constexpr BitCounting kByPreference[] = {BitCounting::avx512, BitCounting::avx2,
                                         BitCounting::popcnt, BitCounting::portable};

// Returns `counting` unchanged unless it is fastest, which becomes the first entry of
// kByPreference the CPU runs; portable ends that list and kernel_supported accepts it
// unconditionally.
BitCounting resolve(BitCounting counting) {
  if (counting != BitCounting::fastest) return counting;
  for (BitCounting k : kByPreference) {
    if (kernel_supported(k)) return k;
  }
  return BitCounting::portable;
}

}  // namespace

// Each enumerator has a fixed name; "?" is returned only for a value outside the enumeration.
const char* kernel_name(BitCounting counting) {
  switch (counting) {
    case BitCounting::fastest: return "fastest";
    case BitCounting::portable: return "portable";
    case BitCounting::popcnt: return "popcnt";
    case BitCounting::avx2: return "avx2";
    case BitCounting::avx512: return "avx512";
  }
  return "?";
}

// An exact, case-sensitive match against the five names, fastest included; any other string gives
// nullopt.
std::optional<BitCounting> kernel_from_name(std::string_view name) {
  for (BitCounting k : {BitCounting::fastest, BitCounting::portable, BitCounting::popcnt,
                        BitCounting::avx2, BitCounting::avx512}) {
    if (name == kernel_name(k)) return k;
  }
  return std::nullopt;
}

bool kernel_supported(BitCounting counting) {
  // Initializes the CPU feature data that __builtin_cpu_supports reads, so a call made before
  // static constructors have run still sees the right flags.
  __builtin_cpu_init();
  const bool popcnt = __builtin_cpu_supports("popcnt");
  // Every wider set also requires popcnt; fastest and portable fall to the default and always
  // count as supported.
  switch (counting) {
    case BitCounting::popcnt: return popcnt;
    case BitCounting::avx2: return popcnt && __builtin_cpu_supports("avx2");
    case BitCounting::avx512:
      return popcnt && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vpopcntdq");
    default: return true;
  }
}

std::vector<BitCounting> supported_kernels() {
  std::vector<BitCounting> kernels;
  // Walks the preference list backwards, so the result is ordered slowest first: portable, popcnt,
  // avx2, avx512.
  for (auto k = std::rbegin(kByPreference); k != std::rend(kByPreference); ++k) {
    if (kernel_supported(*k)) kernels.push_back(*k);
  }
  return kernels;
}

const KernelSet* kernels_for(BitCounting counting) {
  const BitCounting k = resolve(counting);
  // A resolved fastest always passes. A kernel requested by name that the CPU lacks ends the
  // process, listing what it does run, e.g. " portable popcnt".
  if (!kernel_supported(k)) {
    std::string available;
    for (BitCounting s : supported_kernels()) {
      available += ' ';
      available += kernel_name(s);
    }
    const char* needs = k == BitCounting::avx512 ? "AVX-512F and AVX-512 VPOPCNTDQ"
                        : k == BitCounting::avx2 ? "AVX2 and popcnt"
                                                 : "popcnt";
    fatal(stderr, "kernel %s needs %s, which this CPU lacks (kernels available:%s)\n",
          kernel_name(k), needs, available.c_str());
  }
  switch (k) {
    case BitCounting::popcnt: return &kPopcntKernels;
    case BitCounting::avx2: return &kAvx2Kernels;
    case BitCounting::avx512: return &kAvx512Kernels;
    default: return &kPortableKernels;
  }
}

// The wide kernels' CPUs have AVX2, and nearly all of those with AVX-512
// VPOPCNTDQ have AVX-512BW too.
const Packing* packing_for(BitCounting counting) {
  // avx512 gets the BW packing only when the CPU also has AVX-512BW; otherwise avx512 and avx2
  // share the AVX2 packing, and every other value gets the portable one.
  if (counting == BitCounting::avx512 && __builtin_cpu_supports("avx512bw")) {
    return &kAvx512bwPacking;
  }
  if (counting == BitCounting::avx512 || counting == BitCounting::avx2) return &kAvx2Packing;
  return &kPortablePacking;
}

}  // namespace gadrin
