// Writes an all-sites VCF of structured populations to standard output, as
// GATK writes one: invariant sites with ALT '.', SNPs (some multiallelic),
// a few indels, missing genotypes, and FORMAT GT:AD:DP:GQ:PL.
//
//   simulate_vcf [--samples=N] [--populations=K] [--chromosomes=C]
//                [--length=L] [--missing=F] [--snp-rate=F]
//                [--multiallelic=F] [--indels=F] [--ploidy=LIST]
//                [--differentiation=F] [--seed=S] [--no-contig-lengths]
//
// --ploidy gives each chromosome's ploidy in turn (the last repeats): 1, 2
// or m (mixed: even samples diploid, odd ones haploid). Samples are named
// s1..sN, in populations p1..pK of consecutive samples; the sample map goes
// to the file --popmap=FILE names. The numbers come from the program's own
// generator (splitmix64), so a seed gives the same file everywhere.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A splitmix64 generator: each call moves the state by a fixed step and mixes it with shifts and
// multiplies, so the same seed gives the same stream on every platform.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits are scaled by 2^-53, which gives a value in [0, 1) that never reaches 1.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // The result lies in 0..n-1 because uniform() is below 1; for example, below(4) with a uniform
  // value of 0.9 gives 3.
  int below(int n) { return static_cast<int>(uniform() * n); }
};

// An empty popmap means that no sample map is written.
struct Options {
  int samples = 20, populations = 2, chromosomes = 1;
  long long length = 10000;
  double missing = 0.05, snp_rate = 0.05, multiallelic = 0.0, indels = 0.01, differentiation = 0.3;
  std::string ploidy = "2";
  std::uint64_t seed = 1;
  bool contig_lengths = true;
  std::string popmap;
};

// The name must be followed at once by '=': "--seeds=3" does not match "--seed", and a bare
// "--samples" matches nothing.
bool take(const char* arg, const char* name, const char*& value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  value = arg + n + 1;
  return true;
}

// Numbers are read with atoi, atoll, atof and strtoull, which give 0 for bad text, and only the
// sizes are checked below; rates are not range-checked.
Options parse(int argc, char** argv) {
  Options o;
  for (int a = 1; a < argc; ++a) {
    const char* v = nullptr;
    const char* arg = argv[a];
    if (take(arg, "--samples", v)) o.samples = std::atoi(v);
    else if (take(arg, "--populations", v)) o.populations = std::atoi(v);
    else if (take(arg, "--chromosomes", v)) o.chromosomes = std::atoi(v);
    else if (take(arg, "--length", v)) o.length = std::atoll(v);
    else if (take(arg, "--missing", v)) o.missing = std::atof(v);
    else if (take(arg, "--snp-rate", v)) o.snp_rate = std::atof(v);
    else if (take(arg, "--multiallelic", v)) o.multiallelic = std::atof(v);
    else if (take(arg, "--indels", v)) o.indels = std::atof(v);
    else if (take(arg, "--differentiation", v)) o.differentiation = std::atof(v);
    else if (take(arg, "--ploidy", v)) o.ploidy = v;
    else if (take(arg, "--seed", v)) o.seed = std::strtoull(v, nullptr, 10);
    else if (take(arg, "--popmap", v)) o.popmap = v;
    else if (std::strcmp(arg, "--no-contig-lengths") == 0) o.contig_lengths = false;
    else {
      std::fprintf(stderr, "simulate_vcf: unknown argument %s (see the top of bench/simulate_vcf.cpp)\n", arg);
      std::exit(2);
    }
  }
  // Requiring populations ≤ samples makes the block split in main give every population at least
  // one sample.
  if (o.samples < 1 || o.populations < 1 || o.populations > o.samples || o.chromosomes < 1 || o.length < 1) {
    std::fprintf(stderr, "simulate_vcf: bad sizes\n");
    std::exit(2);
  }
  return o;
}

