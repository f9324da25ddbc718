// Time of one engine call's counting over 300 sequences and one bootstrap
// replicate of 3000 sites: every pair counted by the site-by-site walk
// (comparisons 1, 3 and 4) and by the packed comparer with each kernel this
// CPU runs (comparisons 1 to 6), one pair at a time (compare) and a row at a
// time (compare_row), on complete data and on the same data with 1% of the
// cells out of range (pairwise deletion: validity planes); and the packing
// (prepare) alone. Starts with the memory taken by the comparer; ends with a
// table of milliseconds per pass over the 44,850 pairs per kernel and the
// speed-up of each kernel over popcnt compare(), then the ratio of walk to
// packed.
//
//   build/bench/gadrin_bench [--benchmark_filter=...] [--benchmark_min_time=0.05]
//                            [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "distance/comparison.h"
#include "distance/fast_comparer.h"
#include "storage/storage.h"

namespace gadrin {
namespace {

constexpr int kSeqs = 300;
constexpr int kSites = 3000;
constexpr int kPops = 6;
constexpr int kPairs = kSeqs * (kSeqs - 1) / 2;

// Coded sequences (row = site) and the site lists of one bootstrap replicate.
struct SyntheticAlignment {
  CharMatrix seqs;
  std::vector<int> complete;  // one replicate: kSites draws with repeats
  std::vector<int> variable;

