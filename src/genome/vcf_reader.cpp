/*
 * Reads a VCF or BCF file record by record into per-population genotype counts handed to a
 * RecordSink. The constructor opens and checks the file and reads its header (sample names, contig
 * lengths); select() must then give every sample a population before any record is read, since the
 * sample loops index that table. read_all() streams the whole file and read_region() one indexed
 * region; both pass each record through begin_chromosome, check_order, classify and keep_site,
 * then fill the reused site_ through counter_ and the diploid tallies. Errors go through
 * record_error, which names FILE:LINE and CHROM:POS from the state those steps keep.
 */
#include "genome/vcf_reader.h"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <mutex>
#include <memory>
#include <deque>
#include <condition_variable>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fatal.h"

namespace gadrin {

// Owns the htslib objects of one open file; each pointer stays null until the step that needs it
// creates it, and the destructor frees only those that were set.
struct VcfReader::Handles {
  htsFile* file = nullptr;
  bcf_hdr_t* header = nullptr;  // BCF only
  bcf1_t* record = nullptr;     // BCF only
  tbx_t* tabix = nullptr;       // text, once a region is read
  hts_idx_t* index = nullptr;   // BCF, once a region is read
  kstring_t line = KS_INITIALIZE;
  int32_t* genotypes = nullptr;  // BCF GT values
  int genotype_capacity = 0;

  ~Handles() {
    if (tabix != nullptr) tbx_destroy(tabix);
    if (index != nullptr) hts_idx_destroy(index);
    if (record != nullptr) bcf_destroy(record);
    if (header != nullptr) bcf_hdr_destroy(header);
    if (file != nullptr) hts_close(file);
    ks_free(&line);
    std::free(genotypes);
  }
};

namespace {

// Genotypes of more alleles than this are refused.
constexpr int kMaxPloidy = 64;

// The library reports through Error only: htslib's own messages on
// standard error are turned off.
void quiet_htslib() { hts_set_log_level(HTS_LOG_OFF); }

// Hands over the next block of the decompressor as [from, to); false at
// the end of the text and when the block cannot be read (`fp->errcode`
// tells them apart).
bool next_block(BGZF* fp, char*& from, char*& to) {
  // block_offset at block_length means the previous call handed over the whole block, so a new one
  // is read; a successful read of length 0 is the end of the text.
  if (fp->block_offset >= fp->block_length) {
    fp->block_offset = 0;
    fp->block_length = 0;
    if (bgzf_read_block(fp) != 0) {
      // A failed read with no error code still gets one, so callers can tell failure from the end
      // by errcode alone.
      if (fp->errcode == 0) fp->errcode = BGZF_ERR_IO;
      return false;
    }
    if (fp->block_length == 0) return false;
  }
  char* const block = static_cast<char*>(fp->uncompressed_block);
  from = block + fp->block_offset;
  to = block + fp->block_length;
  fp->block_offset = fp->block_length;
  return true;
}

// A line's length without the carriage return of a CRLF line end.
std::size_t without_return(const char* line, std::size_t length) {
  return length > 0 && line[length - 1] == '\r' ? length - 1 : length;
}

// The lines of a text handed over in chunks by `next` (which sets [from,
// to) and returns false at the end) are parsed where they lie; only a line
// that spans two chunks is copied. `line` takes each line (without its
// newline or CRLF) and returns whether to go on.
template <typename Next, typename Line>
void scan_chunks(Next&& next, Line&& line) {
  // spanning holds the tail of a chunk after its last newline until the chunk ending that line
  // arrives: chunks "ab\ncd" and "e\nf" give "ab" in place, then "cde" from the copy, and "f"
  // after the last chunk.
  std::string spanning;
  char* p = nullptr;
  char* stop = nullptr;
  while (next(p, stop)) {
    while (p < stop) {
      char* const newline = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
      if (newline == nullptr) {
        spanning.append(p, stop);
        break;
      }
      bool more;
      if (spanning.empty()) {
        more = line(p, without_return(p, static_cast<std::size_t>(newline - p)));
      } else {
        spanning.append(p, newline);
        more = line(spanning.data(), without_return(spanning.data(), spanning.size()));
        spanning.clear();
      }
      if (!more) return;
      p = newline + 1;
    }
  }
  // A last line without a newline is still handed over; its return value no longer matters.
  if (!spanning.empty()) line(spanning.data(), without_return(spanning.data(), spanning.size()));
}

// Decompresses a BGZF text on a thread of its own into a few large
// buffers, which the calling thread takes in order with next() and parses
// meanwhile. The buffers are few and fixed: memory does not grow with the
// file.
class Decompressor {
 public:
  // One filled buffer: size bytes of decompressed text; last marks the buffer that ends the text,
  // and damaged says that end came from a failed read rather than the file's end.
  struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    bool damaged = false;  // the text after it cannot be read
    bool last = false;
  };

  explicit Decompressor(BGZF* fp) : fp_(fp) {
    for (int k = 0; k < kBuffers; ++k) {
      buffers_[k].data = std::make_unique<char[]>(kCapacity);
      free_.push_back(k);
    }
    thread_ = std::thread([this] { run(); });
  }
  // Setting stop_ under the lock wakes a thread waiting for a free buffer; one still filling
  // finishes that buffer and stops at its next wait or after the last buffer.
  ~Decompressor() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // The next buffer, in the text's order (the one before it is given back);
  // null after the last.
  const Buffer* next() {
    // The caller holds one buffer at a time: the previous one goes back to free_ before the wait,
    // so the thread can refill it while the caller parses the next.
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ >= 0) {
      const bool last = buffers_[current_].last;
      free_.push_back(current_);
      current_ = -1;
      changed_.notify_all();
      // After the last buffer the thread has ended, so waiting again would never return; null
      // tells the caller the text is done.
      if (last) return nullptr;
    }
    changed_.wait(lock, [&] { return !full_.empty(); });
    current_ = full_.front();
    full_.pop_front();
    return &buffers_[current_];
  }