// Commas are dropped and each remaining character is one entry: "1,2,m" gives chr1 haploid, chr2
// diploid, and chr3 onward mixed. Any character other than '1' or 'm' is written as diploid.
char ploidy_of(const Options& o, int chromosome) {
  std::vector<char> list;
  for (const char c : o.ploidy)
    if (c != ',') list.push_back(c);
  if (list.empty()) return '2';
  return list[static_cast<std::size_t>(chromosome) < list.size() ? static_cast<std::size_t>(chromosome) : list.size() - 1];
}

const char kBases[] = "ACGT";

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Random rng{o.seed};
  std::vector<int> population(static_cast<std::size_t>(o.samples));
  // Sample s belongs to population floor(s·K/N), which gives consecutive blocks: with N = 20 and K
  // = 3, samples 0–6 go to p1, 7–13 to p2 and 14–19 to p3. The long long product keeps s·K from
  // overflowing.
  for (int s = 0; s < o.samples; ++s) population[static_cast<std::size_t>(s)] = static_cast<int>(static_cast<long long>(s) * o.populations / o.samples);
  if (!o.popmap.empty()) {
    std::FILE* map = std::fopen(o.popmap.c_str(), "w");
    if (map == nullptr) {
      std::perror(o.popmap.c_str());
      return 1;
    }
    for (int s = 0; s < o.samples; ++s) std::fprintf(map, "s%d\tp%d\n", s + 1, population[static_cast<std::size_t>(s)] + 1);
    std::fclose(map);
  }

  std::string out;
  out.reserve(1 << 20);
  // Output collects in a string and goes to stdout each time it reaches 1 MiB; flush(true) writes
  // the rest at the end.
  const auto flush = [&out](bool force) {
    if (!force && out.size() < (1u << 20)) return;
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  out += "##fileformat=VCFv4.2\n##source=gadrin simulate_vcf\n";
  for (int c = 0; c < o.chromosomes; ++c) {
    out += "##contig=<ID=chr" + std::to_string(c + 1);
    if (o.contig_lengths) out += ",length=" + std::to_string(o.length);
    out += ">\n";
  }
  out += "##INFO=<ID=AC,Number=A,Type=Integer,Description=\"Allele count\">\n"
         "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
         "##FORMAT=<ID=AD,Number=R,Type=Integer,Description=\"Allelic depths\">\n"
         "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Read depth\">\n"
         "##FORMAT=<ID=GQ,Number=1,Type=Integer,Description=\"Genotype quality\">\n"
         "##FORMAT=<ID=PL,Number=G,Type=Integer,Description=\"Phred-scaled likelihoods\">\n"
         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (int s = 0; s < o.samples; ++s) out += "\ts" + std::to_string(s + 1);
  out += '\n';

  std::vector<double> frequency(static_cast<std::size_t>(o.populations));
  char number[64];
  // Every position draws its REF first, and the number of later draws depends on the site kind, so
  // changing any draw changes all later sites for a given seed.
  for (int c = 0; c < o.chromosomes; ++c) {
    const char ploidy = ploidy_of(o, c);
    const std::string chromosome = "chr" + std::to_string(c + 1);
    for (long long pos = 1; pos <= o.length; ++pos) {
      const char ref = kBases[rng.below(4)];
      out += chromosome;
      std::snprintf(number, sizeof number, "\t%lld\t.\t", pos);
      out += number;
      // An indel line carries GT only, with no missing calls: "0" for haploid samples and "0/1"
      // for the others.
      if (rng.uniform() < o.indels) {
        // An indel, which the windows skip: REF of two bases.
        out += ref;
        out += "T\t";
        out += ref;
        out += "\t50\tPASS\t.\tGT";
        for (int s = 0; s < o.samples; ++s) out += ploidy == '1' || (ploidy == 'm' && s % 2 == 1) ? "\t0" : "\t0/1";
        out += '\n';
        flush(false);
        continue;
      }
      // The multiallelic draw is made only at SNPs, since && skips it otherwise.
      const bool snp = rng.uniform() < o.snp_rate;
      const bool multi = snp && rng.uniform() < o.multiallelic;
      const int nalt = snp ? (multi ? 2 : 1) : 0;
      char alt[2] = {0, 0};
      // Each ALT is drawn again until it differs from REF and, for the second, from the first ALT.
      for (int k = 0; k < nalt; ++k) {
        do {
          alt[k] = kBases[rng.below(4)];
        } while (alt[k] == ref || (k == 1 && alt[1] == alt[0]));
      }
      out += ref;
      out += '\t';
      if (nalt == 0) {
        out += '.';
      } else {
        out += alt[0];
        if (nalt == 2) (out += ',') += alt[1];
      }
      out += nalt == 0 ? "\t.\tPASS\t.\tGT:AD:DP:GQ:PL" : "\t60.5\tPASS\tAC=1\tGT:AD:DP:GQ:PL";
      // Derived frequency: skewed to rare alleles, moved per population.
      const double global = snp ? 0.02 + 0.96 * rng.uniform() * rng.uniform() : 0.0;
      for (int k = 0; k < o.populations; ++k) {
        // Each population moves by up to ±differentiation/2 and is clamped to [0, 1]: global 0.26,
        // differentiation 0.3 and a draw of 0.9 give 0.38.
        double f = global + o.differentiation * (rng.uniform() - 0.5);
        frequency[static_cast<std::size_t>(k)] = f < 0 ? 0 : f > 1 ? 1 : f;
      }
      for (int s = 0; s < o.samples; ++s) {
        const int alleles = ploidy == '1' || (ploidy == 'm' && s % 2 == 1) ? 1 : 2;
        const double f = frequency[static_cast<std::size_t>(population[static_cast<std::size_t>(s)])];
        out += '\t';
        const double u = rng.uniform();
        // w picks the form: "." for haploid samples or w < 0.2, "./." below 0.9, ".|." otherwise;
        // only when w < 0.5 do zeroed AD, DP, GQ and PL fields follow.
        if (u < o.missing) {
          // Missing calls written the ways callers write them.
          const double w = rng.uniform();
          if (alleles == 1 || w < 0.2) out += ".";
          else out += w < 0.9 ? "./." : ".|.";
          if (w < 0.5) out += ":0,0:0:.:.";
          continue;
        }
        int depth[3] = {0, 0, 0};
        const char separator = rng.uniform() < 0.5 ? '/' : '|';
        for (int k = 0; k < alleles; ++k) {
          int a = 0;
          if (snp && rng.uniform() < f) a = (nalt == 2 && rng.uniform() < 0.3) ? 2 : 1;
          if (k > 0) out += separator;
          // A few half-called genotypes.
          if (k == 1 && u < o.missing * 1.05) {
            out += '.';
            continue;
          }
          out += static_cast<char>('0' + a);
          // Each called allele adds a depth of 3 to 10 to its own AD entry.
          depth[a] += 3 + rng.below(8);
        }
        const int dp = depth[0] + depth[1] + depth[2];
        std::snprintf(number, sizeof number, ":%d", depth[0]);
        out += number;
        for (int k = 1; k <= nalt; ++k) {
          std::snprintf(number, sizeof number, ",%d", depth[k]);
          out += number;
        }
        std::snprintf(number, sizeof number, ":%d:%d:", dp, 20 + rng.below(79));
        out += number;
        // The PL count follows the number of ALTs: 1, 3 or 6 values, the first 0 and the rest
        // multiples of 10 up to 290, for haploid samples too.
        const int likelihoods = nalt == 0 ? 1 : nalt == 1 ? 3 : 6;
        for (int k = 0; k < likelihoods; ++k) {
          std::snprintf(number, sizeof number, k == 0 ? "%d" : ",%d", k == 0 ? 0 : 10 * rng.below(30));
          out += number;
        }
      }
      out += '\n';
      flush(false);
    }
  }
  flush(true);
  // The exit status is 1 only if the final fflush fails; the fwrite results are not checked.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
