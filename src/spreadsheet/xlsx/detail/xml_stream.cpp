#include "spreadsheet/xlsx/detail/xml_stream.h"

#include <iconv.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <limits>

#include "spreadsheet/io/utf8.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

constexpr size_t kMaxDepth = 256;  // workbook parts nest a dozen levels at most
constexpr size_t kMaxToken = size_t(64)
                             << 20;  // one tag or text node; beyond it the part is not a workbook's

std::string_view localName(const char* name, size_t len) {
  for (size_t i = len; i-- > 0;) {
    if (name[i] == ':') return std::string_view(name + i + 1, len - i - 1);
  }
  return std::string_view(name, len);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Character classes by byte: 1 may start a name, 2 may continue one.
constexpr auto kNameClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[size_t(c)] = uint8_t((start ? 1 : 0) | (more ? 2 : 0));
  }
  return t;
}();

inline bool isNameStart(unsigned char c) {
  return kNameClass[c] & 1;
}
inline bool isNameChar(unsigned char c) {
  return kNameClass[c] & 2;
}

// Short scans (a cell value, an attribute) beat a call to memchr.
inline char* findByte(char* p, char* end, char c) {
  while (p < end && *p != c) ++p;
  return p < end ? p : nullptr;
}

void appendUtf8(char*& out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = char(cp);
  } else if (cp < 0x800) {
    *out++ = char(0xC0 | (cp >> 6));
    *out++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = char(0xE0 | (cp >> 12));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  } else {
    *out++ = char(0xF0 | (cp >> 18));
    *out++ = char(0x80 | ((cp >> 12) & 0x3F));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  }
}

bool isXmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Length of the valid UTF-8 sequence of an XML character at p (p < end, *p >= 0x80); 0 when invalid.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  uint32_t cp;
  size_t n;
  if (p[0] >= 0xC2 && p[0] <= 0xDF)
    n = 2, cp = p[0] & 0x1Fu;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF)
    n = 3, cp = p[0] & 0x0Fu;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4)
    n = 4, cp = p[0] & 0x07u;
  else
    return 0;
  if (size_t(end - p) < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[k] & 0x3Fu);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || !isXmlChar(cp)) return 0;
  return n;
}

}  // namespace

XmlStream::XmlStream(XmlHandler& handler, std::string what) : handler_(handler), what_(std::move(what)) {}

XmlStream::~XmlStream() {
  if (converter_ != iconv_t(-1)) ::iconv_close(converter_);
}

void XmlStream::fail(const std::string& why) const {
  throw Error(what_ + " is damaged: " + why + " (at byte " + std::to_string(consumed_ + pos_) + ")");
}

// ---- choosing the engine ----------------------------------------------------------------------------

