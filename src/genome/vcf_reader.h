// Variant calls read as a stream: VCF, bgzipped VCF and BCF through
// htslib, whole or region by region through the index (.tbi or .csi).
// Each record is classified, its genotypes (GT, any ploidy, phased or not)
// counted per population into a SiteCounts, and handed to a RecordSink; no
// record is kept once handed over, so memory does not grow with the file.
//
// Sites used: invariant sites (ALT '.', whatever REF), biallelic SNPs (a
// one-character REF and one one-character ALT other than '*'), and
// multiallelic SNPs when asked. Indels, symbolic alleles ('<...>',
// breakends), '*' and other records are skipped, but their positions still
// count as records (they order the file and end chromosomes).
//
// Errors are thrown as Error naming the file, the line (for text) and
// CHROM:POS: a record with the wrong number of columns, a POS that is not a
// number, positions that go back within a chromosome, a chromosome that
// comes back after another, a genotype that cannot be read or names an
// allele past those listed, a record without GT, a sample named twice in
// the header, and a compressed file that is truncated or corrupt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

#include "genome/intervals.h"
#include "genome/site_counts.h"

namespace gadrin {

// What the reader hands over, record by record.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // A new chromosome starts (reading the whole file only).
  virtual void chromosome(const std::string& name) = 0;
  // A record at `position`; `site` is null when the record is not used
  // (skipped by kind or by the site list).
  virtual void record(std::int64_t position, const SiteCounts* site) = 0;
};

// Records skipped, by reason.
struct SkippedRecords {
  std::int64_t indels = 0;
  std::int64_t symbolic = 0;
  std::int64_t multiallelic = 0;
  std::int64_t other = 0;  // '*' alleles, REF of several bases with one-base ALTs
  std::int64_t not_listed = 0;  // left out by the site list
};

class VcfReader {
 public:
  // How REF and ALT classify a record.
  enum class RecordKind { invariant, biallelic, multiallelic, indel, symbolic, other };

  // Opens `path` (VCF, bgzipped or gzipped VCF, BCF) and reads its header.
  // With `threads` > 1, bgzipped text is decompressed on one more thread
  // while the calling thread parses, and BCF on threads - 1 of htslib's.
  // Throws Error when the file cannot be opened, is not VCF or BCF, or its
  // header is bad.
  VcfReader(const std::string& path, int threads);
  ~VcfReader();
  VcfReader(const VcfReader&) = delete;
  VcfReader& operator=(const VcfReader&) = delete;

  [[nodiscard]] const std::vector<std::string>& samples() const { return samples_; }
  // The length a ##contig line gives the chromosome, if any.
  [[nodiscard]] std::optional<std::int64_t> contig_length(const std::string& chromosome) const;
  [[nodiscard]] bool is_bcf() const { return bcf_; }

  // The samples read and their populations: population_of[s] for sample s
  // of the header, -1 to skip it; `npop` populations; multiallelic SNPs used
  // or skipped; `sites` (may be null) keeps only the sites it lists.
  void select(std::vector<int> population_of, int npop, bool multiallelic, SiteList* sites);

  // Reads every record from the current position to the end.
  void read_all(RecordSink& sink);
  // Reads the records of one region through the index, whose absence
  // throws Error. Records whose POS lies outside the region are left out.
  void read_region(const GenomeRegion& region, RecordSink& sink);

  [[nodiscard]] const SkippedRecords& skipped() const { return skipped_; }

  struct Handles;

 private:
  void read_text_header();
  void read_bcf_header();
  void text_record(char* line, std::size_t length, RecordSink& sink, bool whole_file);
  // The tally of common genotypes of one site: cleared, then handed to
  // counter_ (alleles below `limit`) and cleared again.
  void begin_tally();
  void end_tally(unsigned limit);
  void bcf_record(RecordSink& sink, bool whole_file);
  // The GT values of a BCF record, `Value` wide, `width` per sample every
  // `stride` bytes from `data`, counted per population.
  template <typename Value>
  void bcf_genotypes(const std::uint8_t* data, int width, int stride, int alleles);
  void begin_chromosome(const char* name, std::size_t length, std::int64_t position, RecordSink& sink,
                        bool whole_file);
  void check_order(std::int64_t position);
  // Whether a record of this kind at this position is used; a skipped one
  // is counted by its reason.
  [[nodiscard]] bool keep_site(RecordKind kind, std::int64_t position);
  [[noreturn]] void record_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void load_index();

  std::string path_;
  std::unique_ptr<Handles> h_;
  bool bcf_ = false;
  int threads_ = 1;
  std::vector<std::string> samples_;
  std::vector<std::pair<std::string, std::int64_t>> contigs_;

  std::vector<int> population_of_;
  int npop_ = 0;
  bool multiallelic_ = false;
  SiteList* sites_ = nullptr;

  std::int64_t line_number_ = 0;  // of the text being read; 0 through an index or in BCF
  std::string chromosome_;        // of the last record
  std::int64_t position_ = 0;     // of the last record
  std::unordered_set<std::string> finished_;  // chromosomes read before the current one
  std::string format_;            // the last FORMAT seen and where GT stands in it
  int gt_index_ = -1;
  SiteCounts site_;
  GenotypeCounter counter_{0};
  // The text reader's tally of the common genotypes of a site before they
  // go to counter_: diploid calls of one-digit alleles per population and
  // allele pair ([(p * stride + a0) * stride + a1]), and './.' per population.
  std::vector<std::int32_t> diploid_table_;
  std::vector<std::int32_t> missing_pairs_;
  std::vector<char*> tab_at_;  // the tabs of the current line's sample columns
  SkippedRecords skipped_;
};

// Whether `path` is a VCF or BCF file (looked at through htslib; a file
// that cannot be opened is not).
[[nodiscard]] bool is_variant_file(const std::string& path);

}  // namespace gadrin
