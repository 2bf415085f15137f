#include "spreadsheet/csv/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "spreadsheet/csv/byte_scan.h"
#include "spreadsheet/csv/csv_fields.h"
#include "spreadsheet/io/guarded_mapping.h"
#include "spreadsheet/model/detail/cell_encoding.h"
#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/runtime/usable_cores.h"
#include "spreadsheet/io/utf8.h"

namespace tw::sheet {

namespace {

enum class Encoding { Utf8, Cp1252 };

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  Utf16Decoder decoder{out};
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    decoder.put(bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a));
  }
  decoder.flush();
  return out;
}

// Windows-1252 at 0x80..0x9F; the five unassigned bytes map to the control characters of that value.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void cp1252ToUtf8(std::string_view s, std::string& out) {
  out.clear();
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += char(c);
    } else {
      appendUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
  }
}

// The separator the file plainly uses: a comma unless its first lines hold none and all hold the same
// number of tabs or semicolons (outside quotes).
char detectDelimiter(std::string_view s) {
  constexpr size_t kLines = 20;
  size_t counts[kLines][3] = {};
  size_t lines = 0;
  bool quoted = false;
  size_t i = 0;
  for (; i < s.size() && i < (1 << 16) && lines < kLines; ++i) {
    char c = s[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == ',') {
      ++counts[lines][0];
    } else if (c == '\t') {
      ++counts[lines][1];
    } else if (c == ';') {
      ++counts[lines][2];
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      ++lines;
    }
  }
  if (lines < kLines && i == s.size() && !quoted) ++lines;  // a last line without its line break
  if (lines == 0 || counts[0][0] > 0) return ',';
  for (int k : {1, 2}) {
    size_t n = counts[0][k];
    bool same = n > 0;
    for (size_t l = 1; l < lines && same; ++l) same = counts[l][k] == n || (l + 1 == lines && counts[l][k] == 0);
    if (same) return k == 1 ? '\t' : ';';
  }
  return ',';
}

Error tooManyRows(const std::string& name) {
  return Error("Cannot open \"" + name + "\": it has more rows than a sheet holds (" + std::to_string(kMaxRows) + ")");
}

class Parser {
 public:
  Parser(std::string_view data, Encoding enc, Workbook& wb, Sheet& sheet, const std::string& name, char delimiter)
      : data_(data), enc_(enc), wb_(wb), sheet_(sheet), name_(name), typer_(wb), delim_(delimiter) {}

  // Reads records from `from`, which begins one, until the first record that begins at or after
  // `until`; returns where that is (the end of the data at the latest).
  size_t run(size_t from = 0, size_t until = std::string_view::npos) {
    const size_t n = data_.size();
    size_t i = from;
    while (i < n) {
      i = field(i);
      if (i >= n) break;
      char c = data_[i++];
      if (c == delim_) {
        ++col_;
        if (i == n) break;  // a trailing separator adds only an empty field
      } else {              // a line break: CR LF, LF or CR
        if (c == '\r' && i < n && data_[i] == '\n') ++i;
        endRow();
        ++row_;
        col_ = 0;
        if (i >= until) {
          ended_ = true;
          return i;
        }
      }
    }
    endRow();
    ended_ = false;
    return n;
  }
  uint32_t rows() const { return row_; }
  // Whether the last run stopped after a line break, rather than at the end of the data inside a record.
  bool endedRecord() const { return ended_; }
  // Reads on from the next piece of the same text: `data` begins where the last run stopped.
  void moveTo(std::string_view data) { data_ = data; }

 private:
  // Reads one field from `i`; returns the index of the separator or line break after it (or the end).
  size_t field(size_t i) {
    const size_t n = data_.size();
    if (data_[i] != '"') {
      const size_t end = fieldEnd(data_, i, delim_);
      emit(data_.substr(i, end - i));
      return end;
    }
    // Quoted: the text up to the closing quote, where a doubled quote stands for one quote.
    size_t start = ++i;
    if (const void* q = std::memchr(data_.data() + i, '"', n - i)) {
      i = size_t(static_cast<const char*>(q) - data_.data());
    } else {
      i = n;
    }
    if (i + 1 < n && data_[i] == '"' && (data_[i + 1] == delim_ || data_[i + 1] == '\n' || data_[i + 1] == '\r')) {
      emit(data_.substr(start, i - start));
      return i + 1;
    }
    if (i + 1 == n && data_[i] == '"') {
      emit(data_.substr(start, i - start));
      return n;
    }
    scratch_.assign(data_.substr(start, i - start));
    while (i < n) {
      char c = data_[i];
      if (c == '"') {
        if (i + 1 < n && data_[i + 1] == '"') {
          scratch_ += '"';
          i += 2;
        } else {
          // After the closing quote, anything up to the separator belongs to the field as it stands.
          return slowUnquoted(i + 1);
        }
      } else {
        scratch_ += c;
        ++i;
      }
    }
    emit(scratch_);  // an unterminated quote runs to the end of the file
    return n;
  }

