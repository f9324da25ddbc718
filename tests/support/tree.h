// A tree as the tree writers receive it (output/newick.h), owning its
// tables, for the tests of the writers and of the rooting.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "output/newick.h"
#include "support/io.h"

namespace gadrin::testing_support {

struct WriterTree {
  int npop;
  CharMatrix names;
  NjTree tree;
  IntMatrix branches;
  IntVector support;

  // The names, the join table's node and length rows (missing entries 0),
  // the branch table's rows and the support counts (missing ones 0).
  WriterTree(const std::vector<std::string>& popnames, const std::vector<std::vector<int>>& join,
             const std::vector<std::vector<double>>& lengths,
             const std::vector<std::vector<int>>& branch_rows, const std::vector<int>& counts = {})
      : npop(static_cast<int>(popnames.size())),
        names(char_matrix(npop, 64)),
        tree{int_matrix(npop - 2, 3), double_matrix(npop - 2, 3)},
        branches(int_matrix(npop - 3, 2)),
        support(int_vector(npop - 3)) {
    for (int p = 0; p < npop; ++p) std::snprintf(names[p], 64, "%s", popnames[p].c_str());
    for (int k = 0; k < npop - 2; ++k)
      for (int m = 0; m < 3; ++m) {
        const auto at = static_cast<std::size_t>(m);
        const auto row = static_cast<std::size_t>(k);
        tree.join[k][m] = at < join[row].size() ? join[row][at] : 0;
        tree.brlen[k][m] = at < lengths[row].size() ? lengths[row][at] : 0;
      }
    for (int b = 0; b < npop - 3; ++b) {
      const auto row = static_cast<std::size_t>(b);
      branches[b][0] = branch_rows[row][0];
      branches[b][1] = branch_rows[row][1];
      support[b] = row < counts.size() ? counts[row] : 0;
    }
  }

  [[nodiscard]] TreeView view(int nboot = 0, TreeRoot root = {}, const char* caption = nullptr) const {
    return TreeView{npop, names, tree, branches, support, nboot, root, caption};
  }

  // What `write` (write_newick or write_svg) makes of the view.
  [[nodiscard]] std::string written(int (*write)(std::FILE*, const TreeView&), int nboot,
                                    TreeRoot root = {}, const char* caption = nullptr) const {
    File f(std::tmpfile());
    write(f.get(), view(nboot, root, caption));
    return contents(f.get());
  }
};

// The names a, b, c, ... of n populations.
inline std::vector<std::string> letters(int n) {
  std::vector<std::string> names;
  for (int p = 0; p < n; ++p) names.emplace_back(1, static_cast<char>('a' + p));
  return names;
}

// The roots the tree writers take.
inline TreeRoot centre() { return {}; }
inline TreeRoot midpoint() { return {TreeRoot::Kind::midpoint, 0}; }
inline TreeRoot outgroup(int p) { return {TreeRoot::Kind::leaf, p}; }

}  // namespace gadrin::testing_support
