/*
 * Gathers per-window statistics into a bounded set of spans per chromosome and draws them as an
 * SVG picture. The PlotCollector constructor builds the panels. add turns each window into one row
 * of values in the panels' order and folds that row into its chromosome's spans; merge_pairs
 * halves the spans whenever another would pass kPlotBins. finish concatenates the spans chromosome
 * by chromosome. write_genome_plot lays chromosomes side by side and panels top to bottom, scales
 * each panel from its finite values, and draws each series per chromosome through PathBuilder,
 * which keeps only the extremes of each pixel column.
 */
#include "output/genome_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "base/fatal.h"
#include "stats/site_estimators.h"

namespace gadrin {

// Each window stores twice this many floats, a lowest and a highest per series.
std::size_t GenomePlot::series() const {
  std::size_t n = 0;
  for (const PlotPanel& p : panels) n += p.series.size();
  return n;
}

namespace {

constexpr float kNA = std::numeric_limits<float>::quiet_NaN();

// Returns NA (NaN) for a zero denominator and for any quotient that is not finite, so an empty
// window reads as NA downstream.
float ratio(double numerator, double denominator) {
  if (denominator == 0) return kNA;
  const double r = numerator / denominator;
  return std::isfinite(r) ? static_cast<float>(r) : kNA;
}

}  // namespace

// Pairs are every p<q in layout order, so populations A, B, C give "A / B", "A / C", "B / C". The
// dxy and Fst panels exist only with at least two populations, and Fst only when requested.
// Tajima's D is the only panel with a zero line.
PlotCollector::PlotCollector(const WindowLayout& layout, bool fst) : layout_(layout), fst_(fst) {
  const std::vector<std::string>& pops = layout.populations;
  std::vector<std::string> pairs;
  for (std::size_t p = 0; p < pops.size(); ++p)
    for (std::size_t q = p + 1; q < pops.size(); ++q) pairs.push_back(pops[p] + " / " + pops[q]);
  plot_.panels.push_back({"pi", pops, false});
  if (!pairs.empty()) plot_.panels.push_back({"dxy", pairs, false});
  if (fst_ && !pairs.empty())
    plot_.panels.push_back(
        {layout.fst == FstEstimator::wc ? "Fst (Weir and Cockerham)" : "Fst (Hudson)", pairs, false});
  plot_.panels.push_back({"Tajima's D", pops, true});
}

void PlotCollector::add(const Window& w) {
  const WindowCounts& c = *w.counts;
  // Windows usually arrive chromosome by chromosome, so the last chromosome is tried first. Only
  // on a change is the list searched, and an unseen name gets a new entry, an end of 0 and its own
  // empty bins.
  int chromosome = static_cast<int>(plot_.chromosomes.size()) - 1;
  if (chromosome < 0 || plot_.chromosomes.back() != *w.chromosome) {
    const auto it = std::find(plot_.chromosomes.begin(), plot_.chromosomes.end(), *w.chromosome);
    chromosome = static_cast<int>(it - plot_.chromosomes.begin());
    if (it == plot_.chromosomes.end()) {
      plot_.chromosomes.push_back(*w.chromosome);
      plot_.chromosome_end.push_back(0);
      bins_.emplace_back();
    }
  }
  // The chromosome's length for the layout is the largest window end seen, not the last one.
  std::int64_t& end = plot_.chromosome_end[static_cast<std::size_t>(chromosome)];
  end = std::max(end, w.end);

  // The row must follow the constructor's panel order: pi per population, dxy per pair, Fst per
  // pair when enabled, Tajima's D per population. merge_pairs assumes the row length equals
  // plot_.series().
  std::vector<float>& v = row_;
  v.clear();
  for (const PopulationWindow& p : c.populations)
    v.push_back(ratio(static_cast<double>(p.diffs), static_cast<double>(p.comparisons)));
  for (const PairWindow& q : c.pairs)
    v.push_back(ratio(static_cast<double>(q.diffs), static_cast<double>(q.comparisons)));
  // Weir and Cockerham is a/(a+b+c). Hudson is used only when its denominator is positive and is
  // NA otherwise.
  if (fst_ && !c.pairs.empty())
    for (const PairWindow& q : c.pairs)
      v.push_back(layout_.fst == FstEstimator::wc ? ratio(q.wc_a, q.wc_a + q.wc_b + q.wc_c)
                  : q.hudson_denominator > 0      ? ratio(q.hudson_numerator, q.hudson_denominator)
                                                  : kNA);
  for (const PopulationWindow& p : c.populations) {
    const double d = tajima_d_of(p.classes);
    v.push_back(std::isfinite(d) ? static_cast<float>(d) : kNA);
  }

  Bins& b = bins_[static_cast<std::size_t>(chromosome)];
  const std::size_t n = v.size();
  // A new span is needed when there is none or the last holds per_span windows. At kPlotBins
  // spans, merge_pairs halves them and leaves the last one full, so the window opens a fresh span
  // below. Example: with per_span 1, the 2049th window merges 2048 single-window spans into 1024
  // of two and starts span 1025.
  if (b.spans.empty() || b.in_last >= b.per_span) {
    if (b.spans.size() >= kPlotBins) merge_pairs(b);
  }
  if (!b.spans.empty() && b.in_last < b.per_span) {
    // Into the last span: its end, lowest and highest values.
    b.spans.back().end = w.end;
    // Series s has its lowest at x[2s] and its highest at x[2s+1]. NA values are skipped, so a
    // span stays NaN only while all its windows are NA, and the first finite value replaces a NaN
    // extreme.
    float* x = b.values.data() + (b.spans.size() - 1) * n * 2;
    for (std::size_t s = 0; s < n; ++s) {
      if (!std::isfinite(v[s])) continue;
      if (!std::isfinite(x[2 * s]) || v[s] < x[2 * s]) x[2 * s] = v[s];
      if (!std::isfinite(x[2 * s + 1]) || v[s] > x[2 * s + 1]) x[2 * s + 1] = v[s];
    }
    ++b.in_last;
    return;
  }
  // A fresh span starts with the value as both lowest and highest (NaN for both when NA), so a
  // span's two extremes are finite or NaN together.
  b.spans.push_back({chromosome, w.start, w.end});
  for (std::size_t s = 0; s < n; ++s) b.values.insert(b.values.end(), {v[s], v[s]});
  b.in_last = 1;
}

// Folds spans 2k and 2k+1 into slot k, in place. The destination never lies past the source, so
// each span is read before it is overwritten. The merged span takes the first span's start and the
// second's end; a trailing odd span is kept alone.
void PlotCollector::merge_pairs(Bins& b) const {
  const std::size_t n = plot_.series() * 2;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < b.spans.size(); k += 2, ++kept) {
    float* to = b.values.data() + kept * n;
    const float* first = b.values.data() + k * n;
    GenomePlot::Span span = b.spans[k];
    std::copy(first, first + n, to);
    if (k + 1 < b.spans.size()) {
      span.end = b.spans[k + 1].end;
      const float* second = b.values.data() + (k + 1) * n;
      for (std::size_t s = 0; s < n; s += 2) {
        // The negated comparison is also true when the kept value is NaN, so a finite second span
        // replaces an all-NA first span. Even offsets keep the lower value and odd offsets the
        // higher.
        if (std::isfinite(second[s]) && !(second[s] >= to[s])) to[s] = second[s];
        if (std::isfinite(second[s + 1]) && !(second[s + 1] <= to[s + 1])) to[s + 1] = second[s + 1];
      }
    }
    b.spans[kept] = span;
  }
  // Every span was full: the last merged one is too.
  b.spans.resize(kept);
  b.values.resize(kept * n);
  // Each kept span now stands for twice as many windows. Setting in_last to per_span makes the
  // next add open a new span rather than grow a full one.
  b.per_span *= 2;
  b.in_last = b.per_span;
}