  size_t slowUnquoted(size_t i) {
    const size_t n = data_.size();
    for (; i < n; ++i) {
      char c = data_[i];
      if (c == delim_ || c == '\r' || c == '\n') break;
      scratch_ += c;
    }
    emit(scratch_);
    return i;
  }

  void emit(std::string_view text) {
    if (text.empty()) return;
    if (row_ >= kMaxRows)
      throw tooManyRows(name_);
    if (col_ >= kMaxCols)
      throw Error("Cannot open \"" + name_ + "\": row " + std::to_string(row_ + 1) +
                  " has more columns than a sheet holds (" + std::to_string(kMaxCols) + ")");
    if (enc_ == Encoding::Cp1252) {
      cp1252ToUtf8(text, decoded_);
      text = decoded_;
    }
    Cell cell;
    if (!typer_.type(text, cell)) {
      cell.type = CellType::String;
      cell.text = wb_.strings.addRecent(text);
    }
    // The row's cells are encoded here and stored once it ends: one store call per row, not per cell.
    if (rowBytes_.size() - rowUsed_ < detail::kMaxCellBytes) rowBytes_.resize(std::max<size_t>(rowBytes_.size() * 2, 1024));
    uint8_t* end = detail::encode(rowBytes_.data() + rowUsed_, cell, col_, rowCells_ ? rowLast_ : detail::kBeforeFirst,
                                    scaleHints_[col_ % scaleHints_.size()], typer_.written());
    rowUsed_ = size_t(end - rowBytes_.data());
    ++rowCells_;
    rowLast_ = col_;
  }

  void endRow() {
    if (rowCells_ == 0) return;
    sheet_.rows.setEncoded(row_, {rowBytes_.data(), rowUsed_}, rowCells_, rowLast_);
    rowUsed_ = 0;
    rowCells_ = 0;
  }

  std::string_view data_;
  Encoding enc_;
  Workbook& wb_;
  Sheet& sheet_;
  const std::string& name_;
  FieldTyper typer_;
  char delim_ = ',';
  uint32_t row_ = 0, col_ = 0;
  bool ended_ = false;
  std::string scratch_, decoded_;
  std::vector<uint8_t> rowBytes_;  // the cells of the row being read, encoded
  size_t rowUsed_ = 0;
  uint32_t rowCells_ = 0, rowLast_ = 0;
  std::array<uint8_t, 64> scaleHints_{};  // by column: decimals of the last fraction stored
};

// From this size on, a file's cells and texts fill several megabytes: worth large blocks at once.
constexpr size_t kLargeFile = size_t(4) << 20;
// Files up to this size are read whole into memory; larger ones are mapped and fault in as they are
// read, so that they never sit in memory whole.
constexpr size_t kReadWholeUpTo = size_t(64) << 20;
// From this size on, the buffer a file is read into is kept for the next file.
constexpr size_t kKeepBufferFrom = size_t(1) << 20;
constexpr size_t kBufferStep = size_t(2) << 20;
// From this size on, a file is read in two halves at once where there is a second core.
constexpr size_t kReadInHalvesFrom = size_t(1) << 20;

// The buffer the last large file was read into. A stack of files of about one size reuses it:
// memory already faulted in, where a fresh mapping of each file costs a fault on the first touch of
// every page (on virtual machines, more than the copy from the page cache that read() makes).
class KeptBuffer {
 public:
  BigBlock<char> take(size_t need, size_t& capacity) {
    std::lock_guard lock(mutex_);
    if (buffer_ && capacity_ >= need) {
      capacity = capacity_;
      return std::move(buffer_);
    }
    return nullptr;
  }
  void give(BigBlock<char> buffer, size_t capacity) {
    std::lock_guard lock(mutex_);
    if (!buffer_ || capacity > capacity_) {
      buffer_ = std::move(buffer);
      capacity_ = capacity;
    }
  }
  void release() {
    std::lock_guard lock(mutex_);
    buffer_.reset();
  }

 private:
  std::mutex mutex_;
  BigBlock<char> buffer_;
  size_t capacity_ = 0;
};

