#include "spreadsheet/guarded_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "test_files.h"

namespace tw::sheet {
namespace {

size_t sum(std::string_view bytes) {
  size_t s = 0;
  for (char c : bytes) s += static_cast<unsigned char>(c);
  return s;
}

// Another program cuts a mapped file short: its missing pages read as zeros, and the mapping says it
// was damaged, where an unguarded read would have ended the process.
TEST(GuardedMapping, AFileCutShortWhileMappedReadsAsZerosAndSaysSo) {
  test::TempDir dir;
  const std::string path = dir.file("f.csv");
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  test::writeFile(path, std::string(5 * page, 'a'));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  GuardedMapping m(fd, 5 * page);
  ::close(fd);
  EXPECT_EQ(sum(m.bytes()), 5 * page * 'a');
  EXPECT_FALSE(m.damaged());

  ASSERT_EQ(::truncate(path.c_str(), off_t(page + page / 2)), 0);
  // The page the new end falls in keeps its bytes up to there; the system gives zeros after it.
  EXPECT_EQ(sum(m.bytes()), (page + page / 2) * 'a');
  EXPECT_TRUE(m.damaged());
}

TEST(GuardedMappingDeathTest, OtherBusErrorsStillEndTheProcess) {
  test::TempDir dir;
  const std::string path = dir.file("f.csv");
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  test::writeFile(path, std::string(3 * page, 'a'));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  GuardedMapping guarded(fd, 3 * page);  // installs the handler
  void* other = ::mmap(nullptr, 3 * page, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(other, MAP_FAILED);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_DEATH(
      {
        volatile char c = static_cast<const char*>(other)[2 * page];
        (void)c;
      },
      "");
  ::munmap(other, 3 * page);
}

}  // namespace
}  // namespace tw::sheet
