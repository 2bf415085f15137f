// The record layer of BIFF12, the binary parts of an XLSB package: record numbers, walking the
// records, and reading the fields inside one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tw::sheet::biff12 {

namespace rec {
// Cells and their rows.
inline constexpr uint32_t kRowHdr = 0, kCellBlank = 1, kCellRk = 2, kCellError = 3, kCellBool = 4,
                          kCellReal = 5, kCellSt = 6, kCellIsst = 7, kFmlaString = 8, kFmlaNum = 9,
                          kFmlaBool = 10, kFmlaError = 11, kCellRString = 62;
// The workbook part.
inline constexpr uint32_t kName = 39, kWbProp = 153, kBundleSh = 156, kExternSheet = 362,
                          kSupBookSrc = 355, kSupSelf = 357, kSupSame = 358;
// Shared strings and styles.
inline constexpr uint32_t kSstItem = 19, kFont = 43, kFmt = 44, kFill = 45, kBorder = 46, kXf = 47,
                          kBeginCellXfs = 617, kEndCellXfs = 618, kBeginCellStyleXfs = 626,
                          kEndCellStyleXfs = 627, kBeginDxfs = 505, kEndDxfs = 506;
// A sheet's layout, and what it holds beside its cells.
inline constexpr uint32_t kColInfo = 60, kWsDim = 148, kMergeCell = 176, kWsFmtInfo = 485, kArrFmla = 426,
                          kShrFmla = 427, kTable = 428, kHLink = 494, kBeginAFilter = 161,
                          kBeginCondFormatting = 461, kBeginDVals = 573, kDrawing = 550,
                          kLegacyDrawing = 551, kSheetProtection = 535, kSheetProtectionIso = 790,
                          kMargins = 476, kPrintOptions = 477, kPageSetup = 478, kBeginHeaderFooter = 479,
                          kPane = 151, kListPart = 660, kBeginSparklineGroups = 1050, kWsProp = 147,
                          kBeginOleObjects = 638, kBeginActiveXControls = 642, kBkHim = 554;
}  // namespace rec

struct Record {
  uint32_t type = 0;
  std::span<const uint8_t> data;
};

// Walks the records of a part. A record that runs past the end of the part ends the walk with
// `truncated()` set: what came before it is read.
class RecordReader {
 public:
  explicit RecordReader(std::string_view part) : p_(reinterpret_cast<const uint8_t*>(part.data())), size_(part.size()) {}
  bool next(Record& r);
  bool truncated() const { return truncated_; }

 private:
  const uint8_t* p_;
  size_t size_, pos_ = 0;
  bool truncated_ = false;
};

// Reads the fields of one record in order. Reading past its end gives zeros and sets `short_`, so
// that a short record costs its missing fields, never memory outside it.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> data) : d_(data) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return int32_t(u32()); }
  double f64();
  // An XLWideString: a count of UTF-16 units, then the units; returned as UTF-8.
  std::string wideString();
  // The same that may be null (count 0xFFFFFFFF): empty then, and `isNull` set.
  std::string nullableWideString(bool* isNull = nullptr);
  // The text of a RichStr (flags, text, runs and phonetic data, of which only the text is kept).
  std::string richString();
  std::span<const uint8_t> bytes(size_t n);
  void skip(size_t n);
  size_t left() const { return pos_ < d_.size() ? d_.size() - pos_ : 0; }
  bool isShort() const { return short_; }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
  bool short_ = false;
};

// The number an RkNumber stands for (the same encoding as BIFF8's RK).
double rkValue(uint32_t rk);

}  // namespace tw::sheet::biff12