KeptBuffer& keptBuffer() {
  static KeptBuffer* kept = new KeptBuffer;  // never destroyed: a reader may run during exit
  return *kept;
}

// Runs `beside` on another thread while `here` runs on this one, and returns when both are done; both
// run here, one after the other, when no thread is to be had.
template <class Beside, class Here>
void atOnce(Beside&& beside, Here&& here) {
  std::thread other;
  try {
    other = std::thread(std::ref(beside));
  } catch (const std::system_error&) {
    beside();
  }
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{other};
  here();
}

// Checks bytes for UTF-8 as they arrive in pieces, each while it is still in the cache, rather than
// in a pass of its own over the whole file afterwards.
class Utf8Check {
 public:
  explicit Utf8Check(const char* from) : start_(from), from_(from) {}
  // The bytes up to `end` have arrived. A character that the end cuts waits for the next piece.
  void upTo(const char* end) {
    const char* cut = end;
    for (int i = 0; i < 3 && cut > from_ && isContinuation(cut[-1]); ++i) --cut;
    if (cut > from_ && static_cast<unsigned char>(cut[-1]) >= 0xC0) --cut;
    if (valid_ && cut > from_) valid_ = validUtf8({from_, size_t(cut - from_)});
    from_ = cut;
  }
  // The bytes from where the check stands up to `end`, which ends a character.
  bool finish(const char* end) {
    if (valid_ && end > from_) valid_ = validUtf8({from_, size_t(end - from_)});
    from_ = end;
    return valid_;
  }
  const char* start() const { return start_; }  // where the check began
  bool valid() const { return valid_; }
  static bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

 private:
  const char* start_;
  const char* from_;
  bool valid_ = true;
};