  SiteLists lists() const {
    return {complete.data(), static_cast<int>(complete.size()), variable.data(),
            static_cast<int>(variable.size())};
  }
};

// Six populations of 50 descend from one root; each site has its own rate
// (a third of the sites never change). Population ancestors differ from the
// root at about 2.5% of the sites, individuals from their ancestor at about
// 1%, so pairs differ at roughly 1.5% within and 6% between populations.
// Nucleotide changes are transitions two times out of three.
SyntheticAlignment make_alignment(int alphabet, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> code(0, alphabet - 1);
  const double rates[] = {0.0, 0.0, 0.5, 1.0, 1.5, 3.0};
  std::uniform_int_distribution<int> rate(0, 5);

  auto mutate = [&](int c) {
    if (alphabet == 4) return u(rng) < 2.0 / 3.0 ? c ^ 2 : (c ^ 1) ^ (u(rng) < 0.5 ? 2 : 0);
    int d = code(rng);
    while (d == c) d = code(rng);
    return d;
  };

  SyntheticAlignment a;
  a.seqs = char_matrix(kSites, kSeqs);
  std::vector<int> site_class(kSites, 0);
  std::vector<int> observed;
  for (int s = 0; s < kSites; ++s) {
    const double r = rates[rate(rng)];
    const int root = code(rng);
    bool variable = false;
    for (int p = 0; p < kPops; ++p) {
      const int ancestor = u(rng) < 0.025 * r ? mutate(root) : root;
      for (int k = 0; k < kSeqs / kPops; ++k) {
        const int q = p * (kSeqs / kPops) + k;
        const int c = u(rng) < 0.01 * r ? mutate(ancestor) : ancestor;
        a.seqs[s][q] = static_cast<char>(c);
        variable = variable || c != a.seqs[s][0];
      }
    }
    observed.push_back(s);
    if (variable) site_class[s] = 2;
  }
  std::uniform_int_distribution<int> pick(0, kSites - 1);
  for (int t = 0; t < kSites; ++t) {
    const int s = observed[pick(rng)];
    a.complete.push_back(s);
    if (site_class[s] == 2) a.variable.push_back(s);
  }
  return a;
}

// Adds up the counts so that none is optimised away.
long checksum(const PairCounts& c) {
  return c.valid + c.S + c.P + c.Q + c.P1 + c.P2 + c.D + c.M[1][2] + c.base[0];
}

// One pass over the pairs i < j, pair by pair; the list is packed before.
void count_pairs(benchmark::State& state, const PairComparer& comparer) {
  long sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSeqs; ++i) {
      for (int j = i + 1; j < kSeqs; ++j) {
        PairCounts c;
        comparer.compare(i, j, c);
        sum += checksum(c);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The same pass, one row segment i, i + 1 .. kSeqs - 1 at a time.
void count_rows(benchmark::State& state, const PairComparer& comparer) {
  std::vector<PairCounts> row(kSeqs);
  long sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSeqs - 1; ++i) {
      comparer.compare_row(i, i + 1, kSeqs - 1 - i, row.data());
      for (int k = 0; k < kSeqs - 1 - i; ++k) sum += checksum(row[static_cast<std::size_t>(k)]);
    }
    benchmark::DoNotOptimize(sum);
  }
}

SyntheticAlignment alignment_for(int comparison) {
  std::mt19937 rng(12345);
  return make_alignment(comparison == 4 ? 20 : 4, rng);
}

constexpr double kInvalid = 0.01;

// The alignment of alignment_for() with a share kInvalid of its cells
// replaced by gap and missing-data codes (bases 4..7, residues 20..22). The
// lists are kept: under pairwise deletion they hold the incomplete sites too.
SyntheticAlignment masked_alignment_for(int comparison) {
  SyntheticAlignment a = alignment_for(comparison);
  const int first = comparison == 4 ? 20 : 4;
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> missing(first, first + (comparison == 4 ? 2 : 3));
  for (int s = 0; s < kSites; ++s) {
    for (int q = 0; q < kSeqs; ++q) {
      if (u(rng) < kInvalid) a.seqs[s][q] = static_cast<char>(missing(rng));
    }
  }
  return a;
}

// The data of each comparison, complete and masked, made once.
const SyntheticAlignment& data_for(int comparison, bool masked) {
  static std::map<std::pair<int, bool>, SyntheticAlignment> made;
  auto found = made.find({comparison, masked});
  if (found == made.end()) {
    found = made.emplace(std::pair{comparison, masked},
                         masked ? masked_alignment_for(comparison) : alignment_for(comparison))
                .first;
  }
  return found->second;
}

void BM_Reference(benchmark::State& state) {
  const int comparison = static_cast<int>(state.range(0));
  const SyntheticAlignment& a = data_for(comparison, false);
  ReferenceComparer comparer;
  comparer.prepare(a.seqs, comparison, a.lists());
  count_pairs(state, comparer);
}

// A packed pass: kernel, comparison, masked data or not, rows or pairs.
void packed_pass(benchmark::State& state, BitCounting kernel, int comparison, bool masked,
                 bool rows) {
  const SyntheticAlignment& a = data_for(comparison, masked);
  FastComparer comparer(kSeqs, kSites, comparison, kernel);
  comparer.prepare(a.seqs, comparison, a.lists());
  if (rows) {
    count_rows(state, comparer);
  } else {
    count_pairs(state, comparer);
  }
  state.counters["masked"] = comparer.masked() ? 1 : 0;
  state.counters["listed"] = static_cast<double>(comparison_info(comparison).variable_sites
                                                     ? a.variable.size()
                                                     : a.complete.size());
}

void packing(benchmark::State& state, int comparison, bool masked) {
  const SyntheticAlignment& a = data_for(comparison, masked);
  FastComparer comparer(kSeqs, kSites, comparison);
  const SiteLists lists = a.lists();
  for (auto _ : state) {
    comparer.prepare(a.seqs, comparison, lists);
    benchmark::ClobberMemory();
  }
}

const char* data_name(bool masked) { return masked ? "masked" : "complete"; }

// Runs are named pairs/KERNEL/DATA/COMPARISON, rows/..., prepare/DATA/COMPARISON.
void register_benchmarks() {
  benchmark::RegisterBenchmark("reference", BM_Reference)
      ->Arg(1)
      ->Arg(3)
      ->Arg(4)
      ->Unit(benchmark::kMillisecond);
  for (BitCounting kernel : supported_kernels()) {
    for (bool masked : {false, true}) {
      for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
        for (bool rows : {false, true}) {
          const std::string name = std::string(rows ? "rows/" : "pairs/") + kernel_name(kernel) +
                                   "/" + data_name(masked) + "/" + std::to_string(comparison);
          benchmark::RegisterBenchmark(name.c_str(), packed_pass, kernel, comparison, masked,
                                       rows)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  for (bool masked : {false, true}) {
    for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
      const std::string name =
          std::string("prepare/") + data_name(masked) + "/" + std::to_string(comparison);
      benchmark::RegisterBenchmark(name.c_str(), packing, comparison, masked)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// Console output as usual, and the CPU time per run name kept for the tables
// (with --benchmark_repetitions, the least of the repetitions).
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      // The least of the repetitions: the machine may be shared.
      const std::string name = run.run_name.str();
      const double t = run.GetAdjustedCPUTime();
      const auto known = time_.find(name);
      if (known == time_.end() || t < known->second) time_[name] = t;
    }
  }

  // Milliseconds per pass over the pairs, pair by pair and by rows, per
  // kernel; then each kernel's speed-up over popcnt pair by pair.
  void print_tables() const {
    const std::vector<BitCounting> kernels = supported_kernels();
    std::printf("\nms per pass over the %d pairs (CPU time), compare / compare_row:\n", kPairs);
    std::printf("%-6s %-9s", "comp.", "data");
    for (BitCounting k : kernels) std::printf(" | %-15s", kernel_name(k));
    std::printf("\n");
    for (bool masked : {false, true}) {
      for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
        std::printf("%-6d %-9s", comparison, data_name(masked));
        for (BitCounting k : kernels) {
          const double pair = find("pairs", k, masked, comparison);
          const double row = find("rows", k, masked, comparison);
          std::printf(" | %6.3f / %6.3f", pair, row);
        }
        std::printf("\n");
      }
    }
    std::printf("\nspeed-up over popcnt compare(), compare / compare_row:\n");
    std::printf("%-6s %-9s", "comp.", "data");
    for (BitCounting k : kernels) std::printf(" | %-13s", kernel_name(k));
    std::printf("\n");
    for (bool masked : {false, true}) {
      for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
        const double base = find("pairs", BitCounting::popcnt, masked, comparison);
        std::printf("%-6d %-9s", comparison, data_name(masked));
        for (BitCounting k : kernels) {
          const double pair = find("pairs", k, masked, comparison);
          const double row = find("rows", k, masked, comparison);
          std::printf(" | %5.2f / %5.2f", base / pair, base / row);
        }
        std::printf("\n");
      }
    }
    std::printf("\nprepare, us (CPU time):");
    for (bool masked : {false, true}) {
      std::printf("\n  %-9s", data_name(masked));
      for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
        const auto t = time_.find("prepare/" + std::string(data_name(masked)) + "/" +
                                  std::to_string(comparison));
        std::printf("  %d: %7.1f", comparison, t == time_.end() ? 0.0 : t->second);
      }
    }
    std::printf("\n\n");
    for (int comparison : {1, 3, 4}) {
      const auto ref = time_.find("reference/" + std::to_string(comparison));
      const double fast = find("pairs", kernels.back(), false, comparison);
      if (ref == time_.end() || fast == 0) continue;
      std::printf("comparison %d: walk %.2f ms, %s %.3f ms (CPU), ratio %.1f\n", comparison,
                  ref->second, kernel_name(kernels.back()), fast, ref->second / fast);
    }
  }

