/*
 * Parses the user's genome positions: --region strings into GenomeRegion values, BED window files
 * into 1-based intervals per chromosome, and --sites files into a SiteList. Both files go through
 * for_each_line, which hands each stripped line and its 1-based number to a lambda that splits it
 * on tabs and checks its numbers with whole_number; bad input goes to fatal with FILE:LINE or the
 * option's value. Windows and sites are sorted per chromosome once read, and SiteList::contains
 * then walks a forward-only cursor that begin() resets.
 */
#include "genome/intervals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/fatal.h"
#include "base/files.h"

namespace gadrin {
namespace {

// A whole decimal integer of 1 to 18 digits, or -1.
std::int64_t whole_number(std::string_view text) {
  // Eighteen digits keep n below 10^18, under the int64 limit of about 9.22 * 10^18, so no input
  // can overflow; a sign, a blank or a decimal point gives -1, and "007" gives 7.
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The tab-separated fields of a line (blanks other than tabs belong to
// fields, as in BED).
std::vector<std::string_view> tab_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Calls `each(line, number)` for every line of the file named by `option`.
template <class Each>
void for_each_line(const std::string& path, const char* option, Each each) {
  FilePtr stream(std::fopen(path.c_str(), "r"));
  if (!stream) fatal(stderr, "Can't open --%s file:%s\n", option, path.c_str());
  std::string line;
  std::int64_t count = 0;
  int number = 0;
  // The loop also runs after a nonzero read_line result while line holds text, so text read in
  // that same call is still handed on; the clear() below resets that test each pass.
  while (read_line(stream.get(), line, count) == 0 || !line.empty()) {
    ++number;
    each(trimmed(line), number);
    line.clear();
  }
  if (std::ferror(stream.get())) fatal(stderr, "%s: cannot be read\n", path.c_str());
}

std::string shown(std::string_view text) { return std::string(text.substr(0, 60)); }

}  // namespace

// Examples: "chr2" keeps start 1 and end kGenomeEnd; "chr2:100" and "chr2:100-" run from 100 to
// kGenomeEnd; "chr2:5-9" gives 5..9; "chr2:x" and "chr2:-5" are not ranges, so the whole text
// becomes the chromosome name.
GenomeRegion parse_region(const std::string& text) {
  GenomeRegion r;
  r.text = text;
  r.chromosome = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    const std::string_view range = std::string_view(text).substr(colon + 1);
    const std::size_t dash = range.find('-');
    const std::string_view first = range.substr(0, dash);
    const std::string_view last = dash == std::string_view::npos ? std::string_view() : range.substr(dash + 1);
    const std::int64_t start = whole_number(first);
    const std::int64_t end = last.empty() ? kGenomeEnd : whole_number(last);
    if (start >= 0 && end >= 0) {
      // Numeric but invalid ranges are refused rather than read as names: "chr2:0-5" (START 0),
      // "chr2:9-5" (END before START) and ":5-9" (no name before the colon).
      if (start == 0 || end < start || colon == 0)
        fatal(stderr,
              "invalid option --region=%s (CHR or CHR:START-END, 1 <= START <= END; see gadrin --help)\n",
              text.c_str());
      r.chromosome = text.substr(0, colon);
      r.start = start;
      r.end = end;
    }
  }
  if (r.chromosome.empty())
    fatal(stderr, "invalid option --region=%s (CHR or CHR:START-END; see gadrin --help)\n", text.c_str());
  return r;
}

void check_regions(const std::vector<GenomeRegion>& regions) {
  // Each pair is compared once; bounds are inclusive, so chr1:1-10 and chr1:10-20 overlap while
  // chr1:1-10 and chr1:11-20 do not.
  for (std::size_t i = 0; i < regions.size(); ++i)
    for (std::size_t j = i + 1; j < regions.size(); ++j) {
      const GenomeRegion& a = regions[i];
      const GenomeRegion& b = regions[j];
      if (a.chromosome == b.chromosome && a.start <= b.end && b.start <= a.end)
        fatal(stderr, "--region=%s and --region=%s overlap\n", a.text.c_str(), b.text.c_str());
    }
}

BedWindows read_bed_windows(const std::string& path) {
  BedWindows bed;
  for_each_line(path, "windows", [&](std::string_view line, int number) {
    if (blank(line) || line[0] == '#' || line.starts_with("track") || line.starts_with("browser"))
      return;
    const std::vector<std::string_view> f = tab_fields(line);
    if (f.size() < 3 || f[0].empty())
      fatal(stderr, "%s:%d: expected CHROM<TAB>START<TAB>END, found '%s'\n", path.c_str(), number,
            shown(line).c_str());
    const std::int64_t start = whole_number(f[1]);
    const std::int64_t end = whole_number(f[2]);
    if (start < 0) fatal(stderr, "%s:%d: START '%s' is not a number\n", path.c_str(), number, shown(f[1]).c_str());
    if (end < 0) fatal(stderr, "%s:%d: END '%s' is not a number\n", path.c_str(), number, shown(f[2]).c_str());
    if (end <= start)
      fatal(stderr, "%s:%d: END %lld is not after START %lld\n", path.c_str(), number,
            static_cast<long long>(end), static_cast<long long>(start));
    const std::string chromosome(f[0]);
    auto [it, added] = bed.windows.try_emplace(chromosome);
    if (added) bed.chromosomes.push_back(chromosome);
    // BED's 0-based half-open [START, END) becomes 1-based inclusive: "chr1 0 100" gives {1, 100},
    // the same 100 bases; END > START keeps start <= end.
    it->second.push_back({start + 1, end});
  });
  for (auto& [name, windows] : bed.windows)
    std::sort(windows.begin(), windows.end(), [](const Interval& a, const Interval& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
  return bed;
}

SiteList SiteList::read(const std::string& path) {
  SiteList list;
  for_each_line(path, "sites", [&](std::string_view line, int number) {
    if (blank(line) || line[0] == '#') return;
    const std::vector<std::string_view> f = tab_fields(line);
    if (f.size() < 2 || f[0].empty())
      fatal(stderr, "%s:%d: expected CHROM<TAB>POS, found '%s'\n", path.c_str(), number,
            shown(line).c_str());
    const std::int64_t position = whole_number(f[1]);
    if (position <= 0)
      fatal(stderr, "%s:%d: POS '%s' is not a positive number\n", path.c_str(), number,
            shown(f[1]).c_str());
    list.sites_[std::string(f[0])].push_back(position);
  });
  for (auto& [name, sites] : list.sites_) std::sort(sites.begin(), sites.end());
  return list;
}

void SiteList::begin(const std::string& chromosome) {
  const auto it = sites_.find(chromosome);
  current_ = it == sites_.end() ? nullptr : &it->second;
  next_ = 0;
}

bool SiteList::contains(std::int64_t position) {
  if (current_ == nullptr) return false;
  while (next_ < current_->size() && (*current_)[next_] < position) ++next_;
  return next_ < current_->size() && (*current_)[next_] == position;
}

}  // namespace gadrin