// A file's bytes: read into memory, or mapped when the file is very large.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("Cannot open \"" + path + "\": " + std::strerror(errno));
    try {
      load(path, fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  ~FileBytes() {
    if (buffer_ && capacity_ >= kKeepBufferFrom) keptBuffer().give(std::move(buffer_), capacity_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  std::string_view bytes() const { return {data_ ? data_ : "", size_}; }
  // Whether the bytes are UTF-8, where that was found while reading them.
  std::optional<bool> utf8() const { return utf8_; }
  // Whether the file was cut short while it was read, so that the bytes are not what it held.
  bool damaged() const { return mapping_ && mapping_->damaged(); }

 private:
  void load(const std::string& path, int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Error("Cannot open \"" + path + "\": it is not a file");
    const size_t size = static_cast<size_t>(st.st_size);
    if (size == 0) return;
    if (size > kReadWholeUpTo) {
      try {
        mapping_.emplace(fd, size);
      } catch (const std::system_error& e) {
        throw Error("Cannot open \"" + path + "\": " + std::strerror(e.code().value()));
      }
      data_ = mapping_->bytes().data();
      size_ = size;
      return;
    }
    // The whole file is wanted at once: where it is not in memory yet, the disk gets one large
    // request instead of the small ones reading ahead from each piece would make.
    if (size >= kReadInHalvesFrom) (void)::posix_fadvise(fd, 0, off_t(size), POSIX_FADV_WILLNEED);
    buffer_ = keptBuffer().take(size, capacity_);
    if (!buffer_) {
      capacity_ = size >= kKeepBufferFrom ? (size + kBufferStep - 1) / kBufferStep * kBufferStep : size;
      buffer_ = allocateBigBlockOf<char>(capacity_, size >= kKeepBufferFrom);
    }
    // A large file's second half is read on another thread meanwhile: the copy and the first touch
    // of the buffer's pages are half the wait. A file that shrinks meanwhile gives what it holds; one
    // that grows, what it held when opened.
    const size_t mid = size >= kReadInHalvesFrom && usableCores() > 1 ? size / 2 : size;
    char* const data = buffer_.get();
    size_t second = 0;
    int firstError = 0, secondError = 0;
    Utf8Check firstCheck(data);
    // The second half is checked from its first whole character; the few bytes before it, after the
    // first half's check stops, are checked once both are read.
    Utf8Check secondCheck(data + mid);
    auto readFirst = [&] { size_ = readAt(fd, data, mid, 0, firstError, firstCheck); };
    if (mid < size) {
      atOnce(
          [&] {
            second = readAt(fd, data + mid, size - mid, mid, secondError, secondCheck, true);
            secondCheck.finish(data + mid + second);
          },
          readFirst);
    } else {
      readFirst();
    }
    if (firstError || secondError)
      throw Error("Cannot open \"" + path + "\": " + std::strerror(firstError ? firstError : secondError));
    if (mid == size) {
      utf8_ = firstCheck.finish(data + size_);
    } else if (size_ == mid) {
      size_ += second;
      utf8_ = firstCheck.finish(secondCheck.start()) && secondCheck.valid();
    }
    // Otherwise the file shrank while it was read, and its bytes are checked when they are parsed.
    data_ = data;
  }

  // Reads up to `size` bytes at `offset` into `to`, and checks them as they come; how many there
  // were. Sets `error` on a failure. `skipCut`: `to` may begin inside a character, whose rest the check
  // leaves to the part before.
  static size_t readAt(int fd, char* to, size_t size, size_t offset, int& error, Utf8Check& check,
                       bool skipCut = false) {
    // Pieces that stay in the cache until they are checked.
    constexpr size_t kPiece = size_t(256) << 10;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, to + done, std::min(size - done, kPiece), off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      if (skipCut && done == 0) {
        const char* first = to;
        for (int i = 0; i < 3 && first < to + n && Utf8Check::isContinuation(*first); ++i) ++first;
        check = Utf8Check(first);
      }
      done += size_t(n);
      check.upTo(to + done);
    }
    return done;
  }

  const char* data_ = nullptr;
  size_t size_ = 0;
  std::optional<GuardedMapping> mapping_;
  std::optional<bool> utf8_;
  BigBlock<char> buffer_;
  size_t capacity_ = 0;
};

// The arenas a large file's parts are read into, so that a paste can take them over without gaps.
// Each part gives back what it did not use before the arenas go back to the shelf, and while the part
// still exists: declare this after the parts.
class PartArenas {
 public:
  PartArenas() = default;
  PartArenas(const PartArenas&) = delete;
  PartArenas& operator=(const PartArenas&) = delete;
  ~PartArenas() { finish(); }
  // Gives back what the parts did not use; before a part goes, as a join lets it go.
  void finish() noexcept {
    for (auto [rows, texts] : parts_) {
      rows->finishDrawing();
      texts->finishDrawing();
    }
    parts_.clear();
  }
  // `s`'s cells and `book`'s texts come from arenas of their own from now on; two parts at most.
  void draw(Workbook& book, Sheet& s) {
    const size_t n = 2 * parts_.size();
    s.rows.expectLarge();
    book.strings.expectLarge();
    arenas_[n] = borrowArena();
    arenas_[n + 1] = borrowArena();
    parts_.reserve(2);
    parts_.emplace_back(&s.rows, &book.strings);
    s.rows.drawFrom(arenas_[n].get());
    book.strings.drawFrom(arenas_[n + 1].get());
  }

 private:
  ArenaLoan arenas_[4];
  std::vector<std::pair<RowStore*, StringPool*>> parts_;
};

// Where the first line after `i` begins that lies outside quotes; `quoted` says whether `i` lies inside
// them, and follows the bytes up to where the scan stops. Nothing where no line begins in `bytes`.
std::optional<size_t> lineAfter(std::string_view bytes, size_t i, bool& quoted) {
  for (; i < bytes.size(); ++i) {
    if (bytes[i] == '"') {
      quoted = !quoted;
    } else if (bytes[i] == '\n' && !quoted) {
      return i + 1;
    }
  }
  return std::nullopt;
}

// Where a file is split between the two threads, as a share of its bytes. The halves seldom read at
// one speed (the thread that starts later, the paste of the file before taking a core for a while),
// and a thread that ends early leaves its core idle until the other ends: the next file is split so
// that both would have ended together on this one.
class HalfSplit {
 public:
  using Clock = std::chrono::steady_clock;
  double share() const { return share_.load(std::memory_order_relaxed); }
  // The halves, of `firstBytes` and `secondBytes`, began at `began` and ended at `firstEnded` and
  // `secondEnded`.
  void learn(size_t firstBytes, size_t secondBytes, Clock::time_point began, Clock::time_point firstEnded,
             Clock::time_point secondEnded) {
    const double firstSeconds = std::chrono::duration<double>(firstEnded - began).count();
    const double secondSeconds = std::chrono::duration<double>(secondEnded - began).count();
    if (firstBytes == 0 || secondBytes == 0 || firstSeconds <= 0 || secondSeconds <= 0) return;
    const double firstRate = double(firstBytes) / firstSeconds, secondRate = double(secondBytes) / secondSeconds;
    if (!fixed_) share_.store(clampShare(firstRate / (firstRate + secondRate)), std::memory_order_relaxed);
  }
  // Splits at `share` from now on, learning nothing; nothing: learns again.
  void fix(std::optional<double> share) {
    fixed_ = share.has_value();
    share_.store(clampShare(share.value_or(0.5)), std::memory_order_relaxed);
  }

 private:
  // Kept near the middle: one odd file must not hand most of the next one to one thread.
  static double clampShare(double share) { return std::clamp(share, 0.35, 0.65); }
  std::atomic<double> share_{0.5};
  std::atomic<bool> fixed_{false};
};

// One for each way of reading: their threads take different halves.
HalfSplit& wholeFileSplit() {
  static HalfSplit split;
  return split;
}
HalfSplit& windowedSplit() {
  static HalfSplit split;
  return split;
}

// Where a large file may be cut in two for reading both halves at once: the start of the first line
// after `share` of its bytes that, counting quotes from the start, lies outside quotes. Nothing when
// there is no such line. A file whose quotes do not pair up may make this a wrong guess; the reader
// checks it.
std::optional<size_t> splitPoint(std::string_view data, double share) {
  const size_t mid = size_t(double(data.size()) * share);
  bool quoted = countByte(data.substr(0, mid), '"') % 2 != 0;
  const std::optional<size_t> line = lineAfter(data, mid, quoted);
  return line && *line < data.size() ? line : std::nullopt;
}

// A workbook for the later rows of `wb`'s first sheet, read apart.
std::unique_ptr<Workbook> newPart(const Workbook& wb) {
  auto part = std::make_unique<Workbook>();
  part->date1904 = wb.date1904;
  part->format = FileFormat::Csv;  // holds only styles its cells use, as the first part does
  part->addSheet("half");
  return part;
}

// Throws where the rows of `rest`, read apart and placed below the first part's `firstRows`, pass the
// last row of a sheet.
void checkRestFits(uint32_t firstRows, const Sheet& rest, const std::string& name) {
  if (auto used = usedRange(rest)) {
    if (uint64_t(firstRows) + used->lastRow + 1 > kMaxRows) throw tooManyRows(name);
  }
}

// Reads `data` into `sheet`. A file read in two halves has its second half pasted below the first, or
// handed to `rest` (with the row it begins at) when the caller takes it that way.
// `known`: the encoding, when it is not to be found from the bytes (UTF-8 where they are valid UTF-8,
// Windows-1252 otherwise).
void parseText(std::string_view data, std::optional<Encoding> known, Workbook& wb, Sheet& sheet, const std::string& name,
               char delimiter, WorkbookParts* rest) {
  const char delim = delimiter ? delimiter : detectDelimiter(data);
  std::unique_ptr<Workbook> half;  // the second part, when the file is read in two
  PartArenas arenas;                // after the parts it finishes
  if (data.size() >= kLargeFile) arenas.draw(wb, sheet);
  HalfSplit& balance = wholeFileSplit();
  const std::optional<size_t> split = data.size() >= kReadInHalvesFrom && usableCores() > 1
                                          ? splitPoint(data, balance.share())
                                          : std::nullopt;
  // The two parts of a file read in two are checked at once, on two threads. The cut is at the start
  // of a line, so no character straddles it.
  const Encoding enc = known ? *known : [&] {
    if (!split) return validUtf8(data) ? Encoding::Utf8 : Encoding::Cp1252;
    bool firstValid = false, secondValid = false;
    atOnce([&] { secondValid = validUtf8(data.substr(*split)); },
           [&] { firstValid = validUtf8(data.substr(0, *split)); });
    return firstValid && secondValid ? Encoding::Utf8 : Encoding::Cp1252;
  }();
  Parser first(data, enc, wb, sheet, name, delim);
  if (!split) {
    first.run();
    return;
  }
  // The second half goes into a workbook of its own on another thread, to be pasted below the first
  // once both are read. It counts only when the first half ends exactly where it began; otherwise
  // (quotes that do not pair up, an error in the second half) the first reader simply reads on.
  half = newPart(wb);
  Sheet& halfSheet = *half->sheets[0];
  if (data.size() >= kLargeFile) arenas.draw(*half, halfSheet);
  bool halfRead = false;
  size_t end = data.size();
  std::exception_ptr firstFailure;  // the file's error, thrown here
  const HalfSplit::Clock::time_point began = HalfSplit::Clock::now();
  HalfSplit::Clock::time_point firstEnded = began, secondEnded = began;
  // The first half goes to the other thread. Measured on files of 49 MB: the other way round, the
  // second half ended 20-30 ms after the first; this way the two end a few milliseconds apart, and
  // a stack of such files is read in about a tenth less time.
  atOnce(
      [&] {
        try {
          end = first.run(0, *split);
        } catch (...) {
          firstFailure = std::current_exception();
        }
        firstEnded = HalfSplit::Clock::now();
      },
      [&] {
        try {
          Parser(data.substr(*split), enc, *half, halfSheet, name, delim).run();
          halfRead = true;
        } catch (...) {
          // Read again in order by the first reader, which reports the error where it lies.
        }
        secondEnded = HalfSplit::Clock::now();
      });
  if (firstFailure) std::rethrow_exception(firstFailure);
  if (end != *split || !halfRead) {
    first.run(end);
    return;
  }
  balance.learn(*split, data.size() - *split, began, firstEnded, secondEnded);
  checkRestFits(first.rows(), halfSheet, name);
  WorkbookParts parts;
  WorkbookParts& to = rest ? *rest : parts;
  to.rest = std::move(half);
  to.restAt = first.rows();
  if (!rest) {
    arenas.finish();  // the join lets the second part go
    joinRest(wb, sheet, parts);
  }
}

// `utf8`: whether the bytes are UTF-8, when that is known already.
void parseBytes(std::string_view bytes, Workbook& wb, Sheet& sheet, const std::string& name, char delimiter,
                WorkbookParts* rest, std::optional<bool> utf8) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    std::string text = utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE');
    parseText(text, Encoding::Utf8, wb, sheet, name, delimiter, rest);
    return;
  }
  // A byte order mark is UTF-8 itself, so what follows it is UTF-8 exactly when the whole is.
  if (utf8) {
    parseText(bytes, *utf8 ? Encoding::Utf8 : Encoding::Cp1252, wb, sheet, name, delimiter, rest);
  } else {
    parseText(bytes, std::nullopt, wb, sheet, name, delimiter, rest);
  }
}

