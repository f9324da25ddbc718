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
  // replicates: 67 and 100 percent.
  struct Case {
    const char* name;
    std::vector<std::string> popnames;
    int nboot;
    std::vector<std::string> texts;
  };
  const std::string bad = "bad\xef\xbf\xbd\xef\xbf\xbd";  // \x01 and \xff replaced
  const Case cases[] = {
      {"plain_bootstrap", {"n1", "n2", "n3", "n4", "n5"}, 3,
       {"100", "2", "67", "n1", "n2", "n3", "n4", "n5"}},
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

// The support values of the picture, sorted.
std::vector<std::string> support_labels(const Xml& xml) {
  std::vector<std::string> labels;
  for (const auto& e : xml.elements)
    if (e.name == "text" && in_group(xml, e, "support")) labels.push_back(e.text);
  std::sort(labels.begin(), labels.end());
  return labels;
}

TEST(Svg, SupportInWholePercentRoundedToTheNearest) {
  struct Case {
    int first, second, nboot;
    std::vector<std::string> labels;  // sorted
  };
  const Case cases[] = {
      {2, 3, 3, {"100", "67"}},       // 66.67 up
      {1, 2, 3, {"33", "67"}},        // 33.33 down
      {23, 37, 40, {"58", "93"}},     // 57.5 and 92.5: halves up
      {1, 7, 8, {"13", "88"}},        // 12.5 and 87.5
      {3, 5, 16, {"19", "31"}},       // 18.75 up, 31.25 down
      {89, 91, 200, {"45", "46"}},    // 44.5 and 45.5
      {1, 0, 200, {"0", "1"}},        // 0.5 up; 0 only for none
      {1, 0, 2000, {"0", "0"}},       // 0.05 down
      {0, 5, 5, {"0", "100"}},
      {199, 200, 200, {"100", "99"}},   // 99.5: 100 only when all
      {1999, 2000, 2000, {"100", "99"}},  // 99.95
      {1989, 1990, 2000, {"99", "99"}},   // 99.45 down, 99.5 kept below 100
      {397, 400, 400, {"100", "99"}},     // 99.25
      {2147483646, 2147483647, 2147483647, {"100", "99"}},  // no overflow in count * 200
      {1234803070, 1234803069, 2147483600, {"57", "58"}},   // 57.5 exactly, and just below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second) + " of " +
                 std::to_string(c.nboot));
    FiveLeaves tree;
    tree.support[0] = c.first, tree.support[1] = c.second;
    const Xml xml(tree.svg(c.nboot));
    ASSERT_EQ(xml.error, "");
    EXPECT_EQ(support_labels(xml), c.labels);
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
      {"centre", {}, {"1", "2", "3", "4", "5", "6", "7"}, {"100", "67"}},
      {"midpoint", midpoint(), {"1", "2", "3", "3", "4", "4", "5", "6"}, {"100", "100", "67"}},
      {"leaf_n1", outgroup(0), {"0.5", "0.5", "2", "3", "4", "5", "6", "7"}, {"100", "67"}},
      {"leaf_n5", outgroup(4), {"1", "2", "3", "3", "3", "4", "5", "7"}, {"100", "67"}},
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


// The picture of `tree` at a width in px (0: the natural one) and a font
// size in points.
std::string svg_at(const testing_support::WriterTree& tree, int nboot, TreeRoot root,
                   const char* caption, double width, double font_size) {
  TreeView view = tree.view(nboot, root, caption);
  view.width = width;
  view.font_size = font_size;
  testing_support::File f(std::tmpfile());
  write_svg(f.get(), view);
  return testing_support::contents(f.get());
}

// A text's box, estimated as the picture's layout check does: from one font
// size above its baseline to a quarter of one below it, 0.65 em per
// character (the names here are ASCII), right-aligned for support values.
struct TextBox {
  double left, top, right, bottom;
  std::string text;
};
TextBox box_at(double x, double y, double size, const std::string& text, bool right_aligned) {
  const double width = 0.65 * size * static_cast<double>(text.size());
  const double left = right_aligned ? x - width : x;
  return {left, y - size, left + width, y + size / 4, text};
}
bool meet(const TextBox& a, const TextBox& b) {
  constexpr double kRounding = 0.01;  // coordinates are written to two decimals
  return a.left < b.right - kRounding && b.left < a.right - kRounding &&
         a.top < b.bottom - kRounding && b.top < a.bottom - kRounding;
}
double font_of(const Xml& xml, const Xml::Element& e) {
  const Xml::Element& group = xml.elements[e.parent];
  return group.attrs.count("font-size") ? attr(&group, "font-size") : attr(&xml.elements[0], "font-size");
}
std::vector<TextBox> boxes_of(const Xml& xml, const char* group) {
  std::vector<TextBox> boxes;
  for (const auto& e : xml.elements)
    if (e.name == "text" && in_group(xml, e, group))
      boxes.push_back(box_at(x_of(&e), y_of(&e), font_of(xml, e), e.text,
                             std::strcmp(group, "support") == 0));
  return boxes;
}

// Every support value's box meets no name's box and no other value's box.
void expect_support_apart(const Xml& xml) {
  const std::vector<TextBox> names = boxes_of(xml, "leaves");
  const std::vector<TextBox> values = boxes_of(xml, "support");
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (const TextBox& name : names)
      EXPECT_FALSE(meet(values[i], name)) << values[i].text << " meets the name " << name.text;
    for (std::size_t j = i + 1; j < values.size(); ++j)
      EXPECT_FALSE(meet(values[i], values[j])) << values[i].text << " meets " << values[j].text;
  }
}

// Six leaves: node 7 joins a and b, node 8 joins Y and 7, node 9 joins 8 and
// Z, the centre holds 9, V and W. Rows from the top: Y, a, b, Z, V, W, so
// that node 9 (y 57.5) lies 7.5 px below node 7 (y 50): with branches 0.01
// and 0.02 long between them, their support values at the usual place
// would meet. Support 97, 98 and 99 of 100 on the branches below 7, 8 and 9.
testing_support::WriterTree chained(double a_b, double nine) {
  return testing_support::WriterTree({"a", "b", "Y", "Z", "V", "W"},
                                     {{1, 2}, {3, 7}, {8, 4}, {9, 5, 6}},
                                     {{a_b, a_b}, {1.2, 0.01}, {0.02, 1.3}, {nine, 1.4, 1.5}},
                                     {{1, 2}, {2, 3}, {3, 4}}, {97, 98, 99});
}

TEST(Svg, SupportValuesMeetNoNameAndNoOtherValue) {
  struct Case {
    const char* name;
    double a_b, nine;  // the lengths of the branches to a and b, and below 9
    bool names_beside_node;  // a's and b's names start right of node 7
  };
  const Case cases[] = {
      {"long_branches_to_a_and_b", 1.0, 0.03, false},
      {"names_beside_node_7", 0, 0.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Xml xml(chained(c.a_b, c.nine).written(write_svg, 100));
    ASSERT_EQ(xml.error, "");
    const auto lines = branch_lines(xml);
    const auto node = [&](const char* length) { return lines.find(length)->second; };
    ASSERT_EQ(lines.count("length 0.01"), 1u);
    const Line seven = node("length 0.01"), eight = node("length 0.02");
    const Line nine = node(c.nine == 0.3 ? "length 0.3" : "length 0.03");
    EXPECT_NEAR(seven.y2, 50, 1e-9);
    EXPECT_NEAR(nine.y2, 57.5, 1e-9);
    // 99 and 98, placed first, are where support values go: right-aligned
    // 2 px left of their node, 4 px above its branch.
    const Xml::Element* v99 = xml.text_element("99");
    const Xml::Element* v98 = xml.text_element("98");
    const Xml::Element* v97 = xml.text_element("97");
    ASSERT_TRUE(v99 && v98 && v97);
    EXPECT_NEAR(x_of(v99), nine.x2 - 2, 0.006);
    EXPECT_NEAR(y_of(v99), nine.y2 - 4, 0.006);
    EXPECT_NEAR(x_of(v98), eight.x2 - 2, 0.006);
    EXPECT_NEAR(y_of(v98), eight.y2 - 4, 0.006);
    // 97 there, or just below its branch, would meet 99.
    const TextBox b99 = box_at(x_of(v99), y_of(v99), 10, "99", true);
    EXPECT_TRUE(meet(box_at(seven.x2 - 2, seven.y2 - 4, 10, "97", true), b99));
    EXPECT_TRUE(meet(box_at(seven.x2 - 2, seven.y2 + 12, 10, "97", true), b99));
    // Right of node 7, between its branches to a and b: free unless a's
    // and b's names start there.
    const TextBox beside = box_at(seven.x2 + 2 + 13, seven.y2 + 3.5, 10, "97", true);
    bool beside_meets_a_name = false;
    for (const TextBox& name : boxes_of(xml, "leaves")) beside_meets_a_name |= meet(beside, name);
    EXPECT_EQ(beside_meets_a_name, c.names_beside_node);
    if (!c.names_beside_node) {
      EXPECT_NEAR(x_of(v97), beside.right, 0.006);
      EXPECT_NEAR(y_of(v97), seven.y2 + 3.5, 0.006);
    } else {
      // Left of its branch's start, above or below its branch.
      EXPECT_LT(x_of(v97), eight.x2);
      EXPECT_TRUE(std::abs(y_of(v97) - (seven.y2 - 4)) < 0.006 ||
                  std::abs(y_of(v97) - (seven.y2 + 12)) < 0.006)
          << y_of(v97);
    }
    expect_support_apart(xml);
  }
}

TEST(Svg, WidthIsFittedWithEveryNameInside) {
  // FiveLeaves: names of 1.3 ems (0.65 for n and for a digit), n5 deepest
  // at 13, no branch drawn short. The least width at 9 pt (12 px): margins
  // of 20, the gap of 5, the name's 15.6 and the tree's 10 ems, 120.
  const FiveLeaves five;
  EXPECT_NEAR(svg_least_width(five.view(3)), 180.6, 1e-9);
  EXPECT_NEAR(svg_least_width(five.view(3, midpoint())), 180.6, 1e-9);
  EXPECT_NEAR(svg_least_width_for_names(five.names, 5, 9), 180.6, 1e-9);
  struct Case {
    double width, points;
    double picture;  // the width written
  };
  const Case cases[] = {
      {300, 9, 300}, {1000, 9, 1000}, {181, 9, 181}, {100, 9, 181},  // below the least: the least
      {400, 6, 400}, {600, 15, 600}, {700, 30, 700},
  };
  for (const TreeRoot& root : {TreeRoot{}, midpoint(), outgroup(2)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + " px, " + std::to_string(c.points) + " pt, root kind " +
                   std::to_string(static_cast<int>(root.kind)));
      const Xml xml(svg_at(five, 3, root, nullptr, c.width, c.points));
      ASSERT_EQ(xml.error, "");
      EXPECT_EQ(attr(&xml.elements[0], "width"), c.picture);
      EXPECT_EQ(xml.elements[0].attrs.at("viewBox"),
                "0 0 " + xml.elements[0].attrs.at("width") + " " + xml.elements[0].attrs.at("height"));
      const double font = c.points * 4 / 3;
      const double margin = 20 * font / 12;
      double right = 0;
      for (const TextBox& name : boxes_of(xml, "leaves")) right = std::max(right, name.right);
      // 0.65 em per character is this writer's estimate for these names:
      // the widest one ends at the right margin.
      EXPECT_NEAR(right, c.picture - margin, 0.02);
      EXPECT_GE(attr(&xml.elements[0], "font-size"), font - 1e-4);
    }
  }
  // The names' bound: the longest beside the root, the shortest beside a
  // tree of 10 ems; 'a' is 0.65 em, 'w' 1.
  const testing_support::WriterTree names({"a", "wwwwwwwwwwwwwwwwwwww", "a", "a"},
                                          {{1, 2}, {5, 3, 4}}, {{1, 1}, {1, 1, 1}}, {{1, 2}});
  EXPECT_NEAR(svg_least_width_for_names(names.names, 4, 9), 45 + 240, 1e-9);
  EXPECT_NEAR(svg_least_width_for_names(names.names, 1, 9), 45 + 7.8 + 120, 1e-9);
  // At 30 pt, 40 px: margins and gap of 150, the long name's 800, the
  // short one's 26 and a tree of 400.
  EXPECT_NEAR(svg_least_width_for_names(names.names, 4, 30), 950, 1e-9);
}

TEST(Svg, NoteAndCaptionAreBrokenToTheWidth) {
  // "aaaa" is 2.6 ems, 31.2 px, a space 5.4 px: four words and three spaces
  // fill 141 px of the 160 that a 200 px picture leaves between margins.
  std::string caption;
  for (int w = 0; w < 10; ++w) caption += w ? " aaaa" : "aaaa";
  FiveLeaves tree({"n1", "n2", "n3", "n4", "n5"}, {-5, 6, -1, 2, 3, 4, 7});
  for (const double width : {0.0, 200.0}) {
    SCOPED_TRACE(width);
    const Xml xml(svg_at(tree, 3, {}, caption.c_str(), width, 9));
    ASSERT_EQ(xml.error, "");
    std::vector<const Xml::Element*> captions, notes;
    for (const auto& e : xml.elements) {
      if (e.attrs.count("class") && e.attrs.at("class") == "caption") captions.push_back(&e);
      if (e.attrs.count("class") && e.attrs.at("class") == "note") notes.push_back(&e);
    }
    std::string joined;
    for (const auto* e : captions) joined += (joined.empty() ? "" : " ") + e->text;
    EXPECT_EQ(joined, caption);
    joined.clear();
    for (const auto* e : notes) joined += (joined.empty() ? "" : " ") + e->text;
    EXPECT_EQ(joined, "2 branches of negative length drawn 3 px long");
    const double height = attr(&xml.elements[0], "height");
    if (width == 0) {
      EXPECT_EQ(captions.size(), 1u);
      EXPECT_EQ(notes.size(), 1u);
      continue;
    }
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0]->text, "aaaa aaaa aaaa aaaa");
    EXPECT_EQ(captions[2]->text, "aaaa aaaa");
    EXPECT_GT(notes.size(), 1u);
    for (std::size_t k = 1; k < captions.size(); ++k)
      EXPECT_NEAR(y_of(captions[k]) - y_of(captions[k - 1]), 16, 1e-9);
    for (std::size_t k = 1; k < notes.size(); ++k)
      EXPECT_NEAR(y_of(notes[k]) - y_of(notes[k - 1]), 14, 1e-9);
    EXPECT_GT(y_of(captions[0]) - 12, y_of(notes.back()));
    EXPECT_LE(y_of(captions.back()) + 4, height);
  }
}

