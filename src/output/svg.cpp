#include "output/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "output/rooting.h"

namespace gadrin {
namespace {

// Sizes in px for names of 12 px, the default; each scales with the font.
constexpr double kFont = 12;            // the font size of the names
constexpr double kNoteFont = 10;        // support values and the note
constexpr double kMargin = 20;          // around the drawing
constexpr double kRow = 20;             // between two leaves: a line of kFont and a gap
constexpr double kLabelGap = 5;         // between a leaf and its name
constexpr double kLeafBaseline = 4;     // a name's baseline below its branch
constexpr double kSupportGap = 2;       // between a support value and its node
constexpr double kSupportAbove = 4;     // a support value's baseline above its branch
constexpr double kSupportBelow = 2;     // the top of a support value's box below its branch
constexpr double kSupportMiddle = 3.5;  // a support value's baseline right of its node, below it
constexpr double kBarBelow = 30;        // the scale bar below the last row
constexpr double kBarText = 15;         // the bar's length below the bar
constexpr double kNoteBelow = 17;       // the note's first line below the bar's length
constexpr double kNoteLeading = 14;     // between the lines of the note
constexpr double kCaptionBelow = 20;    // the caption's first line below the line above it
constexpr double kCaptionLeading = 16;  // between the lines of the caption
// Sizes that do not scale.
constexpr double kTreeWidth = 480;  // px from the root to the deepest leaf, without a width
constexpr double kMinBranch = 3;    // px, a branch of length 0 or less, so that it shows
constexpr double kLeastTree = 10;   // ems of the names from the root to the deepest leaf, at least

// The sizes of one picture in px, from the names' font size in points.
struct Sizes {
  double font;   // the names
  double small;  // the support values and the note
  double f;      // the factor on the sizes above
  explicit Sizes(double points)
      : font(points * 4 / 3), small(font * kNoteFont / kFont), f(font / kFont) {}
  double operator()(double size) const { return size * f; }
};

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

// Writes `text`, a piece of a zero-terminated string that ends between two
// characters, as XML character data, escaped.
void write_text(std::FILE* out, std::string_view text) {
  const auto end = reinterpret_cast<const unsigned char*>(text.data() + text.size());
  for (auto p = reinterpret_cast<const unsigned char*>(text.data()); p < end;) {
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

// The estimated width of `text`, a piece as write_text takes, as write_text
// writes it, in ems.
double text_ems(std::string_view text) {
  double ems = 0;
  const auto end = reinterpret_cast<const unsigned char*>(text.data() + text.size());
  for (auto p = reinterpret_cast<const unsigned char*>(text.data()); p < end;) {
    const int n = xml_char_length(p);
    unsigned c = n == 0 ? 0xfffd : n == 1 ? p[0] : p[0] & (0x7f >> n);
    for (int i = 1; i < n; ++i) c = c << 6 | (p[i] & 0x3f);
    ems += char_ems(c);
    p += n == 0 ? 1 : n;
  }
  return ems;
}

// The words of `text`: its pieces between spaces.
template <typename Visit>
void for_each_word(std::string_view text, Visit visit) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    visit(start, end);
    at = end;
  }
}

// The widest word of `text` in ems.
double widest_word_ems(std::string_view text) {
  double widest = 0;
  for_each_word(text, [&](std::size_t start, std::size_t end) {
    widest = std::max(widest, text_ems(text.substr(start, end - start)));
  });
  return widest;
}

// `text` broken at spaces into lines of at most `room` px in a font of
// `size` px, each line from the start of its first word to the end of its
// last; a word wider than the room is a line of its own. The whole text as
// one line when room is 0 or when it has no word.
std::vector<std::string_view> lines_of(std::string_view text, double size, double room) {
  std::vector<std::string_view> lines;
  if (room <= 0) return {text};
  std::size_t first = 0, last = 0;  // the line being filled
  bool open = false;
  for_each_word(text, [&](std::size_t start, std::size_t end) {
    if (open && size * text_ems(text.substr(first, end - first)) > room) {
      lines.push_back(text.substr(first, last - first));
      open = false;
    }
    if (!open) first = start, open = true;
    last = end;
  });
  if (open) lines.push_back(text.substr(first, last - first));
  if (lines.empty()) lines.push_back(text);
  return lines;
}

// Support in whole percent, rounded to the nearest with halves up, but 99
// for 99.5 and above when not every replicate has the branch: 100 only when
// every one has it.
long long whole_percent(int count, int nboot) {
  const std::int64_t rounded = (std::int64_t{count} * 200 + nboot) / (std::int64_t{nboot} * 2);
  return rounded == 100 && count < nboot ? 99 : rounded;
}

// A round length near `target` > 0: 1, 2 or 5 times a power of ten.
double scale_bar_length(double target) {
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  const double f = target / power;
  return (f < 2 ? 1 : f < 5 ? 2 : 5) * power;
}

// A branch drawn to scale, one of positive finite length; the others are
// drawn kMinBranch long.
bool to_scale(double length) { return std::isfinite(length) && length > 0; }

// A text's box in px: from one font size above its baseline to a quarter
// of one below it.
struct Box {
  double left, top, right, bottom;
};
Box text_box(double left, double baseline, double size, double ems) {
  return {left, baseline - size, left + size * ems, baseline + size / 4};
}
bool meet(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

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

// The drawing of a rooted tree: node positions in px, indexed as
// RootedTree::nodes. The root is at the left margin; a leaf's row is its
// place in the preorder and an internal node sits halfway between its first
// and last child.
struct Layout {
  const RootedTree& t;
  const TreeView& v;
  Sizes z;
  std::vector<double> depth;  // from the root, in units, the branches to scale only
  std::vector<int> short_branches;  // on the path from the root, drawn kMinBranch long
  std::vector<double> name_width;   // px, of a leaf's name
  double units = 0;  // the depth of the deepest leaf
  bool flat = false;  // no leaf lies deeper than the root: units is then 1
  double width = 0;  // the picture's when given, otherwise 0
  double scale = 0;  // px per unit of length
  std::vector<double> x, y;
  char note[160];
  bool has_note;

  Layout(const RootedTree& tree, const TreeView& view)
      : t(tree),
        v(view),
        z(view.font_size),
        depth(tree.nodes.size(), 0),
        short_branches(tree.nodes.size(), 0),
        name_width(tree.nodes.size(), 0),
        x(tree.nodes.size()),
        y(tree.nodes.size()),
        has_note(note_text(tree, note, sizeof note)) {
    for (std::size_t i = 1; i < t.nodes.size(); ++i) {
      const RootedNode& node = t.nodes[i];
      const bool scaled = to_scale(node.length);
      depth[i] = depth[node.parent] + (scaled ? node.length : 0);
      short_branches[i] = short_branches[node.parent] + (scaled ? 0 : 1);
      if (node.leaf >= 0) {
        units = std::max(units, depth[i]);
        name_width[i] = z.font * text_ems(v.names[node.leaf]);
      }
    }
    if (!(units > 0 && std::isfinite(units))) {
      units = 1;
      flat = true;
    }
  }

  // The room in px that a leaf leaves to the tree when the picture is
  // `picture` wide: what its name, its short branches and the margins leave.
  [[nodiscard]] double room(std::size_t leaf, double picture) const {
    return picture - 2 * z(kMargin) - kMinBranch * short_branches[leaf] - z(kLabelGap) -
           name_width[leaf];
  }
  // A leaf's depth as the scale counts it: in a flat tree every leaf has
  // the whole unit.
  [[nodiscard]] double reach(std::size_t leaf) const { return flat ? units : depth[leaf]; }

  [[nodiscard]] double least_width() const {
    double least = 0;
    for (std::size_t i = 0; i < t.nodes.size(); ++i)
      if (t.nodes[i].leaf >= 0)
        least = std::max(least, -room(i, 0) + reach(i) / units * kLeastTree * z.font);
    if (v.caption != nullptr)
      least = std::max(least, 2 * z(kMargin) + z.font * widest_word_ems(v.caption));
    if (has_note) least = std::max(least, 2 * z(kMargin) + z.small * widest_word_ems(note));
    return least;
  }

  // Fits the scale to the picture's width, or to kTreeWidth without one,
  // and places the nodes.
  void place() {
    if (v.width > 0) {
      width = std::ceil(std::max(v.width, least_width()));
      scale = HUGE_VAL;
      for (std::size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].leaf >= 0 && reach(i) > 0) scale = std::min(scale, room(i, width) / reach(i));
    } else {
      scale = kTreeWidth / units;
    }
    x[0] = z(kMargin);
    int row = 0;
    for (std::size_t i = 1; i < t.nodes.size(); ++i) {
      const RootedNode& node = t.nodes[i];
      x[i] = x[node.parent] + (to_scale(node.length) ? node.length * scale : kMinBranch);
      if (node.leaf >= 0) y[i] = z(kMargin) + z(kRow) * row++;
    }
    for (std::size_t i = t.nodes.size(); i-- > 0;) {
      const RootedNode& node = t.nodes[i];
      if (node.nchild > 0) y[i] = (y[node.child[0]] + y[node.child[node.nchild - 1]]) / 2;
    }
  }

  [[nodiscard]] Box name_box(std::size_t leaf) const {
    return text_box(x[leaf] + z(kLabelGap), y[leaf] + z(kLeafBaseline), z.font,
                    name_width[leaf] / z.font);
  }
};

// Boxes of text indexed by the bands of one row's height that they cross,
// for the search of a free place.
class Boxes {
 public:
  Boxes(double band, double bottom)
      : band_(band), bands_(static_cast<std::size_t>(std::max(0.0, bottom / band)) + 2) {}
  void add(const Box& b) {
    for (std::size_t k = first(b); k <= last(b); ++k) bands_[k].push_back(b);
  }
  [[nodiscard]] bool free(const Box& b) const {
    for (std::size_t k = first(b); k <= last(b); ++k)
      for (const Box& other : bands_[k])
        if (meet(b, other)) return false;
    return true;
  }