// Returns a copy and leaves the collector unchanged. Windows and values come out grouped by
// chromosome in first-seen order, each chromosome's spans in the order they were added.
GenomePlot PlotCollector::finish() {
  GenomePlot plot = plot_;
  for (Bins& b : bins_) {
    plot.windows.insert(plot.windows.end(), b.spans.begin(), b.spans.end());
    plot.values.insert(plot.values.end(), b.values.begin(), b.values.end());
  }
  return plot;
}

namespace {

constexpr double kFont = 12;        // titles, chromosome names, caption
constexpr double kLegendFont = 11;
constexpr double kTickFont = 10;
constexpr double kEm = 0.7;         // width of a character, in font sizes, kept generously
constexpr double kLeft = 80;        // room for the y tick labels
constexpr double kTop = 30;
constexpr double kPlotWidth = 1000;
constexpr double kPanelGap = 34;    // between a panel and the title of the next
constexpr int kLegendRows = 12;     // entries per legend column
constexpr double kLegendRow = 14;

// The width is estimated from the length only: "dxy" at font 12 counts 3 × 0.7 × 12 = 25.2 pixels.
double text_width(const std::string& text, double font) { return kEm * font * static_cast<double>(text.size()); }

// Escapes the characters that markup reserves in text and attribute values and turns control
// characters into spaces; all other bytes pass through.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Ten colours told apart easily, then hues spread around the wheel at two
// lightnesses.
std::string colour(std::size_t i, std::size_t n) {
  static const char* const ten[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  // The palette is indexed directly, so i must be below n.
  if (n <= 10) return ten[i];
  // Beyond ten series, colours come from HSL to RGB with hue i×360/n, saturation 0.75 and
  // lightness alternating by parity. Example with n 12, i 3: h 90, l 0.58, c 0.63, x 0.315, m
  // 0.265, giving r 0.58, g 0.895, b 0.265, which is "#94e444".
  const double h = std::fmod(static_cast<double>(i) * 360.0 / static_cast<double>(n), 360.0);
  const double s = 0.75, l = i % 2 == 0 ? 0.38 : 0.58;
  const double c = (1 - std::fabs(2 * l - 1)) * s;
  const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1));
  const double m = l - c / 2;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return formatted("#%02x%02x%02x", byte(r + m), byte(g + m), byte(b + m));
}

