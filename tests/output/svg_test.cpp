#include "output/svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/tree.h"

namespace gadrin {
namespace {

using testing_support::midpoint;
using testing_support::outgroup;

// The five-leaf tree: node 6 joins leaves 4 and 5, node 7 leaves 1 and 2,
// the centre holds 7, 3 and 6; branch table rows (2,3) and (1,3), with 2
// and 3 replicates. Lengths in the order 4, 5, 1, 2, 7, 3, 6 of the nodes
// below the branches.
struct FiveLeaves : testing_support::WriterTree {
  explicit FiveLeaves(const std::vector<std::string>& popnames = {"n1", "n2", "n3", "n4", "n5"},
                      const std::vector<double>& l = {5, 6, 1, 2, 3, 4, 7})
      : WriterTree(popnames, {{4, 5}, {1, 2}, {7, 3, 6}}, {{l[0], l[1]}, {l[2], l[3]}, {l[4], l[5], l[6]}},
                   {{2, 3}, {1, 3}}, {2, 3}) {}
  std::string svg(int nboot, TreeRoot root = {}, const char* caption = nullptr) const {
    return written(write_svg, nboot, root, caption);
  }
};

// A small XML checker: the declaration, one root element, balanced tags,
// double-quoted attributes, text without raw '<' or '>' and with known
// entities only, the whole in valid UTF-8. It keeps every element with its
// attributes and its decoded direct text.
struct Xml {
  struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;
    int parent = -1;  // the enclosing element
  };
  std::vector<Element> elements;
  std::string error;

  explicit Xml(const std::string& doc) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!valid_utf8(doc)) error = "not UTF-8";
    else if (doc.compare(0, decl.size(), decl) != 0) error = "no declaration";
    else parse(doc.c_str() + decl.size());
  }

  static bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char c = s[i];
      const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (n == 0 || i + n > s.size()) return false;
      if (n == 1 && c < 0x20 && c != '\n' && c != '\t') return false;
      for (int k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
      i += n;
    }
    return true;
  }
  // Decodes character data up to `stop`; false on a raw '<', '>' or an
  // unknown entity.
  static bool decode(const char*& p, const char* stop, std::string& out) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    while (*p && !std::strchr(stop, *p)) {
      if (*p == '<' || *p == '>') return false;
      if (*p != '&') {
        out += *p++;
        continue;
      }
      if (std::strncmp(p, "&#xFFFD;", 8) == 0) {
        out += "\xef\xbf\xbd", p += 8;
        continue;
      }
      bool known = false;
      for (const auto& [name, c] : entities)
        if (std::strncmp(p, name, std::strlen(name)) == 0) {
          out += c, p += std::strlen(name), known = true;
          break;
        }
      if (!known) return false;
    }
    return true;
  }
  static std::string word(const char*& p) {
    std::string w;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == ':') w += *p++;
    return w;
  }
  void parse(const char* p) {
    std::vector<int> open;
    bool root_seen = false;
    while (*p && error.empty()) {
      if (*p != '<') {
        std::string text;
        if (!decode(p, "<", text)) error = "bad text";
        else if (!open.empty()) elements[open.back()].text += text;
        else if (text.find_first_not_of(" \n") != std::string::npos) error = "text outside root";
        continue;
      }
      ++p;
      if (*p == '/') {
        ++p;
        const std::string name = word(p);
        if (open.empty() || elements[open.back()].name != name || *p++ != '>') error = "bad close";
        else open.pop_back();
        continue;
      }
      if (open.empty() && root_seen) {
        error = "second root";
        break;
      }
      Element e{word(p), {}, {}, open.empty() ? -1 : open.back()};
      if (e.name.empty()) error = "bad tag";
      while (error.empty() && *p == ' ') {
        ++p;
        const std::string attr = word(p);
        std::string value;
        if (attr.empty() || std::strncmp(p, "=\"", 2) != 0) error = "bad attribute";
        else if (p += 2; !decode(p, "\"", value) || *p++ != '"') error = "bad value";
        else if (!e.attrs.emplace(attr, value).second) error = "repeated attribute";
      }
      const bool empty = *p == '/';
      if (empty) ++p;
      if (*p++ != '>') error = "unterminated tag";
      root_seen = true;
      elements.push_back(e);
      if (!empty) open.push_back(static_cast<int>(elements.size()) - 1);
    }
    if (error.empty() && (!open.empty() || !root_seen)) error = "unbalanced";
  }

  std::vector<std::string> texts(const std::string& name) const {
    std::vector<std::string> out;
    for (const Element& e : elements)
      if (e.name == name) out.push_back(e.text);
    std::sort(out.begin(), out.end());
    return out;
  }
  const Element* text_element(const std::string& text) const {
    for (const Element& e : elements)
      if (e.name == "text" && e.text == text) return &e;
    return nullptr;
  }
};


