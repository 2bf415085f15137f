// A file mapped into memory for reading. Should another program cut the file short while it is
// mapped, reading a page past its new end would end the process (SIGBUS); in a guarded mapping such
// a page reads as zeros instead, and damaged() says so, for the reader to report once it is done.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw::sheet {

class GuardedMapping {
 public:
  // Maps `size` bytes of the open file `fd` (which may be closed afterwards). Throws std::system_error.
  GuardedMapping(int fd, size_t size);
  ~GuardedMapping();
  GuardedMapping(const GuardedMapping&) = delete;
  GuardedMapping& operator=(const GuardedMapping&) = delete;

  std::string_view bytes() const { return {data_, size_}; }
  // Whether a page was missing when read: the file shrank while it was mapped.
  bool damaged() const;

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  int slot_ = -1;  // where the mapping is registered for the signal handler; -1: none was free
};

}  // namespace tw::sheet