 private:
  static constexpr int kBuffers = 3;
  // A buffer is handed over once less than a block's room is left in it.
  static constexpr std::size_t kBlock = 0x10000;
  // 4 MiB plus one block: filling stops once less than 64 KiB, the largest decompressed BGZF
  // block, is left, so every memcpy fits and each buffer handed over holds more than 4 MiB unless
  // it is the last.
  static constexpr std::size_t kCapacity = (std::size_t{4} << 20) + kBlock;

  void run() {
    for (;;) {
      int k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // stop_ is tested before taking a buffer, so the destructor's join does not wait on a
        // buffer that will never be freed.
        changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
        if (stop_) return;
        k = free_.front();
        free_.pop_front();
      }
      Buffer& b = buffers_[k];
      b.size = 0;
      b.damaged = b.last = false;
      char* from = nullptr;
      char* to = nullptr;
      while (b.size + kBlock <= kCapacity) {
        if (!next_block(fp_, from, to)) {
          // A failed read still hands over the text read before it; damaged tells the caller to
          // report truncation once that text is parsed.
          b.damaged = fp_->errcode != 0;
          b.last = true;
          break;
        }
        std::memcpy(b.data.get() + b.size, from, static_cast<std::size_t>(to - from));
        b.size += static_cast<std::size_t>(to - from);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(k);
      }
      changed_.notify_all();
      if (b.last) return;
    }
  }

  BGZF* fp_;
  Buffer buffers_[kBuffers];
  std::deque<int> free_, full_;
  int current_ = -1;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

std::string shown(const char* text, std::size_t length) {
  return std::string(text, length < 60 ? length : 60);
}

// "key=value" of a ##contig=<...> line, or empty.
std::string_view contig_field(std::string_view line, std::string_view key) {
  // Walks the key=value pairs after '<': in "##contig=<ID=chr1,length=1000>", key "ID" gives
  // "chr1" and key "length" gives "1000"; an absent key gives an empty view.
  std::size_t at = line.find('<');
  while (at != std::string_view::npos && at < line.size()) {
    ++at;
    const std::size_t eq = line.find('=', at);
    if (eq == std::string_view::npos) break;
    const std::string_view name = line.substr(at, eq - at);
    std::size_t end = line.find_first_of(",>", eq + 1);
    if (end == std::string_view::npos) end = line.size();
    if (name == key) return line.substr(eq + 1, end - eq - 1);
    at = end;
  }
  return {};
}

std::int64_t parse_length(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

using RecordKind = VcfReader::RecordKind;

// The tabs of [from, end) in order, into `out`, 64 bytes at a time; stops
// once `limit` are found. Returns how many were written: at least `limit`
// when there are that many, and `out` must hold limit + 64.
std::size_t find_tabs(char* from, char* end, char** out, std::size_t limit) {
  std::size_t found = 0;
  // Each pass covers 64 bytes and the loop stops once limit tabs are found, so the count may
  // exceed limit by up to 63; out needs limit + 64 slots because a pass starts below limit and may
  // add 64.
  for (char* base = from; base < end && found < limit; base += 64) {
    const std::size_t left = static_cast<std::size_t>(end - base);
    const std::size_t stop = left < 64 ? left : 64;
    std::uint64_t mask = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    // SSE2 compares 16 bytes at once; bit k of the movemask is byte k of that group, shifted to
    // its place in the 64-bit mask, and the scalar loop below covers the rest, or everything
    // without SSE2.
    for (; k + 16 <= stop; k += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
      mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab))))
              << k;
    }
#endif
    for (; k < stop; ++k)
      if (base[k] == '\t') mask |= std::uint64_t{1} << k;
    // Four positions written whatever the count, so that the usual two or
    // three tabs of 64 bytes cost no branch; those past the count are
    // overwritten by the next ones.
    char** const at = out + found;
    std::size_t n = 0;
    for (int i = 0; i < 4; ++i) {
      // countr_zero gives the lowest set bit and mask &= mask - 1 clears it: for "a\tb\tc" the
      // mask has bits 1 and 3, so base+1 then base+3 are written and n becomes 2.
      at[i] = base + std::countr_zero(mask);
      n += mask != 0;
      mask &= mask - 1;
    }
    for (; mask != 0; mask &= mask - 1) at[n++] = base + std::countr_zero(mask);
    found += n;
  }
  return found;
}

// Examples: REF "A" with ALT "C" is biallelic and with "C,G" multiallelic; "AT" with "A" is other
// (one-character ALTs, longer REF); "A" with "AT" is an indel; a '*' or '.' among the ALTs gives
// other; any '<', '>', '[' or ']' gives symbolic.
RecordKind classify(std::string_view ref, std::string_view alt) {
  if (alt == ".") return RecordKind::invariant;
  if (alt.find_first_of("<>[]") != std::string_view::npos) return RecordKind::symbolic;
  int alts = 0;
  bool single = true, star = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = alt.find(',', start);
    const std::string_view a = alt.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    ++alts;
    if (a.size() != 1) single = false;
    if (a == "*" || a == ".") star = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!single || ref.size() != 1) return single ? RecordKind::other : RecordKind::indel;
  if (star) return RecordKind::other;
  return alts == 1 ? RecordKind::biallelic : RecordKind::multiallelic;
}

}  // namespace