// The encoding a declaration names, lower-cased; empty when it names none.
static std::string declaredEncoding(std::string_view decl) {
  const size_t enc = decl.find("encoding");
  if (enc == std::string_view::npos) return {};
  const size_t q = decl.find_first_of("\"'", enc);
  const size_t q2 = q == std::string_view::npos ? q : decl.find(decl[q], q + 1);
  if (q2 == std::string_view::npos) return {};
  std::string name(decl.substr(q + 1, q2 - q - 1));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

void XmlStream::decide(bool final) {
  const std::string_view b(buf_);
  if (b.size() < 4 && !final) return;
  engine_ = Engine::Own;
  if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;
  } else if (const Utf16 order = utf16Order(b); order != Utf16::None) {
    // Read as UTF-8 by our own scanner, so that its limits hold whatever the encoding.
    utf16_ = order;
    std::string bytes = std::move(buf_);
    buf_.clear();
    const bool bom = (bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF');
    appendUtf16(std::string_view(bytes).substr(bom ? 2 : 0));
    scan(final);
    return;
  } else if (!b.empty() &&
             (b[0] == '\0' || b[0] == '\xFE' || b[0] == '\xFF' || (b.size() > 1 && b[1] == '\0'))) {
    return startConverting(b[0] == '\0' ? "UTF-32BE" : "UTF-32LE", final);
  }
  if (b.compare(pos_, 5, "<?xml") != 0) return;
  const size_t close = b.find("?>", pos_);
  if (close == std::string_view::npos) {
    if (!final && b.size() < 4096) engine_ = Engine::Undecided;
    return;
  }
  const std::string name = declaredEncoding(b.substr(pos_, close - pos_));
  if (!name.empty() && name != "utf-8" && name != "utf8" && name != "us-ascii" && name != "ascii")
    startConverting(name, final);
}

// Another encoding than UTF-8 or UTF-16 (a legacy code page, UTF-32): converted to UTF-8 as it comes,
// so that our own scanner and its limits read it too.
void XmlStream::startConverting(const std::string& encoding, bool final) {
  converter_ = ::iconv_open("UTF-8", encoding.c_str());
  if (converter_ == iconv_t(-1)) fail("an encoding that cannot be read here (\"" + encoding + "\")");
  encoding_ = encoding;
  std::string bytes = std::move(buf_);
  buf_.clear();
  pos_ = 0;
  appendConverted(bytes);
  scan(final);
}

void XmlStream::appendConverted(std::string_view chunk) {
  std::string in = std::move(convertCarry_);
  in.append(chunk);
  char* from = in.data();
  size_t left = in.size();
  while (left > 0) {
    const size_t at = buf_.size();
    buf_.resize(at + left * 4 + 16);
    char* to = buf_.data() + at;
    size_t room = buf_.size() - at;
    const size_t done = ::iconv(converter_, &from, &left, &to, &room);
    buf_.resize(buf_.size() - room);
    if (done != size_t(-1)) break;
    if (errno == EINVAL) break;  // a character cut at the chunk's end: the rest waits for the next
    if (errno != E2BIG) fail("text that is not valid " + encoding_);
  }
  convertCarry_.assign(from, left);
}

void XmlStream::feed(std::string_view chunk) {
  if (buf_.size() - pos_ + chunk.size() > kMaxToken) fail("a single element or text is larger than 64 MB");
  if (utf16_ != Utf16::None) {
    appendUtf16(chunk);
    return scan(false);
  }
  if (converter_ != iconv_t(-1)) {
    appendConverted(chunk);
    return scan(false);
  }
  buf_.append(chunk);
  if (engine_ == Engine::Undecided) decide(false);
  if (engine_ == Engine::Own) scan(false);
}

void XmlStream::finish() {
  if (engine_ == Engine::Undecided) decide(true);
  if (converter_ != iconv_t(-1) && !convertCarry_.empty()) fail("the part ends inside a character");
  if (utf16_ != Utf16::None) {
    if (!utf16Carry_.empty()) fail("the part ends in half a UTF-16 character");
    Utf16Decoder{buf_, utf16High_}.flush();
  }
  scan(true);
  for (size_t i = pos_; i < buf_.size(); ++i) {
    if (!isSpace(buf_[i])) fail("unclosed token");
  }
  if (!sawRoot_) fail("no element found");
  if (depth_ > 0) fail("the element <" + open_[depth_ - 1] + "> is not closed");
}

// UTF-16 by its byte order mark, or by "<" as the first character without one.
XmlStream::Utf16 XmlStream::utf16Order(std::string_view b) {
  if (b.size() < 4) return Utf16::None;
  if (b.compare(0, 4, std::string_view("\xFF\xFE\0\0", 4)) == 0) return Utf16::None;  // UTF-32
  if ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '<' && b[1] == '\0' && b[2] != '\0')) return Utf16::Little;
  if ((b[0] == '\xFE' && b[1] == '\xFF') || (b[0] == '\0' && b[1] == '<')) return Utf16::Big;
  return Utf16::None;
}

// Appends `bytes` of UTF-16 to the buffer as UTF-8; a byte or surrogate cut off at the end of a chunk
// waits for the next.
void XmlStream::appendUtf16(std::string_view bytes) {
  std::string joined;
  if (!utf16Carry_.empty()) {
    joined = utf16Carry_ + std::string(bytes);
    bytes = joined;
    utf16Carry_.clear();
  }
  const size_t whole = bytes.size() & ~size_t(1);
  Utf16Decoder decoder{buf_, utf16High_};
  buf_.reserve(buf_.size() + whole + whole / 2);
  for (size_t i = 0; i < whole; i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    decoder.put(utf16_ == Utf16::Big ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a));
  }
  utf16High_ = decoder.high;
  if (whole < bytes.size()) utf16Carry_ = bytes.substr(whole);
}

// ---- our own scanner ----------------------------------------------------------------------------------

// The code point of a character reference: the text between "&" and ";", "#65" or "#x41".
uint32_t XmlStream::charReference(std::string_view ref) const {
  uint32_t cp = 0;
  const bool hex = ref[1] == 'x';
  size_t k = hex ? 2 : 1;
  if (k >= ref.size()) fail("a bad character reference");
  for (; k < ref.size(); ++k) {
    char d = ref[k];
    int v = d >= '0' && d <= '9'          ? d - '0'
            : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
            : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                          : -1;
    if (v < 0 || cp > 0x10FFFF) fail("a bad character reference");
    cp = cp * (hex ? 16 : 10) + uint32_t(v);
  }
  if (!isXmlChar(cp)) fail("a reference to an invalid character number");
  return cp;
}