// From this size on, where there is a second core, a file is read in windows: each half of it through
// a small buffer that stays in the cache while it is parsed, instead of whole into memory first.
std::atomic<size_t> readInWindowsFrom{size_t(8) << 20};
std::atomic<size_t> windowSize{size_t(1) << 20};

struct WindowBuffer {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
};

// The window buffers, kept for the next file: memory already faulted in.
class KeptWindows {
 public:
  WindowBuffer take() {
    {
      std::lock_guard lock(mutex_);
      if (!kept_.empty()) {
        WindowBuffer b = std::move(kept_.back());
        kept_.pop_back();
        return b;
      }
    }
    const size_t size = windowSize;
    return {std::make_unique_for_overwrite<char[]>(size), size};
  }
  // A buffer grown for a long record goes.
  void give(WindowBuffer b) {
    std::lock_guard lock(mutex_);
    if (kept_.size() < 2 && b.capacity == windowSize) kept_.push_back(std::move(b));
  }
  void release() {
    std::lock_guard lock(mutex_);
    kept_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<WindowBuffer> kept_;
};

KeptWindows& keptWindows() {
  static KeptWindows* kept = new KeptWindows;  // never destroyed: a reader may run during exit
  return *kept;
}

// Reads up to `n` bytes at `offset`, fewer only where the file ends first. Throws Error when reading
// fails.
size_t readUpTo(int fd, const std::string& path, char* to, size_t n, size_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, to + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw Error("Cannot open \"" + path + "\": " + std::strerror(errno));
    if (r == 0) break;
    got += size_t(r);
  }
  return got;
}