bool is_variant_file(const std::string& path) {
  // Only the format htslib detects is used; the file is closed again at once, and a path that
  // cannot be opened gives false rather than an error.
  quiet_htslib();
  htsFile* f = hts_open(path.c_str(), "r");
  if (f == nullptr) return false;
  const htsExactFormat format = hts_get_format(f)->format;
  hts_close(f);
  return format == vcf || format == bcf;
}

VcfReader::VcfReader(const std::string& path, int threads) : path_(path), h_(std::make_unique<Handles>()) {
  quiet_htslib();
  h_->file = hts_open(path.c_str(), "r");
  if (h_->file == nullptr) fatal(stderr, "Can't open input-file:%s\n", path.c_str());
  const htsFormat* format = hts_get_format(h_->file);
  if (format->format != vcf && format->format != bcf)
    fatal(stderr, "%s: not a VCF or BCF file\n", path.c_str());
  bcf_ = format->format == bcf;
  // bgzf_check_EOF returns 0 only when the end-of-file block is missing; other results, such as a
  // stream whose end cannot be checked, pass.
  if (format->compression == bgzf && bgzf_check_EOF(hts_get_bgzfp(h_->file)) == 0)
    fatal(stderr, "%s: the compressed file is truncated (no end-of-file block)\n", path.c_str());
  // The calling thread parses; the others decompress.
  // BCF decompresses on htslib's threads; text on a thread of its own
  // (read_all), in large buffers.
  threads_ = threads;
  // htslib's threads help only compressed BCF; one thread is kept for parsing, so 4 threads give 3
  // for decompression, and a failure to set them is ignored.
  if (threads > 1 && bcf_ && format->compression != no_compression) (void)hts_set_threads(h_->file, threads - 1);
  if (bcf_) {
    read_bcf_header();
  } else {
    read_text_header();
  }
  // The map's views point into samples_, which no longer grows; columns are reported 1-based after
  // the nine fixed ones, so samples 0 and 2 sharing a name report columns 10 and 12.
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t s = 0; s < samples_.size(); ++s) {
    const auto [it, added] = seen.emplace(samples_[s], s);
    if (!added)
      fatal(stderr, "%s: sample '%s' is named twice in the header (columns %zu and %zu)\n", path.c_str(),
            samples_[s].c_str(), it->second + 10, s + 10);
  }
}

VcfReader::~VcfReader() = default;