// 1, 2 or 5 times a power of ten, at least `x`.
double nice_step(double x) {
  // Zero, negative or NaN input gives 1. Example: x 0.03 gives p 0.01 and returns 0.05. The 1e-9
  // slack keeps an x that is already such a step from rounding up to the next one.
  if (!(x > 0)) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  for (const double f : {1.0, 2.0, 5.0, 10.0})
    if (f * p >= x * (1 - 1e-9)) return f * p;
  return 10 * p;
}

std::string number(double v) {
  // Values within 1e-12 of zero print as "0" rather than as float residue; all others print with
  // three significant digits.
  if (std::fabs(v) < 1e-12) return "0";
  return formatted("%.3g", v);
}

struct Scale {
  double lo = 0, hi = 1, step = 0.25;
};

// The range covers both extremes of the panel's series over all windows, skipping NA. An all-NA
// panel gets 0 to 1, an all-positive panel starts at 0, and a zero-line panel always includes 0. A
// flat range is padded by half its value, or by 0.5 at zero. Example: values 0.002 to 0.011 with
// no zero line give lo 0; 0.011/4 gives step 0.005; hi rounds up to 0.015.
Scale scale_of(const GenomePlot& plot, std::size_t first, std::size_t count, bool zero) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  const std::size_t width = plot.series() * 2;
  for (std::size_t w = 0; w < plot.windows.size(); ++w)
    for (std::size_t s = 2 * first; s < 2 * (first + count); ++s) {
      const float v = plot.values[w * width + s];
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, static_cast<double>(v));
      hi = std::max(hi, static_cast<double>(v));
    }
  if (!(lo <= hi)) lo = 0, hi = 1;
  if (zero || lo > 0) lo = std::min(lo, 0.0);
  if (zero) hi = std::max(hi, 0.0);
  if (hi - lo < 1e-12) {
    const double pad = std::fabs(hi) > 0 ? std::fabs(hi) * 0.5 : 0.5;
    lo -= pad, hi += pad;
  }
  Scale s;
  s.step = nice_step((hi - lo) / 4);
  s.lo = std::floor(lo / s.step + 1e-9) * s.step;
  s.hi = std::ceil(hi / s.step - 1e-9) * s.step;
  if (s.hi <= s.lo) s.hi = s.lo + s.step;
  return s;
}