 private:
  [[nodiscard]] std::size_t index(double at) const {
    const double k = std::floor(at / band_);
    return k <= 0 ? 0 : std::min(bands_.size() - 1, static_cast<std::size_t>(k));
  }
  [[nodiscard]] std::size_t first(const Box& b) const { return index(b.top); }
  [[nodiscard]] std::size_t last(const Box& b) const { return index(b.bottom); }

  double band_;
  std::vector<std::vector<Box>> bands_;
};

// A support value's place: the right end of its text and its baseline.
struct Place {
  double x, y;
};

// The support value of each node below an internal branch, placed in
// preorder where its box meets no name and no value placed before it and
// stays in the picture, left of `right_edge`, as svg.h says; indexed as the
// nodes.
std::vector<Place> place_support(const Layout& l, const std::vector<std::string>& labels,
                                 double right_edge) {
  const RootedTree& t = l.t;
  const Sizes& z = l.z;
  double bottom = 0;
  for (std::size_t i = 0; i < t.nodes.size(); ++i) bottom = std::max(bottom, l.y[i]);
  Boxes boxes(z(kRow), bottom + z(kRow));
  for (std::size_t i = 0; i < t.nodes.size(); ++i)
    if (t.nodes[i].leaf >= 0) boxes.add(l.name_box(i));
  std::vector<Place> places(t.nodes.size(), Place{0, 0});
  const double step = z.small / 2;
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const RootedNode& node = t.nodes[i];
    if (node.branch < 0) continue;
    const double ems = text_ems(labels[i]);
    const double width = z.small * ems;
    const double start = l.x[i] - z(kSupportGap);
    const double branch_start = l.x[node.parent] + z(kSupportGap);
    const double above = l.y[i] - z(kSupportAbove);
    const double below = l.y[i] + z(kSupportBelow) + z.small;
    Place chosen{start, above};
    bool found = false;
    const auto fits = [&](double right, double baseline) {
      const Box box = text_box(right - width, baseline, z.small, ems);
      if (box.left < 0 || box.top < 0 || box.right > right_edge || !boxes.free(box)) return false;
      chosen = {right, baseline};
      return found = true;
    };
    // Along the branch, above then below.
    for (int k = 0; !found && (k == 0 || start - step * k >= branch_start); ++k)
      if (!fits(start - step * k, above)) fits(start - step * k, below);
    // Right of the node, between the branches to its first and last child.
    if (!found) fits(l.x[i] + z(kSupportGap) + width, l.y[i] + z(kSupportMiddle));
    // Past the branch's start, while inside the picture.
    for (int k = 1; !found && start - step * k - width >= 0; ++k)
      if (start - step * k < branch_start && !fits(start - step * k, above))
        fits(start - step * k, below);
    boxes.add(text_box(chosen.x - width, chosen.y, z.small, ems));
    places[i] = chosen;
  }
  return places;
}

}  // namespace

