#include "output/newick.h"

#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "output/quoting.h"
#include "output/rooting.h"

namespace gadrin {
namespace {

// A name must be quoted when it holds a character that the Newick grammar
// gives a meaning to: blanks and control characters, punctuation, and the
// underscore, which an unquoted name turns into a blank. An empty name is
// quoted so that it stays visible.
bool needs_quotes(const char* name) {
  if (*name == '\0') return true;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == 0x7f || std::strchr("()[]':;,_", c) != nullptr) return true;
  }
  return false;
}

// The name, in single quotes (an embedded quote doubled) when it needs them.
void write_name(std::FILE* out, const char* name) {
  if (needs_quotes(name)) {
    write_quoted(out, name, '\'');
  } else {
    std::fprintf(out, "%s", name);
  }
}

void write_length(std::FILE* out, double length) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, length);
  std::fprintf(out, ":%.*s", static_cast<int>(result.ptr - text), text);
}

// The label of the branch above `node`: its support, when there are
// replicates and the branch is internal.
void write_label(std::FILE* out, const TreeView& v, const RootedNode& node) {
  if (v.nboot <= 0 || node.branch < 0) return;
  char label[24];
  std::fprintf(out, "%s", format_support(label, sizeof label, v.support[node.branch], v.nboot));
}

}  // namespace

char* format_support(char* buffer, std::size_t size, int count, int nboot) {
  // Hundredths of a percent, in integers so that nothing rounds up to 100.
  const std::int64_t hundredths = std::int64_t{count} * 10000 / nboot;
  const std::int64_t whole = hundredths / 100;
  const std::int64_t fraction = hundredths % 100;
  if (fraction == 0)
    std::snprintf(buffer, size, "%" PRId64, whole);
  else if (fraction % 10 == 0)
    std::snprintf(buffer, size, "%" PRId64 ".%" PRId64, whole, fraction / 10);
  else
    std::snprintf(buffer, size, "%" PRId64 ".%02" PRId64, whole, fraction);
  return buffer;
}

int write_newick(std::FILE* out, const TreeView& v) {
  const RootedTree t = root_tree(v);
  // Depth first over the preorder, without recursion: each entry is a node
  // whose parentheses are open and how many of its children are written.
  std::vector<std::pair<int, int>> open{{0, 0}};
  std::fprintf(out, "(");
  while (!open.empty()) {
    const int index = open.back().first;
    const RootedNode& node = t.nodes[index];
    const int m = open.back().second++;
    if (m == node.nchild) {
      std::fprintf(out, ")");
      if (node.parent >= 0) {
        write_label(out, v, node);
        write_length(out, node.length);
      }
      open.pop_back();
      continue;
    }
    if (m > 0) std::fprintf(out, ",");
    const RootedNode& child = t.nodes[node.child[m]];
    if (child.leaf >= 0) {
      write_name(out, v.names[child.leaf]);
      write_length(out, child.length);
    } else {
      std::fprintf(out, "(");
      open.emplace_back(node.child[m], 0);
    }
  }
  std::fprintf(out, ";\n");
  return 0;
}

}  // namespace gadrin
