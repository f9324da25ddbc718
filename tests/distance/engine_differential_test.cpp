// The fast comparer and the worker threads against the straightforward
// engine: on random data sets every method must give bit-identical results
// and statuses, on the observed site lists and on replicate draws, under
// complete and pairwise deletion.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>

#include "distance/engine.h"
#include "distance/fast_comparer.h"
#include "distance/methods.h"
#include "distance/pair_workers.h"

namespace gadrin {
namespace {

struct Outputs {
  EngineStatus status;
  DistanceSummary summary;

  explicit Outputs(int npop) : summary(make_distance_summary(npop)) {}
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Statuses, the failing pair, and every value the engine set, bit for bit.
// After a failure only the values before the failing pair are set.
void expect_same(const Outputs& a, const Outputs& b, int npop, const char* what) {
  ASSERT_EQ(a.status.status, b.status.status) << what;
  EXPECT_EQ(a.status.i, b.status.i) << what;
  EXPECT_EQ(a.status.j, b.status.j) << what;
  EXPECT_EQ(a.summary.npairs, b.summary.npairs) << what;
  EXPECT_TRUE(same_bits(a.summary.whole_sum, b.summary.whole_sum)) << what;
  EXPECT_EQ(a.summary.site_sum, b.summary.site_sum) << what;
  EXPECT_EQ(a.summary.min_sites, b.summary.min_sites) << what;
  EXPECT_EQ(a.summary.max_sites, b.summary.max_sites) << what;
  if (a.status.status != kApplicable) return;
  for (int p = 0; p < npop; ++p) {
    EXPECT_TRUE(same_bits(a.summary.within[p], b.summary.within[p])) << what;
    for (int q = 0; q < npop; ++q)
      EXPECT_TRUE(same_bits(a.summary.between[p][q], b.summary.between[p][q])) << what;
  }
}

TEST(EngineDifferential, FastComparerAndThreadsMatchTheSiteWalk) {
  std::mt19937 rng(20261211);
  const int nseq = 12, nsite = 150, npop = 4;
  PopulationTable pops;
  pops.npop = npop;
  allocate_populations(pops);
  const int ranges[npop][2] = {{1, 3}, {4, 7}, {6, 9}, {10, 12}};  // 6..7 overlap
  for (int p = 0; p < npop; ++p) {
    pops.pops[p][0] = ranges[p][0];
    pops.pops[p][1] = ranges[p][1];
    pops.pops[p][2] = ranges[p][1] - ranges[p][0] + 1;
  }
  CharMatrix seqs = char_matrix(nsite, nseq);
  // Lists of both deletion modes: complete and variable sites; every site
  // and the informative ones (a code out of range, or a difference).
  struct Lists {
    IntVector sites = int_vector(nsite), variable = int_vector(nsite);
    IntVector drawn = int_vector(nsite), drawn_variable = int_vector(nsite);
    int n = 0, v = 0, dv = 0;
  } complete, pairwise;

  for (int trial = 0; trial < 40; ++trial) {
    const bool amino = trial % 4 == 3;
    const int alphabet = amino ? 20 : 4;
    const int gap = amino ? 20 : 4;
    const int missing = amino ? 21 : 7;
    // Divergence from 0 (all sites constant) to near saturation; missing
    // cells from none to one in five.
    const double mutation = (trial % 10) / 12.0;
    const double missing_rate = (trial % 5) * 0.05;
    complete.n = complete.v = pairwise.n = pairwise.v = 0;
    for (int s = 0; s < nsite; ++s) {
      const int ancestral = static_cast<int>(rng() % alphabet);
      bool varies = false, informative = false, gapped = rng() % 10 == 0;
      for (int q = 0; q < nseq; ++q) {
        int code = ancestral;
        if (std::uniform_real_distribution<>(0, 1)(rng) < mutation) code = static_cast<int>(rng() % alphabet);
        if (std::uniform_real_distribution<>(0, 1)(rng) < missing_rate)
          code = gap + static_cast<int>(rng() % (missing - gap + 1));
        seqs[s][q] = static_cast<char>(code);
      }
      if (gapped) seqs[s][rng() % nseq] = static_cast<char>(gap);
      bool incomplete = false;
      for (int q = 0; q < nseq; ++q) {
        incomplete = incomplete || seqs[s][q] >= alphabet;
        varies = varies || seqs[s][q] != seqs[s][0];
      }
      informative = incomplete || varies;
      pairwise.sites[pairwise.n++] = s;
      if (informative) pairwise.variable[pairwise.v++] = s;
      if (incomplete) continue;
      complete.sites[complete.n++] = s;
      if (varies) complete.variable[complete.v++] = s;
    }
    // A replicate of each: n draws with repeats.
    for (Lists* l : {&complete, &pairwise}) {
      l->dv = 0;
      for (int t = 0; t < l->n; ++t) {
        const int site = l->sites[static_cast<int>(rng() % l->n)];
        l->drawn[t] = site;
        for (int k = 0; k < l->v; ++k)
          if (l->variable[k] == site) {
            l->drawn_variable[l->dv++] = site;
            break;
          }
      }
    }

    for (int method = 0; method < kMethodCount; ++method) {
      if (method_info(method).amino != amino) continue;
      FastComparer fast(nseq, nsite, comparison_for(method));
      PairWorkers workers(pops, 3, DistanceMethod{method, trial % 3 == 0 ? 0.5 : 1.0, false});
      for (int mode = 0; mode < 4; ++mode) {
        const bool replicate = mode % 2 == 1;
        const bool by_pair = mode >= 2;
        const Lists& l = by_pair ? pairwise : complete;
        const SiteLists sites = replicate
                                    ? SiteLists{l.drawn.data(), l.n, l.drawn_variable.data(), l.dv}
                                    : SiteLists{l.sites.data(), l.n, l.variable.data(), l.v};
        const double gamma = trial % 3 == 0 ? 0.5 : 1.0;
        Outputs reference(npop), packed(npop), threaded(npop);
        ReferenceComparer walk;
        auto run = [&](Outputs& o, PairComparer& c, PairWorkers* w) {
          testing::internal::CaptureStdout();
          o.status = compute_distances(seqs, sites, pops, DistanceMethod{method, gamma, by_pair},
                                       PairCounting{c, w}, o.summary);
          return testing::internal::GetCapturedStdout();
        };
        const std::string said = run(reference, walk, nullptr);
        EXPECT_EQ(run(packed, fast, nullptr), said);
        EXPECT_EQ(run(threaded, fast, &workers), said);
        const std::string what = "trial " + std::to_string(trial) + " method " +
                                 std::to_string(method) + (by_pair ? " pairwise" : " complete") +
                                 (replicate ? " replicate" : " observed");
        expect_same(reference, packed, npop, what.c_str());
        expect_same(reference, threaded, npop, what.c_str());
      }
    }
  }
}

// The threads hold a bounded ring of outcomes, not one per pair: 100
// populations of the same 100,000 sequences number 100 x 4,999,950,000 +
// 4950 x 10^10 = 49,999,995,000,000 pairs, and 5 populations of 2^31 - 1
// sequences more than 64 bits count; both are set up without allocating
// for their pairs.
TEST(PairWorkers, MemoryDoesNotGrowWithThePairs) {
  struct Case {
    int npop;
    int count;
    std::uint64_t total;
  };
  const Case cases[] = {{100, 100000, 49999995000000ULL}, {5, INT_MAX, UINT64_MAX}};
  for (const Case& c : cases) {
    PopulationTable pops;
    pops.npop = c.npop;
    allocate_populations(pops);
    for (int p = 0; p < c.npop; ++p) {
      pops.pops[p][0] = 1;
      pops.pops[p][1] = pops.pops[p][2] = c.count;
    }
    const PairWorkers workers(pops, 2, DistanceMethod{});
    EXPECT_EQ(workers.size(), c.total);
  }
}

}  // namespace
}  // namespace gadrin