// A number attribute of the element.
double attr(const Xml::Element* e, const char* name) {
  return e && e->attrs.count(name) ? std::atof(e->attrs.at(name).c_str()) : -1e9;
}
double x_of(const Xml::Element* e) { return attr(e, "x"); }
double y_of(const Xml::Element* e) { return attr(e, "y"); }

// A path of one straight line: "Mx yHx2" or "Mx yVy2".
struct Line {
  double x1, y1, x2, y2;
};
bool line_of(const Xml::Element& e, Line& line) {
  if (e.name != "path" || !e.attrs.count("d")) return false;
  char kind;
  double to;
  if (std::sscanf(e.attrs.at("d").c_str(), "M%lf %lf%c%lf", &line.x1, &line.y1, &kind, &to) != 4)
    return false;
  line.x2 = kind == 'H' ? to : line.x1;
  line.y2 = kind == 'V' ? to : line.y1;
  return kind == 'H' || kind == 'V';
}

bool in_group(const Xml& xml, const Xml::Element& e, const char* group) {
  if (e.parent < 0) return false;
  const Xml::Element& g = xml.elements[e.parent];
  return g.name == "g" && g.attrs.count("class") && g.attrs.at("class") == group;
}
const Xml::Element* by_class(const Xml& xml, const char* name) {
  for (const auto& e : xml.elements)
    if (e.attrs.count("class") && e.attrs.at("class") == name) return &e;
  return nullptr;
}

// The horizontal branches: each path of the branch group with a tooltip,
// keyed by its tooltip.
std::multimap<std::string, Line> branch_lines(const Xml& xml) {
  std::multimap<std::string, Line> lines;
  for (const auto& e : xml.elements) {
    Line line;
    if (e.name != "title" || e.parent < 0) continue;
    const Xml::Element& path = xml.elements[e.parent];
    if (in_group(xml, path, "branches") && line_of(path, line)) lines.emplace(e.text, line);
  }
  return lines;
}

