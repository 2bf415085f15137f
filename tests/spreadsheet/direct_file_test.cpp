#include "spreadsheet/direct_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "spreadsheet/model.h"
#include "test_files.h"

namespace tw::sheet {
namespace {

constexpr size_t kChunk = DirectFile::kChunk;

// Bytes that tell where they are, so that a piece written twice, dropped or shifted shows.
std::string numbered(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + i / 4093) % 26);
  return s;
}

// Whole chunks go straight to the disk and the tail the ordinary way; the file holds every byte once,
// whatever sizes the writes come in and wherever the end falls. On a RAM disk as well as on the
// temporary folder's file system, whichever way each writes.
TEST(DirectFile, WritesEveryByteOnceWhereverChunksAndPiecesEnd) {
  const size_t sizes[] = {0, 1, 4095, 4096, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 4097};
  const size_t pieces[] = {1 << 20, 333331, kChunk + 12345};
  std::vector<std::string> folders;
  test::TempDir tmp;
  folders.push_back(tmp.path().string());
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
    folders.push_back("/dev/shm");
  for (const std::string& folder : folders) {
    const std::string path = folder + "/tw-direct-" + std::to_string(::getpid()) + ".bin";
    for (size_t size : sizes) {
      for (size_t piece : pieces) {
        SCOPED_TRACE(folder + ": " + std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
        const std::string text = numbered(size);
        {
          DirectFile out(path);
          for (size_t at = 0; at < size; at += piece) out.write(std::string_view(text).substr(at, piece));
          out.close();
        }
        EXPECT_TRUE(test::readFile(path) == text);
      }
    }
    ::unlink(path.c_str());
  }
}

// A file that was longer before is cut to what was written.
TEST(DirectFile, ReplacesWhatTheFileHeldBefore) {
  test::TempDir dir;
  const std::string path = dir.file("out.csv");
  test::writeFile(path, std::string(3 * kChunk, 'x'));
  DirectFile out(path);
  out.write("a,b\r\n");
  out.close();
  EXPECT_EQ(test::readFile(path), "a,b\r\n");
}

// A disk that is full: the save fails with the file's name and the reason, at the write that found
// it or at the close.
TEST(DirectFile, AFullDiskFailsNamingTheFile) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  try {
    DirectFile out("/dev/full");
    out.write(numbered(kChunk + 10));
    out.close();
    FAIL() << "a write to a full disk succeeded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Cannot save \"/dev/full\": No space left on device");
  }
}

}  // namespace
}  // namespace tw::sheet