// Reads bytes [from, to) of a file a piece at a time, each piece ending where a line begins outside
// quotes (counting quotes from `from`, where a record begins), or at `to`. The end may be settled
// only once reading reaches it: `settle` then gives it.
class WindowReader {
 public:
  WindowReader(int fd, const std::string& path, size_t from, size_t to, std::function<size_t()> settle = {})
      : fd_(fd), path_(path), at_(from), to_(to), settle_(std::move(settle)), buf_(keptWindows().take()) {}
  ~WindowReader() { keptWindows().give(std::move(buf_)); }
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  // The next piece, valid until the next call; empty at the end. Throws Error when reading fails.
  std::string_view next() {
    std::memmove(buf_.data.get(), buf_.data.get() + handed_, have_ - handed_);  // what followed moves to the front
    have_ -= handed_;
    handed_ = 0;
    for (;;) {
      fill();
      const char* const b = buf_.data.get();
      if (at_ >= to_ && !settle_) {
        handed_ = have_;
        return {b, have_};
      }
      bool quoted = countByte({b, have_}, '"') % 2 != 0;
      for (size_t i = have_; i-- > 0;) {
        if (b[i] == '"') {
          quoted = !quoted;
        } else if (b[i] == '\n' && !quoted) {
          handed_ = i + 1;
          return {b, handed_};
        }
      }
      // A record longer than the buffer: a larger one.
      auto larger = std::make_unique_for_overwrite<char[]>(buf_.capacity * 2);
      std::memcpy(larger.get(), b, have_);  // `b` goes with the old buffer
      buf_ = {std::move(larger), buf_.capacity * 2};
    }
  }
  // Whether the last piece ended the bytes to be read.
  bool done() const { return at_ >= to_ && !settle_ && handed_ == have_; }
  // Where the bytes to be read end.
  size_t end() const { return to_; }

