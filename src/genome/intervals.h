// Positions along a genome that the user names: regions (--region), BED
// windows (--windows) and site lists (--sites). Positions are 1-based and
// inclusive throughout; BED's 0-based half-open intervals are converted on
// reading.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace gadrin {

constexpr std::int64_t kGenomeEnd = std::numeric_limits<std::int64_t>::max();

// CHR or CHR:START-END (START-END 1-based inclusive; "CHR:START" and
// "CHR:START-" run to the end). A name that holds ':' is read whole unless
// what follows its last ':' is a range.
struct GenomeRegion {
  std::string text;  // as given
  std::string chromosome;
  std::int64_t start = 1;
  std::int64_t end = kGenomeEnd;
};

// Parses one --region value; a bad range (START after END, a zero, not a
// number) throws Error naming the option and the value.
[[nodiscard]] GenomeRegion parse_region(const std::string& text);

// Regions that overlap on one chromosome throw Error naming both.
void check_regions(const std::vector<GenomeRegion>& regions);

struct Interval {
  std::int64_t start = 0;  // 1-based, inclusive
  std::int64_t end = 0;
};

// BED windows: per chromosome, sorted by start then end; the chromosomes
// in the order they first appear in the file.
struct BedWindows {
  std::vector<std::string> chromosomes;
  std::map<std::string, std::vector<Interval>> windows;
};

// Reads a BED file: CHROM, START, END (0-based, half-open) and any further
// columns; blank lines and lines starting with '#', "track" or "browser"
// are skipped. A line with fewer than three columns, a START or END that is
// not a number, or END <= START throws "FILE:LINE: ...".
[[nodiscard]] BedWindows read_bed_windows(const std::string& path);

// The sites of a --sites file (CHROM<TAB>POS per line), per chromosome,
// sorted. Lines starting with '#' and blank lines are skipped; a line
// without two columns or a POS that is not a positive number throws
// "FILE:LINE: ...".
class SiteList {
 public:
  [[nodiscard]] static SiteList read(const std::string& path);

  // Moves to `chromosome`: the following calls of contains() ask for its
  // positions, in increasing order.
  void begin(const std::string& chromosome);
  [[nodiscard]] bool contains(std::int64_t position);

 private:
  std::map<std::string, std::vector<std::int64_t>> sites_;
  const std::vector<std::int64_t>* current_ = nullptr;
  std::size_t next_ = 0;
};

}  // namespace gadrin