// Writes the character of the reference at p (its '&') to out; returns what follows its ';'.
char* XmlStream::reference(char* p, char* end, char*& out) {
  char* semi = static_cast<char*>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 40))));
  if (!semi) fail("an '&' that begins no reference");
  std::string_view ref(p + 1, size_t(semi - p - 1));
  if (ref == "lt")
    *out++ = '<';
  else if (ref == "gt")
    *out++ = '>';
  else if (ref == "amp")
    *out++ = '&';
  else if (ref == "quot")
    *out++ = '"';
  else if (ref == "apos")
    *out++ = '\'';
  else if (ref.size() >= 2 && ref[0] == '#')
    appendUtf8(out, charReference(ref));
  else
    fail("an undefined entity \"&" + std::string(ref) + ";\"");
  return semi + 1;
}

// The UTF-8 sequence at p copied to out, both moved past it; a malformed one fails the part.
void XmlStream::copyUtf8(char*& out, char*& p, char* end) const {
  const size_t n = utf8Length(reinterpret_cast<unsigned char*>(p), reinterpret_cast<unsigned char*>(end));
  if (!n) fail("text that is not valid UTF-8");
  std::memmove(out, p, n);
  out += n;
  p += n;
}

// Decodes character data in place: entity and character references, line ends (and, in attribute
// values, white space as XML normalises it). Returns the new end.
char* XmlStream::decode(char* p, char* end, bool attribute) {
  char* out = p;
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '&' && c != '<' && c < 0x80) {
      *out++ = *p++;
    } else if (c == '&') {
      p = reference(p, end, out);
    } else if (c == '\r') {
      *out++ = attribute ? ' ' : '\n';
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (c == '\n' || c == '\t') {
      *out++ = attribute ? ' ' : *p;
      ++p;
    } else if (c >= 0x80) {
      copyUtf8(out, p, end);
    } else if (c == '<') {
      fail("a '<' inside an attribute value");
    } else {
      fail("a control character that XML does not allow");
    }
  }
  return out;
}

void XmlStream::emitText(char* p, char* end) {
  if (depth_ == 0) {
    for (; p < end; ++p) {
      if (isSpace(*p)) continue;
      if (sawRoot_) fail("text after the document element");
      ++strayBytes_;
    }
    return;
  }
  // Most text needs no decoding: hand it over as it stands.
  char* q = p;
  while (q < end) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c < 0x20 || c == '&' || c >= 0x80) break;
    ++q;
  }
  if (q < end) end = decode(q, end, false);
  if (end > p) handler_.text(std::string_view(p, size_t(end - p)));
}

bool XmlStream::startTag(char* p, char* gt) {
  // p points after '<', gt at the closing '>'.
  const bool selfClosing = gt[-1] == '/';
  char* tagEnd = selfClosing ? gt - 1 : gt;
  char* name = p;
  if (p >= tagEnd || !isNameStart(static_cast<unsigned char>(*p))) fail("a tag without a name");
  while (p < tagEnd && isNameChar(static_cast<unsigned char>(*p))) ++p;
  if (p < tagEnd && !isSpace(*p)) fail("a bad character in an element name");
  char* nameEnd = p;
  attrs_.clear();
  while (true) {
    while (p < tagEnd && isSpace(*p)) ++p;
    if (p >= tagEnd) break;
    if (p == nameEnd) fail("attributes not separated by white space");
    char* an = p;
    if (!isNameStart(static_cast<unsigned char>(*p))) fail("a bad attribute name");
    while (p < tagEnd && isNameChar(static_cast<unsigned char>(*p))) ++p;
    char* anEnd = p;
    while (p < tagEnd && isSpace(*p)) ++p;
    if (p >= tagEnd || *p != '=') fail("an attribute without a value");
    ++p;
    while (p < tagEnd && isSpace(*p)) ++p;
    if (p >= tagEnd || (*p != '"' && *p != '\'')) fail("an attribute value without quotes");
    char quote = *p++;
    char* close = findByte(p, tagEnd, quote);
    if (!close) fail("an attribute value without its closing quote");
    char* vEnd = decode(p, close, true);
    *vEnd = '\0';
    *anEnd = '\0';
    attrs_.push_back(an);
    attrs_.push_back(p);
    p = close + 1;
    nameEnd = p;  // the next attribute needs white space before it
    if (p < tagEnd && !isSpace(*p)) fail("attributes not separated by white space");
  }
  attrs_.push_back(nullptr);
  const size_t nameLen = size_t(
      std::find_if(name, tagEnd, [](char c) { return !isNameChar(static_cast<unsigned char>(c)); }) - name);
  if (depth_ == 0 && sawRoot_) fail("a second document element");
  sawRoot_ = true;
  name[nameLen] = '\0';
  std::string_view local = localName(name, nameLen);
  handler_.start(local, XmlAttrs{attrs_.data()});
  if (selfClosing) {
    handler_.end(local);
  } else {
    if (depth_ == kMaxDepth) fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].assign(name, nameLen);
  }
  return true;
}