 private:
  void fill() {
    if (at_ >= to_ && settle_) {
      to_ = std::max(at_, settle_());
      settle_ = nullptr;
    }
    const size_t want = std::min(buf_.capacity - have_, to_ - at_);
    const size_t got = readUpTo(fd_, path_, buf_.data.get() + have_, want, at_);
    if (got < want) to_ = at_ + got;  // the file shrank meanwhile: it gives what it holds
    have_ += got;
    at_ += got;
  }

  int fd_;
  const std::string& path_;
  size_t at_, to_;
  std::function<size_t()> settle_;
  WindowBuffer buf_;
  size_t have_ = 0;    // bytes in the buffer
  size_t handed_ = 0;  // of which the last piece took these
};

// Where the second half of a file begins: the start of the first line after `mid` that lies outside
// quotes, counting quotes from `from`; `size` when there is none.
size_t secondHalfStart(int fd, const std::string& path, size_t from, size_t mid, size_t size) {
  WindowBuffer buf = keptWindows().take();
  struct Give {
    WindowBuffer& b;
    ~Give() { keptWindows().give(std::move(b)); }
  } give{buf};
  bool quoted = false;
  for (size_t at = from; at < size;) {
    const size_t n = readUpTo(fd, path, buf.data.get(), std::min(buf.capacity, size - at), at);
    if (n == 0) break;
    const std::string_view bytes(buf.data.get(), n);
    const size_t counted = at < mid ? std::min(bytes.size(), mid - at) : 0;
    quoted ^= countByte(bytes.substr(0, counted), '"') % 2 != 0;
    if (const std::optional<size_t> line = lineAfter(bytes, counted, quoted)) return at + *line;
    at += bytes.size();
  }
  return size;
}

// Reads the pieces of `reader` into `parser`, checking that they are UTF-8 and that each ends a record
// (except the file's last, which ends at `size`). False where they are not, or once `stop` is set:
// the file is then read whole. A failure sets `stop`, so that the other half's reading stops too.
bool parseWindows(WindowReader& reader, Parser& parser, size_t size, std::atomic<bool>& stop) {
  for (;;) {
    if (stop) return false;
    const std::string_view piece = reader.next();
    if (piece.empty()) return true;
    const bool last = reader.done();
    bool read = validUtf8(piece);
    if (read) {
      parser.moveTo(piece);
      if (last && reader.end() == size) {
        parser.run();
        return true;
      }
      parser.run(0, piece.size());
      read = parser.endedRecord();
    }
    if (!read) {
      stop = true;
      return false;
    }
    if (last) return true;
  }
}

