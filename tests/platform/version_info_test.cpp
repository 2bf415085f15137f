/*
 * Tests the way from an encoded version record to the fields and the major.minor text read from an
 * executable. Records come from the program's own encoder and are put into a real ELF file as the
 * section .tw_version, so the reader has to find them as it would in an installed program. The
 * tests then read by path, except the last, which parses a record in memory and queries it
 * directly.
 */
#include "platform/version_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/version_record_format.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

class VersionInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process and removed after each test, so executable names need
    // to differ only within one test.
    dir_ = fs::temp_directory_path() / ("tw_version_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A real executable (this test) with `record` added as its version section by the system's objcopy.
  std::string ExecutableWith(const std::string& record, const std::string& name = "app") {
    std::string blob = (dir_ / (name + ".rec")).string();
    // The unnamed stream is closed at the end of this statement, so the blob is complete before
    // objcopy reads it.
    std::ofstream(blob, std::ios::binary) << record;
    std::string out = (dir_ / name).string();
    std::string cmd = "objcopy --add-section .tw_version=" + blob + " /proc/self/exe " + out;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "objcopy failed: " << cmd;
    return out;
  }

  fs::path dir_;
};

// The sv suffix carries the full length, so the text behind the embedded zero is not lost when the
// literal becomes a string view.
constexpr VersionString kStrings[] = {{"CompanyName", "KELMORA"},
                                      {"ProductName", "Tallyweave"},
                                      {"FileVersion", "10.15.3.7"},
                                      {"OriginalFileName", "tallyweave"},
                                      {"Comments", "With a zero\0inside"sv}};

// The translation list ends with 0409/1252 whatever `first` is, so a reader taking the wrong entry
// ends up at another key. The default version packs 16 bits a part: 000A 000F 0003 0007 is
// 10.15.3.7.
std::string Record(VersionTranslation first, std::span<const VersionStringTable> tables,
                   uint64_t file_version = 0x000A000F00030007) {
  const VersionTranslation translations[] = {first, {0x0409, 1252}};
  return EncodeVersionRecord({file_version, file_version, translations, tables});
}

TEST_F(VersionInfoTest, ReadsTheStringsUnderTheFirstTranslationsKey) {
  struct Case {
    VersionTranslation translation;
    const char* key;
  };
  // The key is language, then code page, each as four upper-case hex digits: 1200 is 04B0 and 1252
  // is 04E4.
  for (auto [translation, key] : {Case{{0x0409, 1200}, "040904B0"}, Case{{0x0407, 1252}, "040704E4"}}) {
    SCOPED_TRACE(key);
    auto k = TranslationKey(translation);
    // The length is given, so the key needs no terminating zero.
    EXPECT_EQ(std::string(k.data(), 8), key);
    // A table under the usual 040904E4 key with other values must not be used for another first entry.
    constexpr VersionString kDecoy[] = {{"CompanyName", "WRONG"}, {"LegalCopyright", "only here"}};
    const VersionStringTable tables[] = {{translation, kStrings}, {{0x0409, 1252}, kDecoy}};
    std::string exe = ExecutableWith(Record(translation, tables), key);

    TEXEVersionData data;
    // A non-empty start value is needed to tell a field left alone from one set to empty.
    data.PrivateBuild = "kept";
    GetEXEVersionData(exe, data);
    EXPECT_EQ(data.CompanyName, "KELMORA");
    EXPECT_EQ(data.ProductName, "Tallyweave");
    EXPECT_EQ(data.FileVersion, "10.15.3.7");
    EXPECT_EQ(data.OriginalFileName, "tallyweave");
    EXPECT_EQ(data.Comments, "With a zero");  // up to the terminating zero
    EXPECT_EQ(data.LegalCopyright, "");       // present only under another key: not found
    EXPECT_EQ(data.PrivateBuild, "kept");     // absent: left as it was
    EXPECT_EQ(data.SpecialBuild, "");
  }
}

TEST_F(VersionInfoTest, AppVersionIsMajorDotMinorOfTheFileVersion) {
  const VersionStringTable tables[] = {{{0x0409, 1252}, kStrings}};
  // Only the upper 32 bits count here: 000A and 000F give 10.15, and the lower 0003 and 0007 do
  // not show.
  std::string v10_15_3_7 = ExecutableWith(Record({0x0409, 1252}, tables, 0x000A000F00030007), "a");
  std::string v1_2_0_0 = ExecutableWith(Record({0x0409, 1252}, tables, 0x0001000200000000), "b");
  // FFFE would come out as -2 if the half were taken as a signed 16-bit number.
  std::string v65534_1 = ExecutableWith(Record({0x0409, 1252}, tables, 0xFFFE000100000000), "c");
  EXPECT_EQ(AppVersionText(FileVersionMS(v10_15_3_7)), "10.15");
  EXPECT_EQ(AppVersionText(FileVersionMS(v1_2_0_0)), "1.2");
  EXPECT_EQ(AppVersionText(FileVersionMS(v65534_1)), "65534.1");  // unsigned, not negative
  // No fixed part to read: both numbers are all ones.
  EXPECT_EQ(AppVersionText(FileVersionMS("/proc/self/exe")), "65535.65535");
}

TEST_F(VersionInfoTest, FailsBeforeAnyFieldIsSet) {
  std::string text_file = (dir_ / "notes.txt").string();
  std::ofstream(text_file) << "not an executable";
  const VersionStringTable tables[] = {{{0x0409, 1252}, kStrings}};
  std::string full = Record({0x0409, 1252}, tables);
  // The string table is present, so the failure can come only from the empty translation list.
  std::string no_translation = EncodeVersionRecord({1, 1, {}, tables});

  struct Case {
    std::string name, path, message;
  };
  const Case cases[] = {
      {"executable without a record", "/proc/self/exe", "no version record"},
      {"missing file", (dir_ / "missing").string(), "No such file"},
      {"text file", text_file, "not an ELF file"},
      {"record without translation", ExecutableWith(no_translation, "nt"), "no translation"},
      {"record cut short", ExecutableWith(full.substr(0, full.size() - 5), "cut"), "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEXEVersionData data;
    try {
      GetEXEVersionData(c.path, data);
      ADD_FAILURE() << "no error";
    } catch (const VersionRecordError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The cut record lacks just its last five bytes, so empty fields show that no strings were
    // stored before the damage was noticed.
    EXPECT_EQ(data.CompanyName, "");
    EXPECT_EQ(data.ProductName, "");
  }
}

TEST(VersionRecordQuery, MatchesAsTheSystemQueryDoes) {
  const VersionStringTable tables[] = {{{0x0409, 1252}, kStrings}};
  std::string record = Record({0x0409, 1252}, tables);
  auto entries = ParseVersionRecord(record);
  // A backslash at the end of the path is accepted.
  EXPECT_TRUE(QueryVersionValue(entries, "\\VarFileInfo\\Translation\\"));
  // Names and hex keys match in any letter case. The value includes its terminating zero: seven
  // letters and the zero make 8.
  EXPECT_EQ(QueryVersionValue(entries, "\\stringfileinfo\\040904e4\\companyname").value_or(""),
            std::string_view("KELMORA\0", 8));
  EXPECT_FALSE(QueryVersionValue(entries, "\\StringFileInfo\\040904E4\\SpecialBuild"));
}

}  // namespace
}  // namespace tw::platform
