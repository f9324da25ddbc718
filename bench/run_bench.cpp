// Whole runs of the program, bootstrap included, with the fast comparer
// (1 and 2 threads) and with the site-by-site walk, and the ratios between
// them. The data come from bench/make_data.sh.
//
//   gadrin_run_bench [--data=FOLDER] [--replicates=B] [--sets=small,large]
//                    [--reference-sets=small] [--pairwise-sets=small_missing]
//                    [benchmark flags]
//
// Defaults: build/bench-data, B = 1000, the small set only, the walk on the
// small set only (on the large set it takes hours), and K2P under pairwise
// deletion on the small set with 1 percent of its cells missing, whose time
// is set beside K2P under complete deletion on the small set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "distance/comparison.h"
#include "cli/options.h"
#include "cli/run.h"

namespace {

// These defaults stand until main's own flag scan replaces them, and that scan runs before any
// benchmark is registered; whole_run reads data_folder and replicates only when a run starts.
std::string data_folder = "build/bench-data";
int replicates = 1000;
std::vector<std::string> sets = {"small"};
std::vector<std::string> reference_sets = {"small"};
std::vector<std::string> pairwise_sets = {"small_missing"};

// Seconds of each (set, method, engine) run, for the ratios, and what each
// run did.
std::map<std::string, double> seconds;
// Both maps use the same key, written by whole_run (for example "small d5 walk1" or "small_missing
// d1 fast2 pairwise"), and are read by the tables main prints once all runs are over.
std::map<std::string, gadrin::RunMetrics> metrics;

// Empty parts are dropped, so "small,,large" gives {"small", "large"}, and "" or "," gives an
// empty list, which registers no runs for that flag.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test allows start to equal the size so that the text after a trailing comma is still
  // looked at; when find returns npos, substr takes the rest of the string.
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string part = list.substr(start, comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

gadrin::Settings settings_for(const std::string& set, int method, int threads,
                              gadrin::Deletion deletion) {
  // Method 5 reads the "_aa" files: set "small" with method 5 gives build/bench-data/small_aa.seq
  // and .pop.
  const std::string stem = data_folder + "/" + set + (method == 5 ? "_aa" : "");
  gadrin::Settings s;
  s.seq_name = stem + ".seq";
  s.pop_name = stem + ".pop";
  // The report is written to /dev/null, so a run leaves no report file behind.
  s.report_name = "/dev/null";
  // A missing input file ends the whole benchmark program with status 1, not just this run, and
  // names the script that makes the data.
  for (const std::string& name : {s.seq_name, s.pop_name}) {
    if (std::FILE* f = std::fopen(name.c_str(), "r")) {
      std::fclose(f);
    } else {
      std::fprintf(stderr, "missing %s.seq/.pop: run bench/make_data.sh %s\n", stem.c_str(),
                   data_folder.c_str());
      std::exit(1);
    }
  }
  s.method = method;
  s.nboot = replicates;
  // The seed, replicate count and file names are the same for every engine and thread count, so
  // runs of one set and method differ only in engine, threads and deletion.
  s.seed = 1;
  s.threads = threads;
  s.deletion = deletion;
  return s;
}

// Each run is registered with Iterations(1), so the loop runs once. The wall time of run_settings
// is measured around the call, and the ReferenceComparer lives only for that iteration.
void whole_run(benchmark::State& state, std::string set, int method, bool reference, int threads,
               gadrin::Deletion deletion) {
  for (auto _ : state) {
    gadrin::Settings s = settings_for(set, method, threads, deletion);
    gadrin::ReferenceComparer walk;
    const auto start = std::chrono::steady_clock::now();
    gadrin::RunMetrics m;
    int status = 0;
    try {
      // For walk runs, &walk is handed to the program, and fast runs pass nullptr; m gathers the
      // run's metrics either way.
      gadrin::run_settings(s, gadrin::ProgramExtras{reference ? &walk : nullptr, &m, {}});
    } catch (const gadrin::Error& e) {
      // Only gadrin::Error is caught here; any other exception leaves whole_run.
      status = 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A failed run is still timed, and its seconds and metrics are still stored below.
    if (status != 0) state.SkipWithError("run failed");
    const std::string key = set + " d" + std::to_string(method) + (reference ? " walk" : " fast") +
                            std::to_string(threads) +
                            (deletion == gadrin::Deletion::pairwise ? " pairwise" : "");
    seconds[key] = elapsed.count();
    metrics[key] = m;
    // The hit rate is 0 when there were no lookups, which avoids dividing by zero.
    state.counters["memo_hit_rate"] =
        m.memo_lookups > 0 ? static_cast<double>(m.memo_hits) / static_cast<double>(m.memo_lookups) : 0.0;
    state.counters["recomputed"] = m.recomputed;
  }
}

}  // namespace

// The program's own flags are taken out first; everything else, including argv[0], goes to
// benchmark::Initialize, so filters and other benchmark flags still work.
int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int a = 0; a < argc; ++a) {
    if (std::strncmp(argv[a], "--data=", 7) == 0) {
      data_folder = argv[a] + 7;
    } else if (std::strncmp(argv[a], "--replicates=", 13) == 0) {
      // atoi gives 0 for text that is not a number, and the value is not checked.
      replicates = std::atoi(argv[a] + 13);
    } else if (std::strncmp(argv[a], "--sets=", 7) == 0) {
      sets = split(argv[a] + 7);
    } else if (std::strncmp(argv[a], "--reference-sets=", 17) == 0) {
      reference_sets = split(argv[a] + 17);
    } else if (std::strncmp(argv[a], "--pairwise-sets=", 16) == 0) {
      pairwise_sets = split(argv[a] + 16);
    } else {
      rest.push_back(argv[a]);
    }
  }
  // Method 5 takes the amino-acid files, as chosen in settings_for.
  const int methods[] = {1, 8, 5};
  for (const std::string& set : sets) {
    for (int method : methods) {
      const std::string name = set + "/d" + std::to_string(method) + "/b" + std::to_string(replicates);
      // UseRealTime reports wall time, which is the figure that matters when a run uses two
      // threads.
      for (int threads : {1, 2})
        benchmark::RegisterBenchmark((name + "/fast/threads:" + std::to_string(threads)).c_str(),
                                     whole_run, set, method, false, threads,
                                     gadrin::Deletion::complete)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
      // The walk runs only on sets named in --reference-sets, and always with one thread.
      bool with_reference = false;
      for (const std::string& r : reference_sets) with_reference = with_reference || r == set;
      if (with_reference)
        benchmark::RegisterBenchmark((name + "/walk/threads:1").c_str(), whole_run, set, method,
                                     true, 1, gadrin::Deletion::complete)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
  }
  // The pairwise sets are always run with method 1 under pairwise deletion, and they need not
  // appear in --sets.
  for (const std::string& set : pairwise_sets)
    for (int threads : {1, 2})
      benchmark::RegisterBenchmark(
          (set + "/d1/b" + std::to_string(replicates) + "/pairwise/threads:" + std::to_string(threads))
              .c_str(),
          whole_run, set, 1, false, threads, gadrin::Deletion::pairwise)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kSecond);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nwhole runs, -b%d, wall seconds:\n", replicates);
  std::printf("%-8s %-6s %10s %10s %10s %12s %12s %10s\n", "set", "method", "walk", "fast",
              "fast x2", "walk/fast", "fast/fast x2", "memo hits");
  for (const std::string& set : sets) {
    for (int method : methods) {
      const std::string key = set + " d" + std::to_string(method);
      const auto get = [&](const char* engine) {
        const auto it = seconds.find(key + engine);
        return it == seconds.end() ? 0.0 : it->second;
      };
      // Runs that were not made, whether filtered out or not registered, read as 0 seconds.
      const double walk = get(" walk1"), fast = get(" fast1"), fast2 = get(" fast2");
      // A row appears only if the one-thread fast run took a nonzero time.
      if (fast == 0) continue;
      const gadrin::RunMetrics& m = metrics[key + " fast1"];
      // The ratio is cut to six characters: walk 30 s and fast 2.5 s give 12.000000, printed as
      // "12.000". A "-" is printed when the walk was not run.
      std::printf("%-8s %-6d %10.2f %10.2f %10.2f %12s %12.2f %9.1f%%\n", set.c_str(), method, walk,
                  fast, fast2, walk > 0 ? std::to_string(walk / fast).substr(0, 6).c_str() : "-",
                  fast2 > 0 ? fast / fast2 : 0.0,
                  m.memo_lookups > 0 ? 100.0 * static_cast<double>(m.memo_hits) /
                                           static_cast<double>(m.memo_lookups)
                                     : 0.0);
    }
  }
  if (!pairwise_sets.empty()) {
    std::printf("\nK2P under pairwise deletion, -b%d, wall seconds (complete deletion on the "
                "small set beside it):\n",
                replicates);
    std::printf("%-14s %10s %10s %18s %12s\n", "set", "pairwise", "pairwise x2", "small complete",
                "ratio");
    const auto get = [](const std::string& key) {
      const auto it = seconds.find(key);
      return it == seconds.end() ? 0.0 : it->second;
    };
    // The complete-deletion figure always comes from the "small" set; if that run was not made, it
    // is 0 and the ratio prints "-".
    const double complete = get("small d1 fast1");
    for (const std::string& set : pairwise_sets) {
      const double pairwise = get(set + " d1 fast1 pairwise");
      const double pairwise2 = get(set + " d1 fast2 pairwise");
      std::printf("%-14s %10.2f %10.2f %18.2f %12s\n", set.c_str(), pairwise, pairwise2, complete,
                  complete > 0 ? std::to_string(pairwise / complete).substr(0, 6).c_str() : "-");
    }
  }
  return 0;
}