// A large UTF-8 file read in windows, its halves at once; nothing where it is to be read whole instead
// (too small, one core, another encoding, quotes the halves do not agree on, or any error, which
// reading it whole then reports where it lies).
std::optional<WorkbookParts> readCsvInWindows(const std::string& path, ReadBeside beside) {
  if (usableCores() < 2) return std::nullopt;
  // Beside other files, those read whole would all be in memory at once.
  const size_t windowsFrom = beside == ReadBeside::Others ? std::min<size_t>(readInWindowsFrom, kReadInHalvesFrom)
                                                          : size_t(readInWindowsFrom);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) < windowsFrom) return std::nullopt;
  const size_t size = size_t(st.st_size);
  // The head: the byte order mark and the separator, which is found from the first 64 KB.
  std::string head(std::min(size, size_t(128) << 10), '\0');
  if (readUpTo(fd, path, head.data(), head.size(), 0) != head.size()) return std::nullopt;
  size_t from = 0;
  if (head.starts_with("\xEF\xBB\xBF")) {
    from = 3;
  } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    return std::nullopt;
  }
  const char delim = detectDelimiter(std::string_view(head).substr(from));
  head = {};

  WorkbookParts parts;
  parts.book = std::make_unique<Workbook>();
  parts.book->format = FileFormat::Csv;
  parts.book->path = path;
  Workbook& wb = *parts.book;
  Sheet& sheet = wb.addSheet(sheetNameFromFile(path));
  std::unique_ptr<Workbook> half = newPart(wb);
  Sheet& halfSheet = *half->sheets[0];
  PartArenas arenas;  // after the parts it finishes
  arenas.draw(wb, sheet);
  arenas.draw(*half, halfSheet);

  // The second half's start is found on its own thread, which counts the quotes before it; the first
  // half needs it only once it gets there.
  std::promise<size_t> split;
  std::shared_future<size_t> splitFound = split.get_future().share();
  HalfSplit& balance = windowedSplit();
  const size_t mid = from + size_t(double(size - from) * balance.share());
  bool firstRead = false, secondRead = false;
  const HalfSplit::Clock::time_point began = HalfSplit::Clock::now();
  HalfSplit::Clock::time_point firstEnded = began, secondEnded = began;
  size_t secondFrom = size;
  std::atomic<bool> stop{false};  // a half has found the file is to be read whole
  uint32_t firstRows = 0;
  // The second half goes to the other thread: where there is none, it runs first, and the first half
  // then finds its end settled.
  atOnce(
      [&] {
        size_t start = size;
        try {
          start = secondHalfStart(fd, path, from, mid, size);
        } catch (...) {
          stop = true;  // read whole again below, which reports the error
        }
        split.set_value(start);
        secondFrom = start;
        try {
          Parser parser({}, Encoding::Utf8, *half, halfSheet, path, delim);
          WindowReader reader(fd, path, start, size);
          secondRead = parseWindows(reader, parser, size, stop);
        } catch (...) {
          stop = true;
        }
        secondEnded = HalfSplit::Clock::now();
      },
      [&] {
        try {
          Parser parser({}, Encoding::Utf8, wb, sheet, path, delim);
          WindowReader reader(fd, path, from, mid, [&] { return splitFound.get(); });
          firstRead = parseWindows(reader, parser, size, stop);
          firstRows = parser.rows();
        } catch (...) {
          stop = true;  // read whole again below, which reports the error where it lies
        }
        firstEnded = HalfSplit::Clock::now();
      });
  if (!firstRead || !secondRead) return std::nullopt;
  balance.learn(secondFrom - from, size - secondFrom, began, firstEnded, secondEnded);
  checkRestFits(firstRows, halfSheet, path);
  parts.rest = std::move(half);
  parts.restAt = firstRows;
  return parts;
}

}  // namespace

void joinRest(Workbook& wb, Sheet& sheet, WorkbookParts& parts) {
  if (!parts.rest) return;
  const Sheet& restSheet = *parts.rest->sheets[0];
  if (auto used = usedRange(restSheet))
    paste(copyUsedRange(*parts.rest, restSheet), wb, sheet, parts.restAt + used->firstRow, used->firstCol, PasteKind::All);
  parts.rest.reset();
}

void parseCsv(std::string_view bytes, Workbook& wb, Sheet& sheet, const std::string& name, char delimiter) {
  parseBytes(bytes, wb, sheet, name, delimiter, nullptr, std::nullopt);
}

void setCsvReadWindows(size_t from, size_t window) {
  readInWindowsFrom = from;
  windowSize = std::max<size_t>(window, 1);
  keptWindows().release();
}

void setCsvHalfSplit(std::optional<double> share) {
  wholeFileSplit().fix(share);
  windowedSplit().fix(share);
}

void releaseCsvReadBuffer() {
  keptBuffer().release();
  keptWindows().release();
}

WorkbookParts readCsvInParts(const std::string& path, ReadBeside beside) {
  if (std::optional<WorkbookParts> parts = readCsvInWindows(path, beside)) return std::move(*parts);
  FileBytes file(path);
  WorkbookParts parts;
  parts.book = std::make_unique<Workbook>();
  parts.book->format = FileFormat::Csv;
  parts.book->path = path;
  Sheet& sheet = parts.book->addSheet(sheetNameFromFile(path));
  parseBytes(file.bytes(), *parts.book, sheet, path, 0, &parts, file.utf8());
  if (file.damaged()) throw Error("Cannot open \"" + path + "\": the file was cut short while it was read");
  return parts;
}

std::unique_ptr<Workbook> readCsv(const std::string& path) {
  WorkbookParts parts = readCsvInParts(path);
  joinRest(*parts.book, *parts.book->sheets[0], parts);
  return std::move(parts.book);
}

}  // namespace tw::sheet