// Words of `text` in lines of at most `width` pixels.
std::vector<std::string> wrapped(const std::string& text, double width) {
  // Words are split at single spaces only, so runs of spaces yield empty words, which put ignores.
  // A word wider than the width gets a line of its own, unbroken.
  std::vector<std::string> lines;
  std::string line, word;
  const auto put = [&] {
    if (word.empty()) return;
    if (!line.empty() && text_width(line + " " + word, kFont) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ') {
      put();
    } else {
      word += c;
    }
  }
  put();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Where each legend column of `names` starts, from `x`, each as wide as its
// longest name; the last entry is where the legend ends.
std::vector<double> legend_columns(const std::vector<std::string>& names, double x) {
  // Each column takes 24 pixels for swatch and gap, then its longest name, then 12 pixels. With no
  // names the result is just {x}, a legend of width 0.
  std::vector<double> at = {x};
  for (std::size_t first = 0; first < names.size(); first += kLegendRows) {
    double longest = 0;
    for (std::size_t i = first; i < std::min(names.size(), first + kLegendRows); ++i)
      longest = std::max(longest, text_width(names[i], kLegendFont));
    at.push_back(at.back() + 24 + longest + 12);
  }
  return at;
}

// One series on one chromosome as path data: the windows' midpoints, at
// most the lowest and the highest value per pixel column, broken at NA.
class PathBuilder {
 public:
  explicit PathBuilder(std::string& d) : d_(d) {}

  // Consecutive points on one pixel column merge into their smallest and largest y, and low_last_
  // records which of the two changed last. A new column first flushes the previous one.
  void point(long x, double y) {
    if (has_column_ && x == column_) {
      if (y < low_) low_ = y, low_last_ = true;
      if (y > high_) high_ = y, low_last_ = false;
      return;
    }
    flush();
    has_column_ = true;
    column_ = x;
    low_ = high_ = y;
    low_last_ = false;
  }
  void gap() {
    flush();
    end_segment();
  }
  void finish() { gap(); }

 private:
  // The first point of a segment is an absolute move. Later points are relative lines: "l"
  // precedes the second point, and the rest repeat it implicitly, separated by spaces. x_ and y_
  // keep the last pixel for the next difference.
  void emit(long x, long y) {
    if (!open_) {
      d_ += formatted("M%ld %ld", x, y);
      open_ = true;
      points_ = 1;
    } else {
      d_ += formatted("%s%ld %ld", points_ == 1 ? "l" : " ", x - x_, y - y_);
      ++points_;
    }
    x_ = x, y_ = y;
  }
  void flush() {
    if (!has_column_) return;
    // The extreme reached first comes first.
    const long a = std::lround(low_last_ ? high_ : low_), b = std::lround(low_last_ ? low_ : high_);
    // A column whose extremes round to the same pixel emits one point.
    emit(column_, a);
    if (b != a) emit(column_, b);
    has_column_ = false;
  }
  void end_segment() {
    // A segment of one point gets "h0", a zero-length line that the round cap draws as a dot.
    if (open_ && points_ == 1) d_ += "h0";
    open_ = false;
  }

  std::string& d_;
  bool has_column_ = false;
  long column_ = 0;
  double low_ = 0, high_ = 0;
  bool low_last_ = false;
  bool open_ = false;
  int points_ = 0;
  long x_ = 0, y_ = 0;
};

}  // namespace