bool XmlStream::endTag(char* p, char* gt) {
  char* name = p;
  while (p < gt && isNameChar(static_cast<unsigned char>(*p))) ++p;
  std::string_view n(name, size_t(p - name));
  while (p < gt && isSpace(*p)) ++p;
  if (p != gt || n.empty()) fail("a bad end tag");
  if (depth_ == 0 || open_[depth_ - 1] != n) {
    fail("a mismatched tag </" + std::string(n) + ">" +
         (depth_ ? " where </" + open_[depth_ - 1] + "> was due" : std::string()));
  }
  --depth_;
  name[n.size()] = '\0';
  handler_.end(localName(name, n.size()));
  return true;
}

// Character data hands its text over as it stands: only line ends change.
void XmlStream::cdata(char* p, char* stop) {
  char* out = p;
  char* q = p;
  while (q < stop) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c == '\r') {
      *out++ = '\n';
      ++q;
      if (q < stop && *q == '\n') ++q;
    } else if (c >= 0x80) {
      copyUtf8(out, q, stop);
    } else if (c < 0x20 && c != '\t' && c != '\n') {
      fail("a control character that XML does not allow");
    } else {
      *out++ = *q++;
    }
  }
  if (out > p) handler_.text(std::string_view(p, size_t(out - p)));
}

// Where `close` ends, searched from `from`, or npos while the buffer does not hold it yet.
static size_t pastClose(std::string_view rest, std::string_view close, size_t from) {
  const size_t at = rest.find(close, from);
  return at == std::string_view::npos ? at : at + close.size();
}

// "<?...?>", "<!--...-->" or "<![CDATA[...]]>" at p, consumed; false while it is not all there.
bool XmlStream::declaration(char* p, char* end) {
  const std::string_view rest(p, size_t(end - p));
  size_t past = std::string_view::npos;
  if (p[1] == '?') {
    past = pastClose(rest, "?>", 2);
  } else if (rest.size() < 4) {
    return false;
  } else if (rest.compare(0, 4, "<!--") == 0) {
    past = pastClose(rest, "-->", 4);
  } else if (rest.size() < 9) {
    return false;
  } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
    past = pastClose(rest, "]]>", 9);
    if (past == std::string_view::npos) return false;
    if (depth_ == 0) fail("character data outside the document element");
    cdata(p + 9, p + past - 3);
  } else {
    unknownDeclaration(rest);
  }
  if (past == std::string_view::npos) return false;
  pos_ += past;
  return true;
}

void XmlStream::unknownDeclaration(std::string_view rest) const {
  if (rest.compare(0, 9, "<!DOCTYPE") == 0)
    throw Error(what_ + " carries a document type declaration, which no workbook part has: refused");
  fail("an unknown declaration");
}

// The '>' that closes the start tag after p, outside quoted values; null while it is not there.
char* XmlStream::startTagEnd(char* p, char* end) const {
  while (p < end) {
    const char c = *p;
    if (c == '>') return p;
    if (c == '"' || c == '\'') {
      char* close = findByte(p + 1, end, c);
      if (!close) return nullptr;
      p = close + 1;
      continue;
    }
    if (c == '<') fail("a '<' inside a tag");
    ++p;
  }
  return nullptr;
}

void XmlStream::scan(bool final) {
  while (pos_ < buf_.size()) {
    char* base = buf_.data();
    char* p = base + pos_;
    char* end = base + buf_.size();
    if (*p != '<') {
      char* lt = findByte(p, end, '<');
      if (!lt) {
        if (final) emitText(p, end), pos_ = buf_.size();
        break;
      }
      emitText(p, lt);
      pos_ = size_t(lt - base);
      continue;
    }
    if (end - p < 2) break;
    if (p[1] == '?' || p[1] == '!') {
      if (!declaration(p, end)) break;
      continue;
    }
    // A start tag's '>' is found before anything in it is touched.
    const bool endTagged = p[1] == '/';
    char* gt = endTagged ? findByte(p, end, '>') : startTagEnd(p + 1, end);
    if (!gt) break;
    if (endTagged)
      endTag(p + 2, gt);
    else
      startTag(p + 1, gt);
    pos_ = size_t(gt + 1 - base);
  }
  // Drop what was consumed; keep the unfinished token for the next chunk.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ > (1u << 16))) {
    consumed_ += pos_;
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

}  // namespace tw::sheet
