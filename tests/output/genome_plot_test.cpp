// The genome plot's collector: bounded spans per chromosome that keep the
// lowest and highest values, NA windows, and the picture's paths.
#include "output/genome_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "support/io.h"

namespace gadrin {
namespace {

using testing_support::contents;

WindowLayout two_populations() {
  WindowLayout layout;
  layout.populations = {"north", "south"};
  layout.stats = {"pi", "dxy", "fst"};
  return layout;
}

// A window whose first population has pi = diffs / 100 (NA when diffs < 0).
WindowCounts counts(std::int64_t diffs) {
  WindowCounts c;
  c.reset(2);
  if (diffs >= 0) {
    c.populations[0].diffs = diffs;
    c.populations[0].comparisons = 100;
    c.populations[0].no_sites = 1;
  }
  c.populations[1].diffs = 5;
  c.populations[1].comparisons = 100;
  c.pairs[0].diffs = 7;
  c.pairs[0].comparisons = 100;
  return c;
}

TEST(GenomePlot, LongChromosomesKeepBoundedSpansWithTheirExtremes) {
  PlotCollector collector(two_populations(), false);
  const std::string chr1 = "chr1", chr2 = "chr2";
  const std::int64_t n = 3 * static_cast<std::int64_t>(kPlotBins) + 5;
  for (std::int64_t k = 0; k < n; ++k) {
    const WindowCounts c = counts(k == 1000 ? 99 : k == 2000 ? 0 : 10 + k % 7);
    collector.add(Window{&chr1, 1 + 10 * k, 10 * (k + 1), &c});
  }
  for (std::int64_t k = 0; k < 3; ++k) {
    const WindowCounts c = counts(k == 1 ? -1 : 20);
    collector.add(Window{&chr2, 1 + 10 * k, 10 * (k + 1), &c});
  }
  const GenomePlot plot = collector.finish();
  ASSERT_EQ(plot.chromosomes.size(), 2u);
  EXPECT_EQ(plot.chromosome_end[0], 10 * n);
  std::size_t spans1 = 0;
  float low = 1, high = 0;
  std::int64_t next = 1;
  const std::size_t width = plot.series() * 2;
  for (std::size_t w = 0; w < plot.windows.size(); ++w) {
    if (plot.windows[w].chromosome != 0) continue;
    ++spans1;
    EXPECT_EQ(plot.windows[w].start, next);  // spans cover the windows in order
    next = plot.windows[w].end + 1;
    low = std::min(low, plot.values[w * width]);
    high = std::max(high, plot.values[w * width + 1]);
  }
  EXPECT_EQ(next, 10 * n + 1);
  EXPECT_LE(spans1, kPlotBins);
  EXPECT_GT(spans1, kPlotBins / 4);
  EXPECT_FLOAT_EQ(low, 0.0f);
  EXPECT_FLOAT_EQ(high, 0.99f);
  // chr2 is short: its windows are kept one by one, the NA one as NaN.
  const std::size_t first2 = plot.windows.size() - 3;
  EXPECT_EQ(plot.windows[first2].chromosome, 1);
  EXPECT_TRUE(std::isnan(plot.values[(first2 + 1) * width]));
  EXPECT_FLOAT_EQ(plot.values[(first2 + 2) * width], 0.2f);
}

TEST(GenomePlot, AnNaWindowBreaksTheLine) {
  PlotCollector collector(two_populations(), false);
  const std::string chr1 = "chr1";
  for (std::int64_t k = 0; k < 5; ++k) {
    const WindowCounts c = counts(k == 2 ? -1 : 10 + k);
    collector.add(Window{&chr1, 1 + 100 * k, 100 * (k + 1), &c});
  }
  GenomePlot plot = collector.finish();
  plot.caption = {"Windows of 100 bases"};
  testing_support::File f(std::tmpfile());
  write_genome_plot(f.get(), plot);
  const std::string svg = contents(f.get());
  // The first population's pi: two segments, the second starting anew.
  const std::size_t path = svg.find("<path class=\"series\"");
  ASSERT_NE(path, std::string::npos);
  const std::string line = svg.substr(path, svg.find('\n', path) - path);
  EXPECT_EQ(std::count(line.begin(), line.end(), 'M'), 2) << line;
  EXPECT_NE(svg.find("<text class=\"legend\""), std::string::npos);
  EXPECT_NE(svg.find(">north</text>"), std::string::npos);
  EXPECT_NE(svg.find(">north / south</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Windows of 100 bases</text>"), std::string::npos);
  EXPECT_NE(svg.find(">chr1</text>"), std::string::npos);
  EXPECT_EQ(svg.find("Fst"), std::string::npos);  // not computed
}

}  // namespace
}  // namespace gadrin
