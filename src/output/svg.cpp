#include "output/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "output/rooting.h"

namespace gadrin {
namespace {

constexpr double kMargin = 20;      // around the drawing
constexpr double kFont = 12;        // the font size of the names
constexpr double kNoteFont = 10;    // support values and the note
constexpr double kRow = 20;         // between two leaves: a line of kFont and a gap
constexpr double kTreeWidth = 480;  // the deepest leaf, when every branch is to scale
constexpr double kLabelGap = 5;     // between a leaf and its name
constexpr double kMinBranch = 3;    // a branch of length 0 or less, so that it shows

// The length of the UTF-8 sequence at p if it encodes a character that XML
// allows (no control character but tab, line feed and carriage return, no
// surrogate, not U+FFFE or U+FFFF), otherwise 0.
int xml_char_length(const unsigned char* p) {
  const unsigned c = p[0];
  auto cont = [&](int i, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return p[i] >= lo && p[i] <= hi;
  };
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const bool second = c == 0xe0 ? cont(1, 0xa0) : c == 0xed ? cont(1, 0x80, 0x9f) : cont(1);
    if (!second || !cont(2)) return 0;
    if (c == 0xef && p[1] == 0xbf && p[2] >= 0xbe) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const bool second = c == 0xf0 ? cont(1, 0x90) : c == 0xf4 ? cont(1, 0x80, 0x8f) : cont(1);
    return second && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Writes `text` as XML character data, escaped.
void write_text(std::FILE* out, const char* text) {
  for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const int n = xml_char_length(p);
    switch (n == 1 ? *p : 0) {
      case '&': std::fprintf(out, "&amp;"); break;
      case '<': std::fprintf(out, "&lt;"); break;
      case '>': std::fprintf(out, "&gt;"); break;
      case '"': std::fprintf(out, "&quot;"); break;
      case '\'': std::fprintf(out, "&apos;"); break;
      default:
        if (n == 0)
          std::fprintf(out, "&#xFFFD;");
        else
          std::fprintf(out, "%.*s", n, reinterpret_cast<const char*>(p));
    }
    p += n == 0 ? 1 : n;
  }
}

// An estimate of the advance of one character in ems, on the wide side of
// the common sans-serif fonts, so that a name fits the room kept for it.
double char_ems(unsigned c) {
  if (c >= 0x1100) return 1.0;  // East Asian scripts and symbols, often full width
  if (c >= 0x80) return 0.8;
  if (std::strchr("mwMW@%", static_cast<int>(c))) return 1.0;
  if ((c >= 'A' && c <= 'Z') || c == '&' || c == '#') return 0.8;
  if (std::strchr(" .,:;!|'`ijlI()[]{}frt", static_cast<int>(c))) return 0.45;
  return 0.65;
}

// The estimated width of `text` as write_text writes it, in ems.
double text_ems(const char* text) {
  double ems = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const int n = xml_char_length(p);
    unsigned c = n == 0 ? 0xfffd : n == 1 ? p[0] : p[0] & (0x7f >> n);
    for (int i = 1; i < n; ++i) c = c << 6 | (p[i] & 0x3f);
    ems += char_ems(c);
    p += n == 0 ? 1 : n;
  }
  return ems;
}

// Support in whole percent, rounded down: 100 only when every replicate has
// the branch.
long long whole_percent(int count, int nboot) { return std::int64_t{count} * 100 / nboot; }

// A round length near `target` > 0: 1, 2 or 5 times a power of ten.
double scale_bar_length(double target) {
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  const double f = target / power;
  return (f < 2 ? 1 : f < 5 ? 2 : 5) * power;
}

// A branch drawn to scale, one of positive finite length; the others are
// drawn kMinBranch long.
bool to_scale(double length) { return std::isfinite(length) && length > 0; }

// Node positions in pixels, indexed as RootedTree::nodes. The root is at the
// left margin; a leaf's row is its place in the preorder and an internal
// node sits halfway between its first and last child.
struct Layout {
  std::vector<double> x, y;
  double scale = 0;  // pixels per unit of length
  double units = 0;  // the length the tree width stands for

  explicit Layout(const RootedTree& t) : x(t.nodes.size()), y(t.nodes.size()) {
    // Depth to scale first, in units, to find the scale.
    std::vector<double> depth(t.nodes.size(), 0);
    for (std::size_t i = 1; i < t.nodes.size(); ++i) {
      const RootedNode& node = t.nodes[i];
      depth[i] = depth[node.parent] + (to_scale(node.length) ? node.length : 0);
      if (node.leaf >= 0) units = std::max(units, depth[i]);
    }
    if (!(units > 0 && std::isfinite(units))) units = 1;  // a flat tree too
    scale = kTreeWidth / units;
    x[0] = kMargin;
    int row = 0;
    for (std::size_t i = 1; i < t.nodes.size(); ++i) {
      const RootedNode& node = t.nodes[i];
      x[i] = x[node.parent] + (to_scale(node.length) ? node.length * scale : kMinBranch);
      if (node.leaf >= 0) y[i] = kMargin + kRow * row++;
    }
    for (std::size_t i = t.nodes.size(); i-- > 0;) {
      const RootedNode& node = t.nodes[i];
      if (node.nchild > 0) y[i] = (y[node.child[0]] + y[node.child[node.nchild - 1]]) / 2;
    }
  }
};

// The note on the branches not drawn to scale, in `buffer` (160 bytes are
// always enough), e.g. "2 branches of negative length and 1 of length 0
// drawn 3 px long"; false when every branch is drawn to scale.
bool note_text(const RootedTree& t, char* buffer, std::size_t size) {
  int negative = 0, zero = 0, infinite = 0;
  for (const RootedNode& node : t.nodes) {
    if (node.parent < 0) continue;
    if (!std::isfinite(node.length))
      ++infinite;
    else
      negative += node.length < 0, zero += node.length == 0;
  }
  const struct {
    int count;
    const char* what;
  } parts[] = {{negative, "of negative length"},
               {zero, "of length 0"},
               {infinite, "of no finite length"}};
  int left = (negative > 0) + (zero > 0) + (infinite > 0);
  if (left == 0) return false;
  std::size_t used = 0;
  bool first = true;
  for (const auto& part : parts) {
    if (part.count == 0) continue;
    --left;
    const char* separator = first ? "" : left == 0 ? " and " : ", ";
    const char* noun = !first ? "" : part.count == 1 ? " branch" : " branches";
    used += static_cast<std::size_t>(std::snprintf(buffer + used, size - used, "%s%d%s %s",
                                                   separator, part.count, noun, part.what));
    first = false;
  }
  std::snprintf(buffer + used, size - used, " drawn %g px long", kMinBranch);
  return true;
}

}  // namespace

