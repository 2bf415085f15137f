#include "spreadsheet/io/guarded_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "spreadsheet/test_files.h"

namespace tw::sheet {
namespace {

const size_t kPage = size_t(::sysconf(_SC_PAGESIZE));

// A file of whole pages of 'a', open for reading.
struct FileOfPages {
  explicit FileOfPages(size_t pages) {
    test::writeFile(path, std::string(pages * kPage, 'a'));
    fd = ::open(path.c_str(), O_RDONLY);
  }
  ~FileOfPages() {
    if (fd >= 0) ::close(fd);
  }
  test::TempDir dir;
  std::string path = dir.file("f.csv");
  int fd = -1;
};

size_t sum(std::string_view bytes) {
  size_t s = 0;
  for (char c : bytes) s += static_cast<unsigned char>(c);
  return s;
}

// Another program cuts a mapped file short: its missing pages read as zeros, and the mapping says it
// was damaged, where an unguarded read would have ended the process.
TEST(GuardedMapping, AFileCutShortWhileMappedReadsAsZerosAndSaysSo) {
  FileOfPages file(5);
  ASSERT_GE(file.fd, 0);
  GuardedMapping m(file.fd, 5 * kPage);
  EXPECT_EQ(sum(m.bytes()), 5 * kPage * 'a');
  EXPECT_FALSE(m.damaged());

  ASSERT_EQ(::truncate(file.path.c_str(), off_t(kPage + kPage / 2)), 0);
  // The page the new end falls in keeps its bytes up to there; the system gives zeros after it.
  EXPECT_EQ(sum(m.bytes()), (kPage + kPage / 2) * 'a');
  EXPECT_TRUE(m.damaged());
}

TEST(GuardedMappingDeathTest, OtherBusErrorsStillEndTheProcess) {
  FileOfPages file(3);
  ASSERT_GE(file.fd, 0);
  GuardedMapping guarded(file.fd, 3 * kPage);  // installs the handler
  void* other = ::mmap(nullptr, 3 * kPage, PROT_READ, MAP_PRIVATE, file.fd, 0);
  ASSERT_NE(other, MAP_FAILED);
  ASSERT_EQ(::truncate(file.path.c_str(), 0), 0);
  EXPECT_DEATH(
      {
        volatile char c = static_cast<const char*>(other)[2 * kPage];
        (void)c;
      },
      "");
  ::munmap(other, 3 * kPage);
}

}  // namespace
}  // namespace tw::sheet