TEST(Svg, FontSizeScalesTextRowsAndMargins) {
  struct Case {
    double points;
    const char* written;  // the font-size attribute of the names
  };
  const Case cases[] = {{9, "12"}, {6, "8"}, {18, "24"}, {7.5, "10"}, {36, "48"}};
  FiveLeaves tree({"n1", "n2", "n3", "n4", "n5"}, {5, 6, -1, 2, 3, 4, 7});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    const Xml xml(svg_at(tree, 3, {}, "caption", 0, c.points));
    ASSERT_EQ(xml.error, "");
    const double f = c.points * 4 / 3 / 12;
    EXPECT_EQ(xml.elements[0].attrs.at("font-size"), c.written);
    const Xml::Element* support = nullptr;
    for (const auto& e : xml.elements)
      if (e.attrs.count("class") && e.attrs.at("class") == "support") support = &e;
    ASSERT_NE(support, nullptr);
    EXPECT_NEAR(attr(support, "font-size"), 10 * f, 1e-4);
    EXPECT_NEAR(attr(by_class(xml, "note"), "font-size"), 10 * f, 1e-4);
    // Rows 20 px apart at 12 px, the root at the left margin, names 5 px
    // right of their leaf, and the deepest leaf 480 px right of the root
    // whatever the font.
    std::vector<double> rows;
    for (const TextBox& name : boxes_of(xml, "leaves")) rows.push_back(name.bottom);
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_NEAR(rows[r] - rows[r - 1], 20 * f, 0.02);
    const auto lines = branch_lines(xml);
    const Line n5 = lines.find("length 6")->second;
    EXPECT_NEAR(n5.x2, 20 * f + 480, 0.01);
    EXPECT_NEAR(x_of(xml.text_element("n5")) - n5.x2, 5 * f, 0.01);
    // Every text inside the picture, the first name's top included.
    for (const TextBox& name : boxes_of(xml, "leaves")) EXPECT_GE(name.top, 0);
    EXPECT_LE(y_of(by_class(xml, "caption")) + 4 * f, attr(&xml.elements[0], "height"));
    expect_support_apart(xml);
  }
}