int write_svg(std::FILE* out, const TreeView& v) {
  const RootedTree t = root_tree(v);
  const Layout layout(t);
  const std::size_t nnode = t.nodes.size();

  // The picture grows with the rows and with the rightmost text.
  double right = 0, bottom = 0;
  for (std::size_t i = 0; i < nnode; ++i) {
    const RootedNode& node = t.nodes[i];
    right = std::max(right, layout.x[i]);
    if (node.leaf >= 0)
      right = std::max(right, layout.x[i] + kLabelGap + kFont * text_ems(v.names[node.leaf]));
    bottom = std::max(bottom, layout.y[i]);
  }
  // Under the tree: the scale bar, its length, the note and the caption,
  // each line only when there is one.
  char note[160];
  const bool has_note = note_text(t, note, sizeof note);
  const double bar_y = bottom + 30;
  const double bar_text_y = bar_y + 15;
  const double note_y = bar_text_y + 17;
  const double caption_y = (has_note ? note_y : bar_text_y) + 20;
  const double line = v.caption != nullptr ? caption_y : has_note ? note_y : bar_text_y;
  if (has_note) right = std::max(right, kMargin + kNoteFont * text_ems(note));
  if (v.caption != nullptr) right = std::max(right, kMargin + kFont * text_ems(v.caption));
  const double width = std::ceil(right + kMargin);
  const double height = std::ceil(line + kMargin);

  std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"%g\">\n",
               width, height, width, height, kFont);
  std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");

  std::fprintf(out, "<g class=\"branches\" stroke=\"black\" stroke-width=\"1.5\" fill=\"none\">\n");
  for (std::size_t i = 0; i < nnode; ++i) {
    const RootedNode& node = t.nodes[i];
    if (node.nchild > 0)
      std::fprintf(out, "<path d=\"M%.2f %.2fV%.2f\"/>\n", layout.x[i], layout.y[node.child[0]],
                   layout.y[node.child[node.nchild - 1]]);
    if (node.parent < 0) continue;
    char length[32];
    const auto end = std::to_chars(length, length + sizeof length, node.length).ptr;
    std::fprintf(out, "<path d=\"M%.2f %.2fH%.2f\"><title>length %.*s</title></path>\n",
                 layout.x[node.parent], layout.y[i], layout.x[i], static_cast<int>(end - length),
                 length);
  }
  std::fprintf(out, "</g>\n");

  std::fprintf(out, "<g class=\"leaves\">\n");
  for (std::size_t i = 0; i < nnode; ++i) {
    const RootedNode& node = t.nodes[i];
    if (node.leaf < 0) continue;
    std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\">", layout.x[i] + kLabelGap, layout.y[i] + 4);
    write_text(out, v.names[node.leaf]);
    std::fprintf(out, "</text>\n");
  }
  std::fprintf(out, "</g>\n");

  if (v.nboot > 0) {
    std::fprintf(out, "<g class=\"support\" font-size=\"%g\" text-anchor=\"end\">\n", kNoteFont);
    for (std::size_t i = 0; i < nnode; ++i) {
      const RootedNode& node = t.nodes[i];
      if (node.branch < 0) continue;
      std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\">%lld</text>\n", layout.x[i] - 2,
                   layout.y[i] - 4, whole_percent(v.support[node.branch], v.nboot));
    }
    std::fprintf(out, "</g>\n");
  }

  const double bar = scale_bar_length(layout.units / 4);
  std::fprintf(out, "<path class=\"scale-bar\" d=\"M%.2f %.2fH%.2f\" stroke=\"black\" "
               "stroke-width=\"1.5\"/>\n",
               kMargin, bar_y, kMargin + bar * layout.scale);
  std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%g</text>\n",
               kMargin + bar * layout.scale / 2, bar_text_y, bar);
  if (has_note)
    std::fprintf(out, "<text class=\"note\" x=\"%.2f\" y=\"%.2f\" font-size=\"%g\">%s</text>\n",
                 kMargin, note_y, kNoteFont, note);
  if (v.caption != nullptr) {
    std::fprintf(out, "<text class=\"caption\" x=\"%.2f\" y=\"%.2f\">", kMargin, caption_y);
    write_text(out, v.caption);
    std::fprintf(out, "</text>\n");
  }
  std::fprintf(out, "</svg>\n");
  return 0;
}

}  // namespace gadrin
