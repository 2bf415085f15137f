#include "spreadsheet/io/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "spreadsheet/model/model.h"
#include "spreadsheet/io/parallel_deflate.h"
#include "spreadsheet/io/zip_archive.h"
#include "spreadsheet/test_files.h"

namespace tw::sheet {
namespace {

// Python's zipfile checks every entry's data against its checksum and prints the names and sizes.
const char* const kZipCheck = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print("bad" if z.testzip() else "ok")
    for i in z.infolist():
        print(i.filename, i.file_size)
)";

std::string readEntry(ZipArchive& zip, const std::string& name) {
  std::string data;
  auto index = zip.find(name);
  if (!index) return "<missing>";
  zip.stream(*index, [&](std::string_view chunk) { data.append(chunk); });
  return data;
}

// Entries of several sizes, in 32- and 64-bit form (the latter as a part that might pass 4 GB is
// written): both readers take them back whole.
TEST(ZipWriter, EntriesReadBackWholeWithAndWithout64BitSizes) {
  test::TempDir dir;
  const std::string path = dir.file("a.zip");
  std::string big;
  for (int i = 0; big.size() < 3'000'000; ++i)
    big += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  {
    ZipWriter zip(path, 4);
    zip.begin("empty.xml");
    zip.end();
    zip.begin("small.xml");
    zip.write("<a>hello</a>");
    zip.begin("dir/big.xml", true);  // begin() ends the entry before
    for (size_t i = 0; i < big.size(); i += 100'000) zip.write(std::string_view(big).substr(i, 100'000));
    zip.end();
    zip.begin("small64.xml", true);
    zip.write("x");
    zip.finish();
  }
  ZipArchive zip = ZipArchive::openFile(path);
  EXPECT_EQ(readEntry(zip, "empty.xml"), "");
  EXPECT_EQ(readEntry(zip, "small.xml"), "<a>hello</a>");
  EXPECT_EQ(readEntry(zip, "dir/big.xml"), big);
  EXPECT_EQ(readEntry(zip, "small64.xml"), "x");
  if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  EXPECT_EQ(test::runPython(kZipCheck, path),
            "ok\nempty.xml 0\nsmall.xml 12\ndir/big.xml " + std::to_string(big.size()) + "\nsmall64.xml 1\n");
}

// Blocks deflated apart make one stream that inflates to the input, byte for byte the same whatever
// the number of threads, with the checksum of the whole.
TEST(ParallelDeflate, OneStreamWhateverTheThreads) {
  std::string input;
  for (int i = 0; input.size() < 3'500'000; ++i)
    input += "<row r=\"" + std::to_string(i) + "\"><v>" + std::to_string(i % 977) + "</v>";
  std::string streams[2];
  uint32_t crcs[2];
  for (unsigned threads : {0u, 2u}) {
    ParallelDeflate deflater(4, threads);
    std::string& out = streams[threads ? 1 : 0];
    for (int round = 0; round < 2; ++round) {  // a second stream on the same deflater starts afresh
      out.clear();
      deflater.start(
          [&](const unsigned char* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); });
      for (size_t i = 0; i < input.size(); i += 300'001)
        deflater.write(input.data() + i, std::min<size_t>(300'001, input.size() - i));
      crcs[threads ? 1 : 0] = deflater.finish();
    }
  }
  EXPECT_EQ(streams[0], streams[1]);
  EXPECT_EQ(crcs[0], crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size()));
  EXPECT_EQ(crcs[1], crcs[0]);

  z_stream zs{};
  ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
  std::string back(input.size() + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(streams[0].data());
  zs.avail_in = uInt(streams[0].size());
  zs.next_out = reinterpret_cast<Bytef*>(back.data());
  zs.avail_out = uInt(back.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  back.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_EQ(back, input);
}

TEST(ZipWriter, UnwritableFileIsAnError) {
  EXPECT_THROW(ZipWriter("/nonexistent-folder/a.zip", 4), Error);
}

}  // namespace
}  // namespace tw::sheet
