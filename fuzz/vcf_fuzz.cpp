// The VCF reader and the windows over what it reads: plain text or
// bgzipped, any bytes. A read either throws Error or hands over sites whose
// counts hold together, and windows whose sums do.
//
// Input: one byte of settings, then the file.
//   bit 0      the file is bgzipped before reading, in blocks of 61 bytes
//   bit 1      multiallelic SNPs used
//   bits 2..3  populations: 1 to 4 (samples dealt out in turn; every
//              fifth sample left out)
//   bits 4..7  the window size, 1 to 16 bases (sliding by half when odd)
#include <htslib/bgzf.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "genome/vcf_reader.h"
#include "genome/windows.h"
#include "harness.h"

namespace gadrin::fuzz {
namespace {

// A file of this process for the input, named once.
const std::string& scratch(bool compressed) {
  static const std::string plain = "/tmp/gadrin_fuzz_vcf_" + std::to_string(::getpid()) + ".vcf";
  static const std::string packed = plain + ".gz";
  return compressed ? packed : plain;
}

// Bgzipped in small blocks after a first one of 64 bytes (long enough for
// the format to be recognised), so that lines span blocks.
void write_bgzf(const std::string& path, std::string_view bytes) {
  BGZF* f = bgzf_open(path.c_str(), "w");
  FUZZ_CHECK(f != nullptr);
  for (std::size_t at = 0, size = 64; at < bytes.size(); at += size, size = 61) {
    const std::size_t n = std::min(size, bytes.size() - at);
    FUZZ_CHECK(bgzf_write(f, bytes.data() + at, n) == static_cast<ssize_t>(n));
    FUZZ_CHECK(bgzf_flush(f) == 0);
  }
  FUZZ_CHECK(bgzf_close(f) == 0);
}

class Checked : public RecordSink {
 public:
  explicit Checked(WindowAccumulator& windows) : windows_(windows) {}
  void chromosome(const std::string& name) override {
    if (started_) windows_.end();
    windows_.begin(name, std::nullopt);
    started_ = true;
    last_ = 0;
  }
  void record(std::int64_t position, const SiteCounts* site) override {
    FUZZ_CHECK(position >= last_);
    last_ = position;
    if (site != nullptr) {
      FUZZ_CHECK(site->alleles >= 1);
      for (int p = 0; p < site->npop; ++p) {
        std::int64_t called = 0;
        for (const std::int32_t c : site->counts(p)) called += c;
        FUZZ_CHECK(called <= site->slots[static_cast<std::size_t>(p)]);
        FUZZ_CHECK(2 * site->diploid[static_cast<std::size_t>(p)] <= called);
      }
    }
    windows_.record(position, site);
  }
  void close() {
    if (started_) windows_.end();
  }

 private:
  WindowAccumulator& windows_;
  bool started_ = false;
  std::int64_t last_ = 0;
};

// Windows come in order of their start within a chromosome.
void check_window(const Window& w, std::int64_t& last_start, std::string& last_chromosome) {
  FUZZ_CHECK(w.start >= 1 && w.start <= w.end);
  if (*w.chromosome == last_chromosome) FUZZ_CHECK(w.start >= last_start);
  last_start = w.start;
  last_chromosome = *w.chromosome;
  const WindowCounts& c = *w.counts;
  FUZZ_CHECK(c.snps <= c.sites);
  for (const PopulationWindow& p : c.populations) {
    FUZZ_CHECK(p.no_sites <= c.sites);
    FUZZ_CHECK(0 <= p.diffs && p.diffs <= p.comparisons && p.comparisons <= p.possible);
    FUZZ_CHECK(segregating_sites(p.classes) <= p.no_sites);
  }
  for (const PairWindow& q : c.pairs) {
    FUZZ_CHECK(q.no_sites <= c.sites);
    FUZZ_CHECK(0 <= q.diffs && q.diffs <= q.comparisons && q.comparisons <= q.possible);
  }
}

}  // namespace
}  // namespace gadrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gadrin;
  using namespace gadrin::fuzz;
  if (size < 1) return 0;
  const unsigned flags = data[0];
  const bool compressed = flags & 1;
  const std::string_view text = as_text(data + 1, size - 1);
  const std::string& path = scratch(compressed);
  if (compressed) {
    write_bgzf(path, text);
  } else {
    write_file(path, text);
  }
  const int npop = static_cast<int>((flags >> 2) & 3) + 1;
  const std::int64_t size_bases = static_cast<std::int64_t>(flags >> 4) + 1;
  try {
    VcfReader reader(path, 1);
    std::vector<int> population;
    for (std::size_t s = 0; s < reader.samples().size(); ++s)
      population.push_back(s % 5 == 4 ? -1 : static_cast<int>(s % static_cast<std::size_t>(npop)));
    reader.select(population, npop, flags & 2, nullptr);
    std::int64_t last_start = 0;
    std::string last_chromosome;
    WindowAccumulator windows({size_bases, size_bases % 2 == 1 ? (size_bases + 1) / 2 : size_bases, nullptr},
                              npop, {true, true},
                              [&](const Window& w) { check_window(w, last_start, last_chromosome); });
    Checked sink(windows);
    reader.read_all(sink);
    sink.close();
  } catch (const FatalExit&) {
  }
  return 0;
}