void VcfReader::read_text_header() {
  kstring_t& line = h_->line;
  for (;;) {
    const int r = hts_getline(h_->file, KS_SEP_LINE, &line);
    // hts_getline returns -1 at the end and below -1 on a read error; a header that ends before
    // #CHROM is refused either way.
    if (r < -1) fatal(stderr, "%s: the compressed file is truncated or corrupt (in the header)\n", path_.c_str());
    if (r == -1) fatal(stderr, "%s: no #CHROM header line\n", path_.c_str());
    ++line_number_;
    const std::string_view text(line.s, line.l);
    if (text.starts_with("##contig=<")) {
      const std::string_view id = contig_field(text, "ID");
      const std::int64_t length = parse_length(contig_field(text, "length"));
      // Contigs are kept only with an ID and a positive length; lines missing either are passed
      // over without a message.
      if (!id.empty() && length > 0) contigs_.emplace_back(std::string(id), length);
      continue;
    }
    if (text.starts_with("##")) continue;
    // Any line before #CHROM that neither starts with ## nor is #CHROM is refused, so a file whose
    // first line is a record fails here.
    if (!text.starts_with("#CHROM"))
      fatal(stderr, "%s:%lld: expected the #CHROM header line, found '%s'\n", path_.c_str(),
            static_cast<long long>(line_number_), shown(line.s, line.l).c_str());
    std::size_t column = 0, start = 0;
    for (;;) {
      const std::size_t tab = text.find('\t', start);
      const std::string_view field = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (column >= 9) samples_.emplace_back(field);
      ++column;
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // Eight columns means no samples; nine would be FORMAT without a sample and is refused; ten or
    // more give at least one sample.
    if (column < 8 || column == 9)
      fatal(stderr, "%s:%lld: the #CHROM line has %zu columns; expected 8, or FORMAT and samples after INFO\n",
            path_.c_str(), static_cast<long long>(line_number_), column);
    return;
  }
}

void VcfReader::read_bcf_header() {
  h_->header = bcf_hdr_read(h_->file);
  if (h_->header == nullptr) fatal(stderr, "%s: the BCF header cannot be read\n", path_.c_str());
  h_->record = bcf_init();
  const bcf_hdr_t* hdr = h_->header;
  // Samples come from the header's own list; contigs from its contig records, kept on the same
  // terms as in text: an ID and a positive length.
  for (int s = 0; s < bcf_hdr_nsamples(hdr); ++s) samples_.emplace_back(hdr->samples[s]);
  for (int k = 0; k < hdr->nhrec; ++k) {
    const bcf_hrec_t* hrec = hdr->hrec[k];
    if (hrec->type != BCF_HL_CTG) continue;
    std::string id;
    std::int64_t length = -1;
    for (int i = 0; i < hrec->nkeys; ++i) {
      if (std::strcmp(hrec->keys[i], "ID") == 0) id = hrec->vals[i];
      if (std::strcmp(hrec->keys[i], "length") == 0) length = parse_length(hrec->vals[i]);
    }
    if (!id.empty() && length > 0) contigs_.emplace_back(id, length);
  }
}

std::optional<std::int64_t> VcfReader::contig_length(const std::string& chromosome) const {
  for (const auto& [name, length] : contigs_)
    if (name == chromosome) return length;
  return std::nullopt;
}

void VcfReader::select(std::vector<int> population_of, int npop, bool multiallelic, SiteList* sites) {
  // population_of needs one entry per sample, -1 for a sample left out; npop sizes the counts, a
  // fresh GenotypeCounter replaces any earlier one, and sites may be null.
  population_of_ = std::move(population_of);
  npop_ = npop;
  multiallelic_ = multiallelic;
  sites_ = sites;
  counter_ = GenotypeCounter(npop);
}

void VcfReader::record_error(const char* format, ...) {
  char what[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  // CHROM:POS, or CHROM alone before the position is known.
  char position[32] = "";
  // position_ is 0 until a record's position is known, and then only the chromosome is shown:
  // "f.vcf:12: chr1:500: ..." for text, "f.bcf: chr1:500: ..." for BCF and for region reads, which
  // keep line_number_ at 0.
  if (position_ > 0) std::snprintf(position, sizeof position, ":%lld", static_cast<long long>(position_));
  if (line_number_ > 0)
    fatal(stderr, "%s:%lld: %s%s: %s\n", path_.c_str(), static_cast<long long>(line_number_),
          chromosome_.c_str(), position, what);
  fatal(stderr, "%s: %s%s: %s\n", path_.c_str(), chromosome_.c_str(), position, what);
}

void VcfReader::begin_chromosome(const char* name, std::size_t length, std::int64_t position,
                                 RecordSink& sink, bool whole_file) {
  // Comparing bytes first keeps the common case, another record of the same chromosome, free of
  // allocation.
  if (chromosome_.size() == length && std::memcmp(chromosome_.data(), name, length) == 0) return;
  std::string next(name, length);
  if (whole_file) {
    // In a whole-file read the chromosome being left joins finished_; meeting a finished name
    // again means the file's records are not grouped by chromosome.
    if (!chromosome_.empty()) finished_.insert(chromosome_);
    if (finished_.count(next) != 0) {
      const std::string before = chromosome_;
      // chromosome_ and position_ are set first so the message names the returning record.
      chromosome_ = next;
      position_ = position;
      record_error("chromosome '%s' comes back after '%s': the records of a chromosome must be together",
                   next.c_str(), before.c_str());
    }
  }
  chromosome_ = std::move(next);
  // A new chromosome restarts the order check at 0, so its first record may have any position.
  position_ = 0;
  if (sites_ != nullptr) sites_->begin(chromosome_);
  // The sink hears of chromosomes only in whole-file reads.
  if (whole_file) sink.chromosome(chromosome_);
}

bool VcfReader::keep_site(RecordKind kind, std::int64_t position) {
  switch (kind) {
    case RecordKind::invariant:
    case RecordKind::biallelic: break;
    case RecordKind::multiallelic:
      if (multiallelic_) break;
      ++skipped_.multiallelic;
      return false;
    case RecordKind::indel: ++skipped_.indels; return false;
    case RecordKind::symbolic: ++skipped_.symbolic; return false;
    case RecordKind::other: ++skipped_.other; return false;
  }
  // The site list is asked only for kept kinds and after check_order, so its forward-only cursor
  // sees nondecreasing positions.
  if (sites_ != nullptr && !sites_->contains(position)) {
    ++skipped_.not_listed;
    return false;
  }
  return true;
}

void VcfReader::check_order(std::int64_t position) {
  // Equal positions pass; only a decrease is an error, with position_ moved to the offending value
  // so the message points at it.
  if (position < position_) {
    const std::int64_t before = position_;
    position_ = position;
    record_error("position %lld comes after position %lld: positions must not decrease within a chromosome",
                 static_cast<long long>(position), static_cast<long long>(before));
  }
  position_ = position;
}

void VcfReader::begin_tally() {
  // One row of 100 cells per population, indexed a0 * 10 + a1 for alleles 0 to 9; it is
  // reallocated only when npop changes, since end_tally zeroes every cell it uses.
  const std::size_t cells = static_cast<std::size_t>(npop_) * 100;
  if (diploid_table_.size() != cells) diploid_table_.assign(cells, 0);
  missing_pairs_.assign(static_cast<std::size_t>(npop_), 0);
}

void VcfReader::end_tally(unsigned limit) {
  for (int p = 0; p < npop_; ++p) {
    std::int32_t* const row = diploid_table_.data() + static_cast<std::size_t>(p) * 100;
    // Only the limit by limit corner can be nonzero, because tallies are made only for alleles
    // below limit: with 2 alleles, cells 0, 1, 10 and 11 are visited, each nonzero one becoming
    // one add_diploid() of that many genotypes.
    for (unsigned a0 = 0; a0 < limit; ++a0)
      for (unsigned a1 = 0; a1 < limit; ++a1)
        if (row[a0 * 10 + a1] != 0) {
          counter_.add_diploid(site_, p, static_cast<int>(a0), static_cast<int>(a1), row[a0 * 10 + a1]);
          row[a0 * 10 + a1] = 0;
        }
    const std::int32_t missing = missing_pairs_[static_cast<std::size_t>(p)];
    if (missing != 0) counter_.add_missing_diploid(site_, p, missing);
  }
}

void VcfReader::text_record(char* line, std::size_t length, RecordSink& sink, bool whole_file) {
  char* const end = line + length;
  // CHROM, POS, ID, REF, ALT, QUAL, FILTER, INFO, FORMAT: where each starts
  // and stops; `rest` is the first sample's column, null when none follows.
  char* begin[9];
  char* stop[9];
  std::size_t columns = 0;
  char* rest = line;
  // Only the first nine columns are located here; the sample columns start at rest and are found
  // later in bulk.
  while (columns < 9 && rest != nullptr) {
    begin[columns] = rest;
    char* tab = static_cast<char*>(std::memchr(rest, '\t', static_cast<std::size_t>(end - rest)));
    stop[columns++] = tab == nullptr ? end : tab;
    rest = tab == nullptr ? nullptr : tab + 1;
  }
  const auto view = [&](std::size_t k) {
    return std::string_view(begin[k], static_cast<std::size_t>(stop[k] - begin[k]));
  };
  // 8 columns without samples, else FORMAT plus one per sample: 3 samples give 12.
  const std::size_t expected = samples_.empty() ? 8 : 9 + samples_.size();
  const auto count_columns = [&]() {
    std::size_t n = 1;
    for (const char* c = line; c < end; ++c) n += *c == '\t';
    return n;
  };
  if (columns < 2)
    fatal(stderr, "%s:%lld: expected %zu tab-separated columns, found 1\n", path_.c_str(),
          static_cast<long long>(line_number_), expected);
  std::int64_t position = 0;
  const std::string_view pos = view(1);
  // POS must be 1 to 18 digits; otherwise position is forced to 0 before begin_chromosome, so the
  // chromosome still changes and the error names it without a position.
  bool numeric = !pos.empty() && pos.size() <= 18;
  for (std::size_t k = 0; numeric && k < pos.size(); ++k) {
    if (pos[k] < '0' || pos[k] > '9') numeric = false;
    position = position * 10 + (pos[k] - '0');
  }
  if (!numeric) position = 0;
  begin_chromosome(begin[0], view(0).size(), position, sink, whole_file);
  if (!numeric) {
    position_ = 0;
    record_error("POS '%s' is not a number", shown(pos.data(), pos.size()).c_str());
  }
  check_order(position);
  // Too few fixed columns, samples in a file with none, or no FORMAT in one with samples; the full
  // count is taken only for the message.
  if (columns < 8 || (samples_.empty() ? columns > 8 : columns < 9))
    record_error("expected %zu tab-separated columns, found %zu", expected, count_columns());

  const RecordKind kind = classify(view(3), view(4));
  const bool use = keep_site(kind, position);
  if (!use) {
    // A skipped record's sample columns are not walked, so their count is checked here instead;
    // the sink still gets the position, with no counts.
    if (count_columns() != expected) record_error("expected %zu tab-separated columns, found %zu", expected, count_columns());
    sink.record(position, nullptr);
    return;
  }

  const std::string_view alt = view(4);
  // classify has made every ALT one character, so n ALTs take 2n - 1 characters: "C,G" (3
  // characters) gives (3 + 1) / 2 + 1 = 3 alleles with REF.
  const int alleles = kind == RecordKind::invariant ? 1 : static_cast<int>((alt.size() + 1) / 2) + 1;
  const SiteKind site_kind = kind == RecordKind::invariant   ? SiteKind::invariant
                             : kind == RecordKind::biallelic ? SiteKind::biallelic
                                                             : SiteKind::multiallelic;
  counter_.begin(site_, site_kind, alleles);

  if (!samples_.empty()) {
    // Where GT stands in FORMAT; the last FORMAT's answer serves while it repeats.
    const std::string_view format = view(8);
    // FORMAT is parsed only when it differs from the last record's: "GT:AD:DP" gives index 0,
    // "AD:GT" index 1, and a FORMAT without GT is an error.
    if (format != format_ || gt_index_ < 0) {
      format_.assign(format);
      gt_index_ = -1;
      int index = 0;
      std::size_t start = 0;
      for (;;) {
        const std::size_t colon = format.find(':', start);
        if (format.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start) == "GT") {
          gt_index_ = index;
          break;
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
        ++index;
      }
      if (gt_index_ < 0) record_error("no GT field in FORMAT '%s'", shown(format.data(), format.size()).c_str());
    }

    char* q = rest;  // the current sample's column; null past the last column
    const std::size_t nsamples = samples_.size();
    // Diploid calls of one-digit alleles and './.' are tallied per
    // population (cells [p * 100 + a0 * 10 + a1] and [p]) and handed to the
    // counter at the end of the line. Members are read into locals once:
    // the tallies' stores could alias them.
    begin_tally();
    std::int32_t* const table = diploid_table_.data();
    std::int32_t* const missing = missing_pairs_.data();
    const int* const population_of = population_of_.data();
    const int gt_index = gt_index_;
    // The tallies hold one-digit alleles below the site's allele count only, so a biallelic site
    // gives limit 2.
    const unsigned limit = static_cast<unsigned>(alleles < 10 ? alleles : 10);
    int allele[kMaxPloidy];
    // The sample columns' ends: the tabs after them, the last one the line's end.
    if (tab_at_.size() < nsamples + 64) tab_at_.resize(nsamples + 64);
    char** const tab_at = tab_at_.data();
    // Asking for nsamples tabs finds each sample column's end that has a tab after it; the last
    // column normally ends at the line's end (s == found), and a tab after it leaves q non-null
    // for the check after the loop.
    const std::size_t found = rest == nullptr ? 0 : find_tabs(rest, end, tab_at, nsamples);
    for (std::size_t s = 0; s < nsamples; ++s) {
      // q becomes null after the column that ends the line, so meeting null here means too few
      // sample columns.
      if (q == nullptr) record_error("expected %zu tab-separated columns, found %zu", expected, count_columns());
      char* const column_end = s < found ? tab_at[s] : end;
      char* const next = s < found ? column_end + 1 : nullptr;
      const int pop = population_of[s];
      if (pop < 0) {
        q = next;
        continue;
      }
      char* g = q;
      // The loop steps over gt_index ':' separators to the GT subfield; a column with fewer leaves
      // g at column_end, which the slow path below refuses as unreadable.
      if (gt_index > 0)
        for (int skip = gt_index; skip > 0 && g < column_end; ++g)
          if (*g == ':') --skip;
      // The common cases first: a diploid genotype of one-digit alleles,
      // or of two missing ones. (Phased and unphased calls mix at random:
      // the tests are bitwise, not branches.)
      const std::ptrdiff_t width = column_end - g;
      // Example: "0|1:35" loads '0','|','1',':' and tallies cell pop * 100 + 1; "./." at a
      // column's end becomes '.','/','.',':' and counts a missing pair; "1/10" fails the ':' test
      // and takes the slow path.
      if (width >= 3) {
        // The genotype's first four bytes, a ':' standing for the end of a
        // three-byte column.
        unsigned char b[4];
        if (width >= 4) {
          std::memcpy(b, g, 4);
        } else {
          std::memcpy(b, g, 3);
          b[3] = ':';
        }
        if (((b[1] == '/') | (b[1] == '|')) & (b[3] == ':')) {
          const unsigned a0 = static_cast<unsigned>(b[0] - '0'), a1 = static_cast<unsigned>(b[2] - '0');
          if ((a0 < limit) & (a1 < limit)) {
            ++table[static_cast<std::size_t>(pop) * 100 + a0 * 10 + a1];
            q = next;
            continue;
          }
          if ((b[0] == '.') & (b[2] == '.')) {
            ++missing[pop];
            q = next;
            continue;
          }
        }
      }
      int ploidy = 0;
      bool lone = false;
      // A single '.' has no ploidy of its own; add_lone_missing leaves its slot count to finish(),
      // which uses the widest genotype of the record.
      if (g < column_end && *g == '.' && (g + 1 == column_end || g[1] == ':')) {
        lone = true;
        ++g;
      } else {
        for (;;) {
          int a;
          if (g < column_end && *g == '.') {
            a = -1;
            ++g;
          } else if (g < column_end && *g >= '0' && *g <= '9') {
            a = 0;
            while (g < column_end && *g >= '0' && *g <= '9') {
              // Growth stops once a reaches 10^8, so a long digit run cannot overflow int.
              if (a < 100000000) a = a * 10 + (*g - '0');
              ++g;
            }
            if (a >= alleles)
              record_error("sample '%s': allele index %d past the %d listed allele%s", samples_[s].c_str(), a,
                           alleles, alleles == 1 ? "" : "s");
          } else {
            break;
          }
          if (ploidy == kMaxPloidy)
            record_error("sample '%s': a genotype of more than %d alleles", samples_[s].c_str(), kMaxPloidy);
          allele[ploidy++] = a;
          if (g < column_end && (*g == '/' || *g == '|')) {
            ++g;
            continue;
          }
          break;
        }
        // Nothing parsed, or text after the alleles other than ':', makes the genotype unreadable,
        // as with "0/1x" or "A/C"; the message shows the whole subfield, found by walking back to
        // the previous ':' or tab.
        if (ploidy == 0 || (g < column_end && *g != ':')) {
          char* from = g;
          while (from > q && from[-1] != '\t' && from[-1] != ':') --from;
          const char* to = g;
          while (to < column_end && *to != ':') ++to;
          record_error("sample '%s': genotype '%s' cannot be read", samples_[s].c_str(),
                       shown(from, static_cast<std::size_t>(to - from)).c_str());
        }
      }
      if (lone) {
        counter_.add_lone_missing(pop);
      } else {
        counter_.add(site_, pop, allele, ploidy);
      }
      q = next;
    }
    // A column left after the last sample means the line has more columns than the header.
    if (q != nullptr) record_error("expected %zu tab-separated columns, found %zu", expected, count_columns());
    // The tallies join after the samples' single add() calls; the counts are sums, so the order
    // does not change them.
    end_tally(limit);
  }
  // site_ is reused for every record, so the counts the sink receives are overwritten by the next
  // kept record.
  counter_.finish(site_);
  sink.record(position, &site_);
}

template <typename Value>
void VcfReader::bcf_genotypes(const std::uint8_t* data, int width, int stride, int alleles) {
  // BCF's own codes of a missing value and of the end of a short vector in
  // this width, turned into those of 32 bits as htslib's readers do.
  constexpr std::int32_t kMissing = sizeof(Value) == 1   ? bcf_int8_missing
                                    : sizeof(Value) == 2 ? bcf_int16_missing
                                                         : bcf_int32_missing;
  constexpr std::int32_t kEnd = sizeof(Value) == 1   ? bcf_int8_vector_end
                                : sizeof(Value) == 2 ? bcf_int16_vector_end
                                                     : bcf_int32_vector_end;
  if (width > kMaxPloidy) record_error("a genotype of more than %d alleles", kMaxPloidy);
  const std::size_t nsamples = samples_.size();
  const int* const population_of = population_of_.data();
  // Diploid calls of alleles 0 to 9 and two missing alleles are tallied
  // as in the text reader.
  begin_tally();
  std::int32_t* const table = diploid_table_.data();
  std::int32_t* const missing = missing_pairs_.data();
  const unsigned limit = static_cast<unsigned>(alleles < 10 ? alleles : 10);
  int allele[kMaxPloidy];
  for (std::size_t s = 0; s < nsamples; ++s) {
    const int pop = population_of[s];
    if (pop < 0) continue;
    Value v[kMaxPloidy];
    // Each sample's GT lies at s * stride bytes; its width values of Value are copied out of the
    // packed buffer.
    std::memcpy(v, data + s * static_cast<std::size_t>(stride), static_cast<std::size_t>(width) * sizeof(Value));
    // BCF stores an allele as (index + 1) << 1, plus 1 when phased: codes 2 and 3 are allele 0, 4
    // and 5 allele 1, and 0 or 1 a missing allele, whose shifted value is 0.
    if (width == 2) {
      // The end of a vector and the missing value decode to no allele.
      const std::int32_t h0 = static_cast<std::int32_t>(v[0]) >> 1, h1 = static_cast<std::int32_t>(v[1]) >> 1;
      const unsigned a0 = static_cast<unsigned>(h0 - 1), a1 = static_cast<unsigned>(h1 - 1);
      if ((a0 < limit) & (a1 < limit)) {
        ++table[static_cast<std::size_t>(pop) * 100 + a0 * 10 + a1];
        continue;
      }
      if ((h0 == 0) & (h1 == 0)) {
        ++missing[pop];
        continue;
      }
    }
    int ploidy = 0;
    for (int k = 0; k < width; ++k) {
      std::int32_t code = v[k];
      // A shorter genotype in a wider vector ends at kEnd, so haploid calls among diploid ones
      // keep ploidy 1.
      if (code == kEnd) break;
      if (code == kMissing) code = bcf_int32_missing;
      int a = -1;
      if (!bcf_gt_is_missing(code)) {
        a = bcf_gt_allele(code);
        if (a < 0 || a >= alleles)
          record_error("sample '%s': allele index %d past the %d listed allele%s", samples_[s].c_str(), a,
                       alleles, alleles == 1 ? "" : "s");
      }
      allele[ploidy++] = a;
    }
    if (ploidy == 0) record_error("sample '%s': empty genotype", samples_[s].c_str());
    // A single missing allele is counted like the text's lone '.', its slots set at finish().
    if (ploidy == 1 && allele[0] < 0) {
      counter_.add_lone_missing(pop);
    } else {
      counter_.add(site_, pop, allele, ploidy);
    }
  }
  end_tally(limit);
}

void VcfReader::bcf_record(RecordSink& sink, bool whole_file) {
  bcf1_t* rec = h_->record;
  const bcf_hdr_t* hdr = h_->header;
  const char* name = bcf_seqname(hdr, rec);
  if (name == nullptr) fatal(stderr, "%s: a record names an undeclared chromosome\n", path_.c_str());
  const std::int64_t position = rec->pos + 1;
  begin_chromosome(name, std::strlen(name), position, sink, whole_file);
  check_order(position);
  if (bcf_unpack(rec, BCF_UN_STR) < 0) record_error("the record cannot be read");
  const std::string_view ref(rec->n_allele > 0 ? rec->d.allele[0] : "");
  // ALT is rebuilt as text so classify() applies as for text records: alleles "A","C","G" give REF
  // "A" and ALT "C,G", and a record with only REF gets ALT ".".
  std::string alt(rec->n_allele <= 1 ? 1 : 0, '.');
  for (int k = 1; k < rec->n_allele; ++k) {
    if (k > 1) alt.push_back(',');
    alt.append(rec->d.allele[k]);
  }
  const RecordKind kind = classify(ref, alt);
  const bool use = keep_site(kind, position);
  if (!use) {
    sink.record(position, nullptr);
    return;
  }
  const int alleles = kind == RecordKind::invariant ? 1 : rec->n_allele;
  const SiteKind site_kind = kind == RecordKind::invariant   ? SiteKind::invariant
                             : kind == RecordKind::biallelic ? SiteKind::biallelic
                                                             : SiteKind::multiallelic;
  counter_.begin(site_, site_kind, alleles);
  const int nsamples = static_cast<int>(samples_.size());
  if (nsamples > 0) {
    // GT read where the record holds it, in its own integer width.
    if (bcf_unpack(rec, BCF_UN_FMT) < 0) record_error("the record cannot be read");
    const int gt_id = bcf_hdr_id2int(hdr, BCF_DT_ID, "GT");
    const bcf_fmt_t* gt = gt_id < 0 ? nullptr : bcf_get_fmt_id(rec, gt_id);
    if (gt == nullptr || gt->p == nullptr || gt->n <= 0) record_error("no GT field");
    // gt->n values per sample and gt->size bytes per sample become width and stride; the template
    // picks the BCF missing and end codes of that width.
    switch (gt->type) {
      case BCF_BT_INT8: bcf_genotypes<std::int8_t>(gt->p, gt->n, gt->size, alleles); break;
      case BCF_BT_INT16: bcf_genotypes<std::int16_t>(gt->p, gt->n, gt->size, alleles); break;
      case BCF_BT_INT32: bcf_genotypes<std::int32_t>(gt->p, gt->n, gt->size, alleles); break;
      default: record_error("GT is not stored as integers");
    }
  }
  counter_.finish(site_);
  sink.record(position, &site_);
}

void VcfReader::read_all(RecordSink& sink) {
  if (bcf_) {
    int r;
    while ((r = bcf_read(h_->file, h_->header, h_->record)) >= 0) bcf_record(sink, true);
    if (r < -1) {
      if (chromosome_.empty())
        fatal(stderr, "%s: the file is truncated or corrupt before its first record\n", path_.c_str());
      fatal(stderr, "%s: the file is truncated or corrupt after %s:%lld\n", path_.c_str(),
            chromosome_.c_str(), static_cast<long long>(position_));
    }
    return;
  }
  const auto truncated = [&]() {
    if (chromosome_.empty())
      fatal(stderr, "%s: the compressed file is truncated or corrupt before its first record\n", path_.c_str());
    fatal(stderr, "%s: the compressed file is truncated or corrupt after %s:%lld\n", path_.c_str(),
          chromosome_.c_str(), static_cast<long long>(position_));
  };
  if (h_->file->is_bgzf == 0) {
    // Plain text: line by line.
    kstring_t& line = h_->line;
    for (;;) {
      const int r = hts_getline(h_->file, KS_SEP_LINE, &line);
      if (r == -1) break;
      if (r < -1) truncated();
      ++line_number_;
      if (line.l > 0) text_record(line.s, line.l, sink, true);
    }
    return;
  }
  BGZF* const fp = h_->file->fp.bgzf;
  const auto line = [&](char* text, std::size_t length) {
    ++line_number_;
    if (length > 0) text_record(text, length, sink, true);
    return true;
  };
  if (threads_ <= 1) {
    scan_chunks(
        [&](char*& from, char*& to) {
          if (next_block(fp, from, to)) return true;
          if (fp->errcode != 0) truncated();
          return false;
        },
        line);
    return;
  }
  // Decompression on a thread of its own, parsing on this one. Damage is
  // reported once the text in front of it is read, as on one thread.
  Decompressor decompressor(fp);
  // damaged from one buffer is acted on at the next request, after that buffer's lines are parsed,
  // so records before the damage reach the sink as on one thread.
  bool damaged = false;
  scan_chunks(
      [&](char*& from, char*& to) {
        if (damaged) truncated();
        const Decompressor::Buffer* b = decompressor.next();
        if (b == nullptr) return false;
        damaged = b->damaged;
        from = b->data.get();
        to = from + b->size;
        return true;
      },
      line);
  if (damaged) truncated();
}


void VcfReader::load_index() {
  if (bcf_) {
    // The index is loaded once and kept in Handles for later regions; HTS_IDX_SILENT_FAIL makes a
    // missing one give null, reported here.
    if (h_->index == nullptr) h_->index = bcf_index_load3(path_.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    if (h_->index == nullptr)
      fatal(stderr, "%s: --region needs an index (%s.csi): none was found (bcftools index makes one)\n",
            path_.c_str(), path_.c_str());
  } else {
    if (h_->tabix == nullptr) h_->tabix = tbx_index_load3(path_.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    if (h_->tabix == nullptr)
      fatal(stderr,
            "%s: --region needs an index (%s.tbi or .csi): none was found (the file must be bgzipped; "
            "tabix -p vcf makes one)\n",
            path_.c_str(), path_.c_str());
  }
}

void VcfReader::read_region(const GenomeRegion& region, RecordSink& sink) {
  load_index();
  // Region reads restart the per-read state; finished_ is not consulted, since begin_chromosome
  // skips it when whole_file is false.
  line_number_ = 0;
  chromosome_.clear();
  position_ = 0;
  // The iterator takes 0-based half-open bounds: region 100-200 becomes [99, 200), the same bases.
  const hts_pos_t beg = region.start - 1;
  const hts_pos_t end = region.end == kGenomeEnd ? HTS_POS_MAX : region.end;
  hts_itr_t* itr = nullptr;
  if (bcf_) {
    const int tid = bcf_hdr_name2id(h_->header, region.chromosome.c_str());
    if (tid >= 0) itr = bcf_itr_queryi(h_->index, tid, beg, end);
  } else {
    const int tid = tbx_name2id(h_->tabix, region.chromosome.c_str());
    if (tid >= 0) itr = tbx_itr_queryi(h_->tabix, tid, beg, end);
  }
  // A name absent from the index leaves itr null: nothing is read and the sink is not called.
  if (itr == nullptr) return;  // a chromosome without records
  std::unique_ptr<hts_itr_t, void (*)(hts_itr_t*)> owned(itr, hts_itr_destroy);
  begin_chromosome(region.chromosome.data(), region.chromosome.size(), 0, sink, false);
  int r;
  if (bcf_) {
    while ((r = bcf_itr_next(h_->file, itr, h_->record)) >= 0) {
      // The iterator returns records that overlap the region; only those starting inside it are
      // kept, as in the text branch.
      if (h_->record->pos + 1 < region.start || h_->record->pos + 1 > region.end) continue;
      bcf_record(sink, false);
    }
  } else {
    // The index gives where the region's first records lie; from there the
    // text is read in blocks, as a whole file is, up to the first record
    // past the region (the records of a chromosome are together and in
    // order, which indexing needs too).
    r = -1;
    // r stays -1 in this branch, so the check after the branches concerns only BCF; text damage
    // goes through this lambda.
    const auto damaged = [&]() {
      fatal(stderr, "%s: the compressed file is truncated or corrupt in region %s\n", path_.c_str(),
            region.text.c_str());
    };
    if (itr->n_off == 0) return;
    // Only the first chunk's offset is used; reading then runs straight through the file until the
    // region ends.
    if (bgzf_seek(h_->file->fp.bgzf, static_cast<std::int64_t>(itr->off[0].u), SEEK_SET) < 0) damaged();
    bool inside = false;  // a record of the region's chromosome was read
    BGZF* const fp = h_->file->fp.bgzf;
    scan_chunks(
        [&](char*& from, char*& to) {
          if (next_block(fp, from, to)) return true;
          if (fp->errcode != 0) damaged();
          return false;
        },
        [&](char* line, std::size_t length) {
          if (length == 0 || line[0] == '#') return true;
          const char* tab = static_cast<const char*>(std::memchr(line, '\t', length));
          const std::size_t name = tab == nullptr ? length : static_cast<std::size_t>(tab - line);
          // Lines of another chromosome before the region's first record are passed over; once
          // inside, one ends the read, since a chromosome's records are together.
          if (name != region.chromosome.size() || std::memcmp(line, region.chromosome.data(), name) != 0)
            return !inside;
          inside = true;
          std::int64_t pos = 0;
          if (tab != nullptr)
            for (const char* c = tab + 1; c < line + length && *c >= '0' && *c <= '9'; ++c) pos = pos * 10 + (*c - '0');
          // A record past the region's end stops the scan, since positions do not decrease within
          // a chromosome.
          if (pos > region.end) return false;
          // Records that start before the region but reach into it are left out.
          if (pos < region.start) return true;
          text_record(line, length, sink, false);
          return true;
        });
  }
  if (r < -1)
    fatal(stderr, "%s: the compressed file is truncated or corrupt in region %s\n", path_.c_str(),
          region.text.c_str());
}

}  // namespace gadrin