 private:
  double find(const char* kind, BitCounting kernel, bool masked, int comparison) const {
    const auto t = time_.find(std::string(kind) + "/" + kernel_name(kernel) + "/" +
                              data_name(masked) + "/" + std::to_string(comparison));
    return t == time_.end() ? 0.0 : t->second;
  }

  // Run name -> CPU time per iteration, in the run's unit.
  std::map<std::string, double> time_;
};

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Growth of the peak resident size when the comparer is built and prepared
// over the alignment, against the alignment itself.
void report_memory() {
  const long start = peak_rss_kb();
  const SyntheticAlignment a = alignment_for(1);
  const long with_alignment = peak_rss_kb();
  FastComparer comparer(kSeqs, kSites, 1);
  comparer.prepare(a.seqs, 1, a.lists());
  const long with_comparer = peak_rss_kb();
  std::printf("memory: sequence matrix %d bytes, comparer buffers %zu bytes; peak RSS +%ld kB "
              "for the alignment, +%ld kB for the comparer\n",
              kSites * kSeqs, comparer.buffer_bytes(), with_alignment - start,
              with_comparer - with_alignment);
}

}  // namespace
}  // namespace gadrin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gadrin::report_memory();
  gadrin::register_benchmarks();
  gadrin::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_tables();
  benchmark::Shutdown();
  return 0;
}
