#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using DataFolderTest = test::TempDirTest;

// One rule for every data file: beside the executable wins (a build tree, an unpacked copy), else the
// installed layout's share folder, which a message then names when the file is in neither.
TEST_F(DataFolderTest, BesideTheExecutableElseTheInstalledShareFolder) {
  const fs::path prefix = dir_ / "usr";
  const std::string bin = (prefix / "bin").string();
  const std::string share = (prefix / "share" / "tallyweave").string() + "/";
  Write(prefix / "share" / "tallyweave" / "Languages" / "German.lang.txt", "{OK}OK");
  Write(prefix / "share" / "tallyweave" / "license.txt", "licence");
  fs::create_directories(bin);

  EXPECT_EQ(DataFolderHolding(bin, "Languages"), share);
  EXPECT_EQ(DataFolderHolding(bin + "/", "license.txt"), share);
  EXPECT_EQ(DataFolderHolding(bin, "missing.txt"), share);

  Write(fs::path(bin) / "license.txt", "beside");
  fs::create_directories(fs::path(bin) / "Languages");
  EXPECT_EQ(DataFolderHolding(bin, "license.txt"), bin + "/");
  EXPECT_EQ(DataFolderHolding(bin, "Languages"), bin + "/");
}

}  // namespace
}  // namespace tw::platform