TEST(Svg, TwoHundredLeavesAtEveryWidthAndFont) {
  const TreeRoot roots[] = {TreeRoot{}, midpoint(), outgroup(0), outgroup(137)};
  for (bool balanced : {true, false}) {
    const testing_support::WriterTree tree = big_tree(200, balanced);
    for (const TreeRoot& root : roots) {
      const double names_bound = svg_least_width_for_names(tree.names, 200, 9);
      EXPECT_LE(names_bound, svg_least_width(tree.view(20, root)) + 1e-9);
      for (const double points : {6.0, 9.0, 20.0}) {
        for (const double width : {0.0, 900.0}) {
          SCOPED_TRACE(std::string(balanced ? "balanced" : "caterpillar") + ", root kind " +
                       std::to_string(static_cast<int>(root.kind)) + ", " +
                       std::to_string(points) + " pt, " + std::to_string(width) + " px");
          const Xml xml(svg_at(tree, 20, root, "Figure 1. Two hundred populations", width, points));
          ASSERT_EQ(xml.error, "");
          const double picture = attr(&xml.elements[0], "width");
          TreeView view = tree.view(20, root, "Figure 1. Two hundred populations");
          view.font_size = points;
          const double least = std::ceil(svg_least_width(view));
          EXPECT_EQ(picture, width > 0 ? std::max(width, least) : picture);
          for (const TextBox& name : boxes_of(xml, "leaves")) {
            EXPECT_GE(name.top, 0) << name.text;
            EXPECT_LE(name.right, picture) << name.text;
          }
          for (const TextBox& value : boxes_of(xml, "support")) EXPECT_GE(value.left, 0);
          expect_support_apart(xml);
        }
      }
    }
  }
}

}  // namespace
}  // namespace gadrin
