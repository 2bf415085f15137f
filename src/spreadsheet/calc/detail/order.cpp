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

}  // namespace

Order orderFormulas(const OrderInput& in) {
  const uint32_t n = uint32_t(in.cells.size());
  CellIndex index;
  for (uint32_t i = 0; i < n; ++i) index.add(in.cells[i].sheet, in.cells[i].col, in.cells[i].row, i);
  for (const auto& [ref, cell] : in.spans) {
    for (uint32_t r = ref.r0; r <= ref.r1; ++r)
      for (uint32_t c = ref.c0; c <= ref.c1; ++c)
        if (r != in.cells[cell].row || c != in.cells[cell].col) index.add(ref.sheet, uint16_t(c), r, cell);
  }
  index.sort();
  const Graph g = buildGraph(in, index);
  const size_t nodes = g.start.size() - 1;

  Order out;
  out.circular.assign(n, false);
  std::vector<bool> blocked(nodes, false);
  for (uint32_t i = 0; i < n; ++i) blocked[i] = in.blocked[i];
  std::vector<uint8_t> state(nodes, 0);  // 0 unseen, 1 on the stack, 2 done
  std::vector<uint32_t> stackPos(nodes, 0);
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // node, next edge
  out.sequence.reserve(n);
  for (uint32_t root = 0; root < n; ++root) {
    if (state[root]) continue;
    stack.emplace_back(root, g.start[root]);
    state[root] = 1;
    stackPos[root] = 0;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < g.start[node + 1]) {
        const uint32_t child = g.edges[next++];
        if (state[child] == 0) {
          state[child] = 1;
          stackPos[child] = uint32_t(stack.size());
          stack.emplace_back(child, g.start[child]);
        } else if (state[child] == 1) {
          for (size_t k = stackPos[child]; k < stack.size(); ++k)
            if (stack[k].first < n) out.circular[stack[k].first] = true;
        }
        continue;
      }
      const uint32_t done = node;
      stack.pop_back();
      state[done] = 2;
      for (uint32_t e = g.start[done]; e < g.start[done + 1]; ++e) {
        const uint32_t child = g.edges[e];
        if (blocked[child] && child != done) blocked[done] = true;
      }
      if (done < n) out.sequence.push_back(done);
    }
  }
  out.blocked.assign(blocked.begin(), blocked.begin() + n);
  return out;
}

}  // namespace tw::sheet::calc