double svg_least_width(const TreeView& v) {
  const RootedTree t = root_tree(v);
  return Layout(t, v).least_width();
}

double svg_least_width_for_names(const CharMatrix& names, int npop, double font_size) {
  const Sizes z(font_size);
  double widest = 0, narrowest = HUGE_VAL;
  for (int p = 0; p < npop; ++p) {
    const double w = z.font * text_ems(names[p]);
    widest = std::max(widest, w);
    narrowest = std::min(narrowest, w);
  }
  const double margins = 2 * z(kMargin) + z(kLabelGap);
  return std::max(margins + widest, margins + narrowest + kLeastTree * z.font);
}

int write_svg(std::FILE* out, const TreeView& v) {
  const RootedTree t = root_tree(v);
  Layout layout(t, v);
  layout.place();
  const Sizes& z = layout.z;
  const std::size_t nnode = t.nodes.size();

  // The support values, placed before the picture's width is known when
  // it grows with its contents.
  std::vector<std::string> labels(nnode);
  std::vector<Place> places;
  if (v.nboot > 0) {
    for (std::size_t i = 0; i < nnode; ++i)
      if (t.nodes[i].branch >= 0)
        labels[i] = std::to_string(whole_percent(v.support[t.nodes[i].branch], v.nboot));
    places = place_support(layout, labels, layout.width > 0 ? layout.width : HUGE_VAL);
  }

  // The picture grows with the rows and, without a width, with the
  // rightmost text.
  double right = 0, bottom = 0;
  for (std::size_t i = 0; i < nnode; ++i) {
    right = std::max(right, layout.x[i]);
    if (t.nodes[i].leaf >= 0) right = std::max(right, layout.name_box(i).right);
    if (!places.empty() && t.nodes[i].branch >= 0) right = std::max(right, places[i].x);
    bottom = std::max(bottom, layout.y[i]);
  }
  // Under the tree: the scale bar, its length, the note and the caption,
  // each only when there is one, the note and the caption in as many lines
  // as the width asks.
  const double room = layout.width > 0 ? layout.width - 2 * z(kMargin) : 0;
  const std::vector<std::string_view> note_lines =
      layout.has_note ? lines_of(layout.note, z.small, room) : std::vector<std::string_view>{};
  const std::vector<std::string_view> caption_lines =
      v.caption != nullptr ? lines_of(v.caption, z.font, room) : std::vector<std::string_view>{};
  const double bar_y = bottom + z(kBarBelow);
  const double bar_text_y = bar_y + z(kBarText);
  const double note_y = bar_text_y + z(kNoteBelow);
  double line = bar_text_y;
  if (!note_lines.empty()) line = note_y + z(kNoteLeading) * static_cast<double>(note_lines.size() - 1);
  const double caption_y = line + z(kCaptionBelow);
  if (!caption_lines.empty())
    line = caption_y + z(kCaptionLeading) * static_cast<double>(caption_lines.size() - 1);
  for (const std::string_view text : note_lines)
    right = std::max(right, z(kMargin) + z.small * text_ems(text));
  for (const std::string_view text : caption_lines)
    right = std::max(right, z(kMargin) + z.font * text_ems(text));
  const double width = layout.width > 0 ? layout.width : std::ceil(right + z(kMargin));
  const double height = std::ceil(line + z(kMargin));

  std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"%g\">\n",
               width, height, width, height, z.font);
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
    std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\">", layout.x[i] + z(kLabelGap),
                 layout.y[i] + z(kLeafBaseline));
    write_text(out, v.names[node.leaf]);
    std::fprintf(out, "</text>\n");
  }
  std::fprintf(out, "</g>\n");

  if (v.nboot > 0) {
    std::fprintf(out, "<g class=\"support\" font-size=\"%g\" text-anchor=\"end\">\n", z.small);
    for (std::size_t i = 0; i < nnode; ++i) {
      if (t.nodes[i].branch < 0) continue;
      std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", places[i].x, places[i].y,
                   labels[i].c_str());
    }
    std::fprintf(out, "</g>\n");
  }

  const double bar = scale_bar_length(layout.units / 4);
  std::fprintf(out, "<path class=\"scale-bar\" d=\"M%.2f %.2fH%.2f\" stroke=\"black\" "
               "stroke-width=\"1.5\"/>\n",
               z(kMargin), bar_y, z(kMargin) + bar * layout.scale);
  std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%g</text>\n",
               z(kMargin) + bar * layout.scale / 2, bar_text_y, bar);
  for (std::size_t k = 0; k < note_lines.size(); ++k) {
    std::fprintf(out, "<text class=\"note\" x=\"%.2f\" y=\"%.2f\" font-size=\"%g\">", z(kMargin),
                 note_y + z(kNoteLeading) * static_cast<double>(k), z.small);
    write_text(out, note_lines[k]);
    std::fprintf(out, "</text>\n");
  }
  for (std::size_t k = 0; k < caption_lines.size(); ++k) {
    std::fprintf(out, "<text class=\"caption\" x=\"%.2f\" y=\"%.2f\">", z(kMargin),
                 caption_y + z(kCaptionLeading) * static_cast<double>(k));
    write_text(out, caption_lines[k]);
    std::fprintf(out, "</text>\n");
  }
  std::fprintf(out, "</svg>\n");
  return 0;
}

}  // namespace gadrin
