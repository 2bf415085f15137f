/*
 * Works out a computing order by depth-first search over what formulas read. orderFormulas indexes
 * the cells that formulas fill, sorts that index, builds a graph whose edges run from reader to
 * what is read, then walks it from each formula. Walk writes into the returned Order as it goes,
 * except for the blocked flags, which are fetched after the last walk.
 */
#include "spreadsheet/calc/detail/order.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace tw::sheet::calc {

namespace {

// Where the formulas are: by sheet, by column, their rows in order.
class CellIndex {
 public:
  void add(uint16_t sheet, uint16_t col, uint32_t row, uint32_t cell) {
    if (sheets_.size() <= sheet) sheets_.resize(size_t(sheet) + 1);
    sheets_[sheet][col].emplace_back(row, cell);
  }
  // within searches by bisection, so this must run after the last add and before the first lookup.
  void sort() {
    for (auto& s : sheets_)
      for (auto& [col, rows] : s) std::sort(rows.begin(), rows.end());
  }
  template <class F>
  void within(const Ref& r, F f) const {
    if (r.sheet >= sheets_.size()) return;
    const auto& cols = sheets_[r.sheet];
    for (auto it = cols.lower_bound(r.c0); it != cols.end() && it->first <= r.c1; ++it) {
      const auto& rows = it->second;
      // Pairs order by row, then cell, so (r0, 0) lands on the first formula at or below row r0.
      auto at = std::lower_bound(rows.begin(), rows.end(), std::pair<uint32_t, uint32_t>(r.r0, 0));
      for (; at != rows.end() && at->first <= r.r1; ++at) f(at->second);
    }
  }

 private:
  std::vector<std::map<uint16_t, std::vector<std::pair<uint32_t, uint32_t>>>> sheets_;
};

struct RefHash {
  size_t operator()(const Ref& r) const {
    return std::hash<uint64_t>()((uint64_t(r.r0) << 32 | r.r1) ^ (uint64_t(r.c0) << 40 | uint64_t(r.c1) << 20 | r.sheet));
  }
};

// Formulas are nodes 0..n-1; each range read by more than one cell is one further node, so that
// 100,000 formulas summing one column add 200,000 edges rather than 10^10.
struct Graph {
  // The edges of node i run from edges[start[i]] up to, not including, edges[start[i + 1]]; one
  // extra entry in start makes this hold for the last node.
  std::vector<uint32_t> start, edges;
};

Graph buildGraph(const OrderInput& in, const CellIndex& index) {
  const uint32_t n = uint32_t(in.cells.size());
  std::unordered_map<Ref, uint32_t, RefHash> rangeNodes;
  std::vector<std::vector<uint32_t>> adj(n);
  std::vector<Ref> ranges;
  for (uint32_t i = 0; i < n; ++i) {
    for (const Ref& r : in.refs[i]) {
      if (r.single()) {
        index.within(r, [&](uint32_t cell) { adj[i].push_back(cell); });
        continue;
      }
      // The first reader of a range gives it the next free number, later readers find it: with 3
      // formulas and 2 ranges known, a new range is node 5. The loop below relies on node n + k
      // being ranges[k].
      auto [it, fresh] = rangeNodes.emplace(r, n + uint32_t(ranges.size()));
      if (fresh) ranges.push_back(r);
      adj[i].push_back(it->second);
    }
  }
  Graph g;
  g.start.reserve(n + ranges.size() + 1);
  for (uint32_t i = 0; i < n; ++i) {
    g.start.push_back(uint32_t(g.edges.size()));
    g.edges.insert(g.edges.end(), adj[i].begin(), adj[i].end());
  }
  for (const Ref& r : ranges) {
    g.start.push_back(uint32_t(g.edges.size()));
    index.within(r, [&](uint32_t cell) { g.edges.push_back(cell); });
  }
  g.start.push_back(uint32_t(g.edges.size()));
  return g;
}

// Depth first from every formula, iteratively (a chain of 100,000 cells would overflow the stack):
// a cell is placed once all it reads are; a cell met again while still open closes a circle.
class Walk {
 public:
  Walk(const Graph& g, uint32_t formulas, const std::vector<bool>& blocked, Order& out)
      : g_(g), n_(formulas), out_(out), state_(g.start.size() - 1, 0), stackPos_(g.start.size() - 1, 0),
        blocked_(g.start.size() - 1, false) {
    for (uint32_t i = 0; i < n_; ++i) blocked_[i] = blocked[i];
    out_.circular.assign(n_, false);
    out_.sequence.reserve(n_);
  }
  void from(uint32_t root) {
    if (state_[root]) return;
    open(root);
    while (!stack_.empty()) {
      auto& [node, next] = stack_.back();
      if (next == g_.start[node + 1]) {
        close(node);
        continue;
      }
      const uint32_t child = g_.edges[next++];
      if (state_[child] == 0) {
        open(child);
      } else if (state_[child] == 1) {
        // The open nodes from child to the top of the stack lead back to child. If A1 reads B1 and
        // B1 reads A1, both are marked; range nodes are passed over.
        for (size_t k = stackPos_[child]; k < stack_.size(); ++k)
          if (stack_[k].first < n_) out_.circular[stack_[k].first] = true;
      }
    }
  }
  std::vector<bool> blocked() const { return {blocked_.begin(), blocked_.begin() + n_}; }

 private:
  void open(uint32_t node) {
    state_[node] = 1;
    stackPos_[node] = uint32_t(stack_.size());
    stack_.emplace_back(node, g_.start[node]);
  }
  void close(uint32_t node) {
    stack_.pop_back();
    state_[node] = 2;
    // What this node reads is placed by now unless they share a circle. Range nodes take the flag
    // as well, and so hand it from a cell in the range to the range's readers.
    for (uint32_t e = g_.start[node]; e < g_.start[node + 1]; ++e)
      if (blocked_[g_.edges[e]] && g_.edges[e] != node) blocked_[node] = true;
    if (node < n_) out_.sequence.push_back(node);
  }

  const Graph& g_;
  const uint32_t n_;
  Order& out_;
  std::vector<uint8_t> state_;  // 0 unseen, 1 open, 2 placed
  std::vector<uint32_t> stackPos_;
  std::vector<bool> blocked_;
  std::vector<std::pair<uint32_t, uint32_t>> stack_;  // node, next edge
};

}  // namespace

Order orderFormulas(const OrderInput& in) {
  const uint32_t n = uint32_t(in.cells.size());
  CellIndex index;
  for (uint32_t i = 0; i < n; ++i) index.add(in.cells[i].sheet, in.cells[i].col, in.cells[i].row, i);
  // A cell filled by an array formula counts as that formula, so its readers wait for the whole
  // array. The anchor was added above.
  for (const auto& [ref, cell] : in.spans) {
    for (uint32_t r = ref.r0; r <= ref.r1; ++r)
      for (uint32_t c = ref.c0; c <= ref.c1; ++c)
        if (r != in.cells[cell].row || c != in.cells[cell].col) index.add(ref.sheet, uint16_t(c), r, cell);
  }
  index.sort();
  const Graph g = buildGraph(in, index);
  Order out;
  Walk walk(g, n, in.blocked, out);
  for (uint32_t root = 0; root < n; ++root) walk.from(root);
  out.blocked = walk.blocked();
  return out;
}

}  // namespace tw::sheet::calc
