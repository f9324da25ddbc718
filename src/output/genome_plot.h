// The window statistics along the genome as an SVG picture (--plot): one
// panel row per statistic (pi of each population, dxy of each pair, Fst of
// each pair, Tajima's D of each population), the chromosomes side by side
// with gaps between them and their names under the last panel, the x axis
// in Mb, a legend beside each panel naming its populations or pairs in
// distinct colours, and a caption under everything.
//
// Each series is drawn as one <path> per chromosome through the windows'
// midpoints; a window whose value is NA breaks the line, and a window alone
// between two NA shows as a dot. Where several windows fall on one pixel
// column only their lowest and highest values are kept, so the file's size
// follows the picture's width and not the number of windows (a few MB at
// most for ten populations); the collector keeps a bounded number of spans
// of windows per chromosome, so memory does not grow with them either.
//
// Every element is on a line of its own. Classes for readers of the
// picture: "panel" (a group per statistic, whose <rect class="frame">
// elements are the chromosomes' plotting areas), "title", "tick",
// "legend", "chromosome", "axis" and "caption" texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "genome/windows.h"
#include "output/window_files.h"

namespace gadrin {

struct PlotPanel {
  std::string title;
  std::vector<std::string> series;  // the legend's names, in colour order
  bool zero_line = false;           // a line at 0 (Tajima's D)
};

struct GenomePlot {
  std::vector<PlotPanel> panels;
  std::vector<std::string> chromosomes;    // in the order first seen
  std::vector<std::int64_t> chromosome_end;  // the last window's end
  // Windows, or runs of consecutive windows of one chromosome once it has
  // more than kPlotBins of them, with the lowest and the highest value of
  // each series over them.
  struct Span {
    int chromosome;
    std::int64_t start, end;  // 1-based, inclusive
  };
  std::vector<Span> windows;
  // windows x (every panel's series in order) x (lowest, highest); NaN
  // where every window of the span is NA.
  std::vector<float> values;
  std::vector<std::string> caption;  // lines

  [[nodiscard]] std::size_t series() const;
};

// The spans kept per chromosome at most: when a chromosome has more
// windows, neighbouring spans are merged two by two, so that memory does not
// grow with the number of windows (the picture has fewer pixel columns).
inline constexpr std::size_t kPlotBins = 2048;

// Collects the windows of a run into a plot: pi of each population, dxy of
// each pair, Fst of each pair when `fst` (the layout's estimator), Tajima's
// D of each population.
class PlotCollector {
 public:
  PlotCollector(const WindowLayout& layout, bool fst);
  void add(const Window& window);
  // The plot of the windows added, its caption empty.
  [[nodiscard]] GenomePlot finish();

 private:
  struct Bins {
    std::vector<GenomePlot::Span> spans;
    std::vector<float> values;     // spans x series x 2
    std::int64_t per_span = 1;     // windows a full span holds
    std::int64_t in_last = 0;      // windows in the last span
  };
  void merge_pairs(Bins& b) const;

  WindowLayout layout_;
  bool fst_;
  GenomePlot plot_;  // panels and chromosomes
  std::vector<Bins> bins_;  // per chromosome
  std::vector<float> row_;  // one window's values
};

// Writes the picture. Returns 0.
int write_genome_plot(std::FILE* out, const GenomePlot& plot);

}  // namespace gadrin