int write_genome_plot(std::FILE* out, const GenomePlot& plot) {
  const std::size_t nchrom = plot.chromosomes.size();
  const std::size_t width_series = plot.series();
  // The chromosomes side by side, each as wide as it is long.
  const double gap = nchrom > 1 ? std::min(12.0, kPlotWidth * 0.2 / static_cast<double>(nchrom - 1)) : 0;
  // Chromosomes are separated by at most 12 pixels, and by a fifth of the width at most in total.
  // The rest is shared in proportion to each end, taken as at least 1. Example: ends of 30 Mb and
  // 10 Mb give gap 12, widths 741 and 247, starting at 80 and 833.
  double total = 0;
  for (const std::int64_t e : plot.chromosome_end) total += static_cast<double>(std::max<std::int64_t>(e, 1));
  std::vector<double> x0(nchrom), span(nchrom);
  double at = kLeft;
  for (std::size_t c = 0; c < nchrom; ++c) {
    x0[c] = at;
    span[c] = (kPlotWidth - gap * static_cast<double>(nchrom - 1)) *
              static_cast<double>(std::max<std::int64_t>(plot.chromosome_end[c], 1)) / total;
    at += span[c] + gap;
  }
  const auto x_of = [&](int c, double position) {
    const std::size_t k = static_cast<std::size_t>(c);
    return x0[k] + span[k] * position / static_cast<double>(std::max<std::int64_t>(plot.chromosome_end[k], 1));
  };

  // The windows of each chromosome, in order.
  std::vector<std::vector<std::size_t>> on(nchrom);
  // finish already groups windows by chromosome and in order, so each list is in drawing order.
  for (std::size_t w = 0; w < plot.windows.size(); ++w)
    on[static_cast<std::size_t>(plot.windows[w].chromosome)].push_back(w);

  // Panels and their legends.
  struct PanelBox {
    double top, height, legend_width;
    int columns;
    Scale scale;
    std::size_t first;
  };
  std::vector<PanelBox> boxes;
  const double legend_x = kLeft + kPlotWidth + 20;
  double y = kTop;
  double legend_right = legend_x;
  std::size_t first = 0;
  for (const PlotPanel& p : plot.panels) {
    PanelBox b;
    // Legends have up to 12 rows per column. A panel is at least 130 pixels high and grows with
    // its rows, e.g. 9 series give 134. first is the panel's offset into each window's series. The
    // first panel's top is 48, and the next panel's title row starts at 212.
    const int n = static_cast<int>(p.series.size());
    const int rows = std::min(n, kLegendRows);
    b.columns = (n + kLegendRows - 1) / kLegendRows;
    b.legend_width = legend_columns(p.series, 0).back();
    b.height = std::max(130.0, rows * kLegendRow + 8);
    b.top = y + kFont + 6;  // the title above
    b.scale = scale_of(plot, first, p.series.size(), p.zero_line);
    b.first = first;
    first += p.series.size();
    y = b.top + b.height + kPanelGap;
    legend_right = std::max(legend_right, legend_x + b.legend_width);
    boxes.push_back(b);
  }
  // Below the last panel come the tick labels, chromosome names and axis title, each a font height
  // plus spacing lower, then the caption.
  const double bottom = boxes.empty() ? kTop : boxes.back().top + boxes.back().height;
  const double tick_labels_y = bottom + 4 + kTickFont + 2;
  const double names_y = tick_labels_y + kFont + 6;
  const double axis_y = names_y + kFont + 6;
  const double width = std::ceil(std::max(legend_right + 10, kLeft + kPlotWidth + 40));
  std::vector<std::string> caption;
  for (const std::string& line : plot.caption)
    for (const std::string& l : wrapped(line, width - 20)) caption.push_back(l);
  const double caption_y = axis_y + 10 + kFont + 4;
  const double height = std::ceil(caption_y + static_cast<double>(caption.size()) * (kFont + 4) + 8);

  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
               "font-family=\"sans-serif\" font-size=\"%.0f\">\n",
               width, height, width, height, kFont);
  std::fprintf(out, "<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width, height);

  for (std::size_t k = 0; k < plot.panels.size(); ++k) {
    const PlotPanel& p = plot.panels[k];
    const PanelBox& b = boxes[k];
    const Scale& s = b.scale;
    // Maps the scale's hi to the panel top and its lo to the bottom.
    const auto y_of = [&](double v) { return b.top + (s.hi - v) / (s.hi - s.lo) * b.height; };
    std::fprintf(out, "<g class=\"panel\">\n");
    std::fprintf(out, "<text class=\"title\" x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\">%s</text>\n", kLeft,
                 b.top - 6, kFont, escaped(p.title).c_str());
    for (std::size_t c = 0; c < nchrom; ++c)
      std::fprintf(out,
                   "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f7f7f7\" "
                   "stroke=\"#999999\" stroke-width=\"0.5\"/>\n",
                   x0[c], b.top, span[c], b.height);
    // The y axis: ticks at multiples of the step, their labels at the left.
    for (double v = s.lo; v <= s.hi + s.step * 1e-6; v += s.step) {
      // The loop's small tolerance keeps the top tick despite rounding accumulated in v. A v that
      // near zero prints as 0.
      const double ty = y_of(v);
      std::fprintf(out, "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\" text-anchor=\"end\">%s</text>\n",
                   kLeft - 6, ty + kTickFont * 0.35, kTickFont, number(std::fabs(v) < s.step * 1e-6 ? 0 : v).c_str());
      std::fprintf(out, "<path class=\"grid\" d=\"M%.1f %.1fH%.1f\" stroke=\"#dddddd\" stroke-width=\"0.5\"/>\n",
                   kLeft - 3, ty, kLeft + kPlotWidth);
    }
    if (p.zero_line)
      std::fprintf(out, "<path class=\"zero\" d=\"M%.1f %.1fH%.1f\" stroke=\"#555555\" stroke-width=\"0.8\"/>\n", kLeft,
                   y_of(0), kLeft + kPlotWidth);
    // The series, one path per chromosome.
    for (std::size_t i = 0; i < p.series.size(); ++i) {
      // Each series has one colour on every chromosome. A path per chromosome keeps lines from
      // crossing the gaps between chromosomes.
      const std::string stroke = colour(i, p.series.size());
      for (std::size_t c = 0; c < nchrom; ++c) {
        std::string d;
        PathBuilder path(d);
        for (const std::size_t w : on[c]) {
          const GenomePlot::Span& sp = plot.windows[w];
          // [0] is the span's lowest value and [1] its highest. Since both are NaN together,
          // testing the lowest is enough.
          const float* v = plot.values.data() + (w * width_series + b.first + i) * 2;
          if (!std::isfinite(v[0])) {
            path.gap();
            continue;
          }
          // Both extremes go on the span's midpoint column, making a vertical stroke where they
          // differ.
          const double mid = (static_cast<double>(sp.start) + static_cast<double>(sp.end)) / 2;
          const long x = std::lround(x_of(sp.chromosome, mid));
          path.point(x, y_of(v[0]));
          path.point(x, y_of(v[1]));
        }
        path.finish();
        // A series with no finite value on this chromosome has empty path data and is left out.
        if (d.empty()) continue;
        std::fprintf(out,
                     "<path class=\"series\" d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" "
                     "stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n",
                     d.c_str(), stroke.c_str());
      }
    }
    // The legend beside the panel, in columns of kLegendRows.
    const std::vector<double> columns = legend_columns(p.series, legend_x);
    // Entry i goes in legend column i/12, row i%12.
    for (std::size_t i = 0; i < p.series.size(); ++i) {
      const int row = static_cast<int>(i) % kLegendRows;
      const double lx = columns[i / kLegendRows];
      const double ly = b.top + kLegendFont + row * kLegendRow;
      std::fprintf(out, "<path class=\"swatch\" d=\"M%.1f %.1fH%.1f\" stroke=\"%s\" stroke-width=\"3\"/>\n", lx,
                   ly - kLegendFont * 0.35, lx + 18, colour(i, p.series.size()).c_str());
      std::fprintf(out, "<text class=\"legend\" x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\">%s</text>\n", lx + 24, ly,
                   kLegendFont, escaped(p.series[i]).c_str());
    }
    std::fprintf(out, "</g>\n");
  }

  // The x axis: ticks in Mb on every chromosome, labels that do not touch
  // the one before, the chromosome's name under them where it fits.
  double last_right = -1;
  for (std::size_t c = 0; c < nchrom; ++c) {
    const double mb = static_cast<double>(std::max<std::int64_t>(plot.chromosome_end[c], 1)) / 1e6;
    // Ticks aim at about 60 pixels apart. A 30 Mb chromosome 741 pixels wide gives nice_step(2.43)
    // = 5, so ticks fall at 0, 5, … 30 Mb.
    const double step = nice_step(60.0 * mb / std::max(span[c], 1.0));
    for (int t = 0;; ++t) {
      const double v = t * step;
      if (v > mb * (1 + 1e-9)) break;
      const double tx = x0[c] + span[c] * v / mb;
      std::fprintf(out, "<path class=\"tick-mark\" d=\"M%.1f %.1fV%.1f\" stroke=\"#555555\" stroke-width=\"0.8\"/>\n",
                   tx, bottom, bottom + 4);
      const std::string label = number(v);
      const double half = text_width(label, kTickFont) / 2;
      // Tick marks are always drawn. A label is dropped when it would come within 4 pixels of the
      // last label placed, even on the previous chromosome, or overrun the picture.
      if (tx - half < last_right + 4 || tx + half > width) continue;
      std::fprintf(out,
                   "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
                   tx, tick_labels_y, kTickFont, label.c_str());
      last_right = tx + half;
    }
  }
  double names_right = -1;
  for (std::size_t c = 0; c < nchrom; ++c) {
    const std::string name = escaped(plot.chromosomes[c]);
    const double half = text_width(plot.chromosomes[c], kFont) / 2;
    const double cx = x0[c] + span[c] / 2;
    // Chromosome names follow the same rule with 6 pixels, and are also dropped where they would
    // start left of the picture.
    if (cx - half < names_right + 6 || cx - half < 0 || cx + half > width) continue;
    std::fprintf(out,
                 "<text class=\"chromosome\" x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
                 cx, names_y, kFont, name.c_str());
    names_right = cx + half;
  }
  std::fprintf(out,
               "<text class=\"axis\" x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\" text-anchor=\"middle\">Position (Mb)</text>\n",
               kLeft + kPlotWidth / 2, axis_y, kFont);
  for (std::size_t i = 0; i < caption.size(); ++i)
    std::fprintf(out, "<text class=\"caption\" x=\"10\" y=\"%.1f\" font-size=\"%.0f\">%s</text>\n",
                 caption_y + static_cast<double>(i) * (kFont + 4), kFont, escaped(caption[i]).c_str());
  std::fprintf(out, "</svg>\n");
  return 0;
}

}  // namespace gadrin