TEST(Svg, WellFormedWithEveryLabel) {
  // The deepest leaf is n5 at 7 + 6 = 13 from the centre: the scale bar is
  // the round length below 13 / 4 = 3.25, that is 2. Support 2 and 3 of 3
  // replicates: 66 and 100 percent.
  struct Case {
    const char* name;
    std::vector<std::string> popnames;
    int nboot;
    std::vector<std::string> texts;
  };
  const std::string bad = "bad\xef\xbf\xbd\xef\xbf\xbd";  // \x01 and \xff replaced
  const Case cases[] = {
      {"plain_bootstrap", {"n1", "n2", "n3", "n4", "n5"}, 3,
       {"100", "2", "66", "n1", "n2", "n3", "n4", "n5"}},
      {"escaped_no_bootstrap", {"a&b", "<i>", "\"q\"", "it's", "bad\x01\xff"}, 0,
       {"\"q\"", "2", "<i>", "a&b", bad, "it's"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiveLeaves tree(c.popnames);
    const std::string doc = tree.svg(c.nboot);
    const Xml xml(doc);
    ASSERT_EQ(xml.error, "") << doc;
    ASSERT_FALSE(xml.elements.empty());
    EXPECT_EQ(xml.elements[0].name, "svg");
    EXPECT_EQ(xml.elements[0].attrs.at("xmlns"), "http://www.w3.org/2000/svg");
    std::vector<std::string> expected = c.texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(xml.texts("text"), expected);
    // Every branch carries its exact length.
    EXPECT_EQ(xml.texts("title"), (std::vector<std::string>{"length 1", "length 2", "length 3",
                                                            "length 4", "length 5", "length 6",
                                                            "length 7"}));
  }
}

TEST(Svg, SupportInWholePercentRoundedDown) {
  struct Case {
    int first, second, nboot;
    std::vector<std::string> labels;  // sorted
  };
  const Case cases[] = {
      {2, 3, 3, {"100", "66"}},
      {1, 7, 8, {"12", "87"}},
      {0, 5, 5, {"0", "100"}},
      {199, 200, 200, {"100", "99"}},
      {2147483646, 2147483647, 2147483647, {"100", "99"}},  // no overflow in count * 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nboot);
    FiveLeaves tree;
    tree.support[0] = c.first, tree.support[1] = c.second;
    const Xml xml(tree.svg(c.nboot));
    ASSERT_EQ(xml.error, "");
    std::vector<std::string> labels;
    for (const auto& e : xml.elements)
      if (e.name == "text" && in_group(xml, e, "support")) labels.push_back(e.text);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(Svg, BranchesAreToScaleAndShortOnesShow) {
  // Leaf 1 hangs by a branch of -1.5, leaf 2 by one of 0: both are drawn 3
  // px right of node 7, at depth 3. Leaf 3 is at 4, leaf 4 at 7 + 5 = 12,
  // leaf 5 at 13.
  FiveLeaves tree({"n1", "n2", "n3", "n4", "n5"}, {5, 6, -1.5, 0, 3, 4, 7});
  const Xml xml(tree.svg(0));
  ASSERT_EQ(xml.error, "");
  const auto* n1 = xml.text_element("n1");
  const auto* n2 = xml.text_element("n2");
  const auto* n3 = xml.text_element("n3");
  const auto* n5 = xml.text_element("n5");
  EXPECT_EQ(x_of(n1), x_of(n2));
  // 13 / 4 = 3.25 gives a bar of 2: 2 / (13 - 4) of the distance n3 to n5.
  const Xml::Element* bar = by_class(xml, "scale-bar");
  ASSERT_NE(bar, nullptr);
  Line bar_line;
  ASSERT_TRUE(line_of(*bar, bar_line));
  const double unit = (x_of(n5) - x_of(n3)) / 9;
  EXPECT_NEAR((bar_line.x2 - bar_line.x1) / unit, 2, 1e-4);
  EXPECT_NEAR(x_of(n3) - x_of(n1), unit - 3, 1e-2);
  // The two short branches start at node 7's vertical line and end 3 px to
  // its right, off that line.
  const auto lines = branch_lines(xml);
  for (const char* title : {"length -1.5", "length 0"}) {
    ASSERT_EQ(lines.count(title), 1u) << title;
    const Line line = lines.find(title)->second;
    EXPECT_NEAR(line.x2 - line.x1, 3, 1e-9) << title;
  }
  ASSERT_EQ(lines.count("length 3"), 1u);
  const Line three = lines.find("length 3")->second;
  EXPECT_NEAR(three.x2 - three.x1, 3 * unit, 1e-2);
  const Xml::Element* note = by_class(xml, "note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text, "1 branch of negative length and 1 of length 0 drawn 3 px long");
  EXPECT_GT(y_of(note), bar_line.y1);
}

TEST(Svg, TheNoteCountsEveryBranchNotToScale) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<double> lengths;
    TreeRoot root;
    const char* note;  // nullptr: no note
  };
  const Case cases[] = {
      {"all_positive", {5, 6, 1, 2, 3, 4, 7}, {}, nullptr},
      {"two_zero", {0, 6, 1, 2, 3, 4, 0}, {}, "2 branches of length 0 drawn 3 px long"},
      {"negative", {-5, 6, -1, 2, 3, 4, 7}, {}, "2 branches of negative length drawn 3 px long"},
      {"three_kinds", {-5, 0, 1, 2, nan, 4, 7}, {},
       "1 branch of negative length, 1 of length 0 and 1 of no finite length drawn 3 px long"},
      {"zero_and_infinite", {0, 6, 1, 2, 3, 4, -INFINITY}, {},
       "1 branch of length 0 and 1 of no finite length drawn 3 px long"},
      // The halves of a zero-length leaf branch split by the root: two.
      {"split_zero", {0, 6, 1, 2, 3, 4, 7}, outgroup(3), "2 branches of length 0 drawn 3 px long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Xml xml(FiveLeaves({"n1", "n2", "n3", "n4", "n5"}, c.lengths).svg(0, c.root));
    ASSERT_EQ(xml.error, "");
    const Xml::Element* note = by_class(xml, "note");
    if (c.note == nullptr) {
      EXPECT_EQ(note, nullptr);
    } else {
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->text, c.note);
    }
    for (const auto& [title, line] : branch_lines(xml)) EXPECT_GE(line.x2 - line.x1, 3) << title;
  }
}

TEST(Svg, FlatTreeStillHasAScale) {
  // Every length 0: the drawing uses one unit for its width, so the bar is
  // the round length below 1 / 4, that is 0.2. Every branch is 3 px long.
  FiveLeaves tree({"n1", "n2", "n3", "n4", "n5"}, {0, 0, 0, 0, 0, 0, 0});
  const std::string doc = tree.svg(0);
  const Xml xml(doc);
  ASSERT_EQ(xml.error, "");
  EXPECT_NE(xml.text_element("0.2"), nullptr);
  EXPECT_EQ(doc.find("nan"), std::string::npos);
  EXPECT_EQ(doc.find("inf"), std::string::npos);
  EXPECT_EQ(x_of(xml.text_element("n1")), x_of(xml.text_element("n5")));
  EXPECT_NE(xml.text_element("7 branches of length 0 drawn 3 px long"), nullptr);
}

TEST(Svg, CaptionIsTheLastLineEscaped) {
  struct Case {
    const char* name;
    const char* caption;
    const char* text;
  };
  const Case cases[] = {
      {"plain", "gadrin -d1 -b20", "gadrin -d1 -b20"},
      {"escaped", "a<b> & \"c\" 'd' \x01\xff \xc3\xa9",
       "a<b> & \"c\" 'd' \xef\xbf\xbd\xef\xbf\xbd \xc3\xa9"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    for (int negative = 0; negative < 2; ++negative) {
      SCOPED_TRACE(std::string(c.name) + (negative ? " with a note" : ""));
      FiveLeaves tree({"n1", "n2", "n3", "n4", "n5"}, {5, 6, negative ? -1.0 : 1.0, 2, 3, 4, 7});
      const Xml xml(tree.svg(3, {}, c.caption));
      ASSERT_EQ(xml.error, "");
      const Xml::Element* caption = by_class(xml, "caption");
      ASSERT_NE(caption, nullptr);
      EXPECT_EQ(caption->name, "text");
      EXPECT_EQ(caption->text, c.caption[0] ? c.text : "");
      // Below every other element, inside the picture.
      for (const auto& e : xml.elements) {
        Line line;
        if (&e != caption && e.name == "text") {
          EXPECT_LT(y_of(&e), y_of(caption) - 12) << e.text;
        }
        if (line_of(e, line)) {
          EXPECT_LT(std::max(line.y1, line.y2), y_of(caption) - 12);
        }
      }
      EXPECT_LE(y_of(caption) + 4, attr(&xml.elements[0], "height"));
    }
  }
  FiveLeaves tree;
  EXPECT_EQ(by_class(Xml(tree.svg(3)), "caption"), nullptr);
}

TEST(Svg, EveryRootKind) {
  // Centre: 7 branches. On a branch: 8, the split one in two halves; the
  // support of a split internal branch shows on both.
  struct Case {
    const char* name;
    TreeRoot root;
    std::vector<std::string> titles;
    std::vector<std::string> support;
  };
  const Case cases[] = {
      {"centre", {}, {"1", "2", "3", "4", "5", "6", "7"}, {"100", "66"}},
      {"midpoint", midpoint(), {"1", "2", "3", "3", "4", "4", "5", "6"}, {"100", "100", "66"}},
      {"leaf_n1", outgroup(0), {"0.5", "0.5", "2", "3", "4", "5", "6", "7"}, {"100", "66"}},
      {"leaf_n5", outgroup(4), {"1", "2", "3", "3", "3", "4", "5", "7"}, {"100", "66"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Xml xml(FiveLeaves().svg(3, c.root));
    ASSERT_EQ(xml.error, "");
    std::vector<std::string> titles;
    for (const std::string& t : c.titles) titles.push_back("length " + t);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(xml.texts("title"), titles);
    std::vector<std::string> support;
    for (const auto& e : xml.elements)
      if (e.name == "text" && in_group(xml, e, "support")) support.push_back(e.text);
    std::sort(support.begin(), support.end());
    EXPECT_EQ(support, c.support);
    // The root's children hang from one vertical line at the left margin.
    const auto lines = branch_lines(xml);
    int from_root = 0;
    for (const auto& [title, line] : lines) from_root += line.x1 == 20;
    EXPECT_EQ(from_root, c.root.kind == TreeRoot::Kind::centre ? 3 : 2);
  }
}

// A tree of n leaves and its view: balanced (the two oldest nodes joined
// at each step) or a caterpillar (the two newest); lengths of -0.02 to 0.08
// with zeros among them, names of growing length and one long one.
testing_support::WriterTree big_tree(int n, bool balanced) {
  std::vector<int> open;
  for (int p = 1; p <= n; ++p) open.push_back(p);
  std::vector<std::vector<int>> join;
  std::vector<std::vector<double>> lengths;
  std::vector<std::vector<int>> branch_rows;
  std::vector<int> counts;
  for (int k = 0; k < n - 2; ++k) {
    const int nchild = k == n - 3 ? 3 : 2;
    join.emplace_back(3, 0);
    lengths.emplace_back(3, 0.0);
    for (int m = 0; m < 3; ++m) {
      int node = 0;
      if (m < nchild) {
        const std::size_t at = balanced ? 0 : open.size() - 1;
        node = open[at];
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
      }
      join.back()[static_cast<std::size_t>(m)] = node;
      lengths.back()[static_cast<std::size_t>(m)] = ((k * 7 + m * 3) % 11 - 2) * 0.01;
      if (node > n) {
        branch_rows.push_back({node - n, k + 1});
        counts.push_back(static_cast<int>(counts.size()) % 21);
      }
    }
    open.push_back(n + k + 1);
  }
  std::vector<std::string> names;
  char name[64];
  for (int p = 0; p < n; ++p) {
    std::snprintf(name, sizeof name, p == n / 2 ? "a much longer name, number %d" : "pop%d", p);
    names.emplace_back(name);
  }
  return testing_support::WriterTree(names, join, lengths, branch_rows, counts);
}

TEST(Svg, TwoHundredLeavesFitWithoutOverlap) {
  const TreeRoot roots[] = {TreeRoot{}, midpoint(), outgroup(0), outgroup(137)};
  for (bool balanced : {true, false}) {
    const testing_support::WriterTree tree = big_tree(200, balanced);
    for (const TreeRoot& root : roots) {
      SCOPED_TRACE(std::string(balanced ? "balanced" : "caterpillar") + ", root kind " +
                   std::to_string(static_cast<int>(root.kind)) + " " + std::to_string(root.leaf));
      const Xml xml(tree.written(write_svg, 20, root, "Figure 1. Two hundred populations"));
      ASSERT_EQ(xml.error, "");
      const double width = attr(&xml.elements[0], "width");
      const double height = attr(&xml.elements[0], "height");
      const double font = attr(&xml.elements[0], "font-size");
      const auto& svg_attrs = xml.elements[0].attrs;
      EXPECT_EQ(svg_attrs.at("viewBox"),
                "0 0 " + svg_attrs.at("width") + " " + svg_attrs.at("height"));
      EXPECT_EQ(font, 12);
      std::vector<double> rows;
      for (const auto& e : xml.elements) {
        Line line;
        if (line_of(e, line)) {
          EXPECT_GE(std::min(line.x1, line.x2), 0);
          EXPECT_LE(std::max(line.x1, line.x2), width);
          EXPECT_GE(std::min(line.y1, line.y2), 0);
          EXPECT_LE(std::max(line.y1, line.y2), height);
        }
        if (e.name != "text") continue;
        // The text's box, from its baseline up one font size and right by
        // 0.65 em per character (all ASCII here), stays inside.
        const double size = e.attrs.count("font-size") ? attr(&e, "font-size")
                            : xml.elements[e.parent].attrs.count("font-size")
                                ? attr(&xml.elements[e.parent], "font-size")
                                : font;
        EXPECT_GE(x_of(&e), 0) << e.text;
        EXPECT_GE(y_of(&e) - size, 0) << e.text;
        EXPECT_LE(y_of(&e) + 0.3 * size, height) << e.text;
        if (!e.attrs.count("text-anchor") && !in_group(xml, e, "support")) {
          EXPECT_LE(x_of(&e) + 0.65 * size * static_cast<double>(e.text.size()), width) << e.text;
        }
        if (in_group(xml, e, "leaves")) rows.push_back(y_of(&e));
      }
      ASSERT_EQ(rows.size(), 200u);
      std::sort(rows.begin(), rows.end());
      for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_GE(rows[r] - rows[r - 1], font);
      const Xml::Element* caption = by_class(xml, "caption");
      ASSERT_NE(caption, nullptr);
      EXPECT_GT(y_of(caption) - font, rows.back());
    }
  }
}

}  // namespace
}  // namespace gadrin
