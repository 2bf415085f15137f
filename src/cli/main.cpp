#include <cstdio>

int main() {
  std::fprintf(stderr, "tallyweave-cli: not built yet\n");
  return 2;
}
