#include "output/rooting.h"

#include <algorithm>
#include <cmath>

namespace gadrin {
namespace {

// The unrooted tree, oriented from its centre. Nodes are node numbers - 1:
// leaves 0..npop-1, the node of join row k at npop+k, the centre last. Every
// node but the centre owns the branch to its parent, so a branch is named
// by the node below it.
struct Unrooted {
  int npop;
  int centre;
  std::vector<int> parent;     // -1 for the centre
  std::vector<double> length;  // of the branch to the parent
  std::vector<int> branch;     // row of `branches` for that branch, -1 for a leaf branch
  std::vector<int> nchild;
  std::vector<int> child;      // three slots per node, in join order

  explicit Unrooted(const TreeView& v)
      : npop(v.npop),
        centre(2 * v.npop - 3),
        parent(2 * v.npop - 2, -1),
        length(2 * v.npop - 2, 0),
        branch(2 * v.npop - 2, -1),
        nchild(2 * v.npop - 2, 0),
        child(3 * (2 * v.npop - 2), -1) {
    for (int k = 0; k <= npop - 3; ++k) {
      const int node = npop + k;
      nchild[node] = k == npop - 3 ? 3 : 2;
      for (int m = 0; m < nchild[node]; ++m) {
        const int c = v.tree.join[k][m] - 1;
        child[3 * node + m] = c;
        parent[c] = node;
        length[c] = v.tree.brlen[k][m];
      }
    }
    // A row joins nodes of earlier rows, so the lower internal index of a
    // branch-table row is the node below.
    for (int b = 0; b < npop - 3; ++b) {
      const int x = std::min(v.branches[b][0], v.branches[b][1]);
      const int y = std::max(v.branches[b][0], v.branches[b][1]);
      if (x < 1 || y > npop - 2) continue;
      const int below = npop + x - 1;
      if (parent[below] == npop + y - 1) branch[below] = b;
    }
  }

  // The neighbours of `node` but `from`: its children in join order, then
  // its parent. Returns how many were written to `out`.
  int neighbours(int node, int from, int out[3]) const {
    int n = 0;
    for (int m = 0; m < nchild[node]; ++m)
      if (child[3 * node + m] != from) out[n++] = child[3 * node + m];
    if (parent[node] >= 0 && parent[node] != from) out[n++] = parent[node];
    return n;
  }
  // The node that names the branch between neighbours a and b.
  int lower(int a, int b) const { return parent[a] == b ? a : b; }
};

// Path lengths from leaf `from` to every node, summed outwards from it, and
// each node's neighbour towards `from`.
void distances_from(const Unrooted& t, int from, std::vector<double>& dist,
                    std::vector<int>& towards, std::vector<int>& stack) {
  dist[from] = 0;
  towards[from] = -1;
  stack.assign(1, from);
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    int next[3];
    const int n = t.neighbours(node, towards[node], next);
    for (int m = 0; m < n; ++m) {
      dist[next[m]] = dist[node] + t.length[t.lower(node, next[m])];
      towards[next[m]] = node;
      stack.push_back(next[m]);
    }
  }
}

LeafPair longest(const Unrooted& t) {
  std::vector<double> dist(t.parent.size());
  std::vector<int> towards(t.parent.size()), stack;
  LeafPair best;
  for (int i = 0; i < t.npop; ++i) {
    distances_from(t, i, dist, towards, stack);
    for (int j = i + 1; j < t.npop; ++j)
      if (std::isfinite(dist[j]) && (best.i < 0 || dist[j] > best.length)) best = {i, j, dist[j]};
  }
  return best;
}

// The root's place: on the branch named by node `below`, `below_part` of
// its length on that node's side and `above_part` on the other; below = -1
// for the centre.
struct Split {
  int below = -1;
  double below_part = 0;
  double above_part = 0;
};

Split midpoint_split(const Unrooted& t) {
  const LeafPair pair = longest(t);
  if (pair.i < 0) return {};
  std::vector<double> dist(t.parent.size());
  std::vector<int> towards(t.parent.size()), stack;
  distances_from(t, pair.i, dist, towards, stack);
  std::vector<int> path;  // from leaf i to leaf j
  for (int node = pair.j; node >= 0; node = towards[node]) path.push_back(node);
  std::reverse(path.begin(), path.end());

  const double half = pair.length / 2;
  std::size_t s = 0;
  while (s + 2 < path.size() && !(dist[path[s + 1]] >= half)) ++s;
  const int near = path[s], far = path[s + 1];
  const int below = t.lower(near, far);
  const double length = t.length[below];
  double near_part = half - dist[near];
  if (length >= 0) near_part = std::clamp(near_part, 0.0, length);
  const double far_part = length - near_part;
  return near == below ? Split{below, near_part, far_part} : Split{below, far_part, near_part};
}

}  // namespace

LeafPair longest_path(const TreeView& v) { return longest(Unrooted(v)); }

RootedTree root_tree(const TreeView& v) {
  const Unrooted t(v);
  Split split;
  if (v.root.kind == TreeRoot::Kind::midpoint) {
    split = midpoint_split(t);
  } else if (v.root.kind == TreeRoot::Kind::leaf && v.root.leaf >= 0 && v.root.leaf < v.npop) {
    const double half = t.length[v.root.leaf] / 2;
    split = {v.root.leaf, half, half};
  }

  // Depth first from the root, children pushed last to first so that they
  // come out in writing order and each subtree stays in one piece.
  struct Visit {
    int node, from, parent;
    double length;
    int branch;
  };
  std::vector<Visit> stack;
  RootedTree rooted;
  rooted.nodes.reserve(t.parent.size() + 1);
  if (split.below < 0) {
    stack.push_back({t.centre, -1, -1, 0, -1});
  } else {
    const int above = t.parent[split.below];
    const int b = t.branch[split.below];
    rooted.nodes.emplace_back();
    stack.push_back({above, split.below, 0, split.above_part, b});
    stack.push_back({split.below, above, 0, split.below_part, b});
  }
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const int index = static_cast<int>(rooted.nodes.size());
    RootedNode& node = rooted.nodes.emplace_back();
    node.parent = visit.parent;
    node.leaf = visit.node < t.npop ? visit.node : -1;
    node.length = visit.length;
    node.branch = visit.branch;
    if (visit.parent >= 0) {
      RootedNode& parent = rooted.nodes[visit.parent];
      parent.child[parent.nchild++] = index;
    }
    int next[3];
    const int n = t.neighbours(visit.node, visit.from, next);
    for (int m = n - 1; m >= 0; --m) {
      const int lower = t.lower(visit.node, next[m]);
      stack.push_back({next[m], visit.node, index, t.length[lower], t.branch[lower]});
    }
  }
  return rooted;
}

}  // namespace gadrin
