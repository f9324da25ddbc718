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
// most for ten populations).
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
  struct Span {
    int chromosome;
    std::int64_t start, end;  // 1-based, inclusive
  };
  std::vector<Span> windows;
  std::vector<float> values;  // windows x (every panel's series in order); NaN: NA
  std::vector<std::string> caption;  // lines

  [[nodiscard]] std::size_t series() const;
};

// Collects the windows of a run into a plot: pi of each population, dxy of
// each pair, Fst of each pair when `fst` (the layout's estimator), Tajima's
// D of each population.
class PlotCollector {
 public:
  PlotCollector(const WindowLayout& layout, bool fst);
  void add(const Window& window);
  [[nodiscard]] GenomePlot& plot() { return plot_; }

 private:
  WindowLayout layout_;
  bool fst_;
  GenomePlot plot_;
};

// Writes the picture. Returns 0.
int write_genome_plot(std::FILE* out, const GenomePlot& plot);

}  // namespace gadrin
