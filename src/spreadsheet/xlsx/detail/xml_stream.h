// A push XML parser for the parts of a package: fed in chunks as they inflate, element names reach
// the handler without their namespace prefix (transitional and strict documents then read alike), and
// anything with a document type declaration is refused, so no entity is ever declared or expanded.
//
// Documents go through a scanner of our own that decodes in place (worksheets are the bulk of a
// workbook). UTF-8 is what every spreadsheet writer produces; a document in another encoding is
// converted to UTF-8 as it streams in, so that the same limits hold for every part.
#pragma once

#include <iconv.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>


namespace tw::sheet {

// Attributes as a list: name, value, name, value, ..., nullptr.
struct XmlAttrs {
  const char** list;
  // Value of the attribute whose local name (prefix stripped) is `name`; nullptr when absent.
  const char* get(std::string_view name) const {
    for (const char** a = list; *a; a += 2) {
      const char* n = *a;
      if (const char* colon = std::strchr(n, ':')) n = colon + 1;
      if (std::strncmp(n, name.data(), name.size()) == 0 && n[name.size()] == '\0') return a[1];
    }
    return nullptr;
  }
};

struct XmlHandler {
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, XmlAttrs attrs) = 0;
  virtual void end(std::string_view name) = 0;
  // Character data, in one or more pieces.
  virtual void text(std::string_view) {}
};

// Handler exceptions stop the parse and come out of feed()/finish() unchanged.
class XmlStream {
 public:
  // `what` names the document in error messages.
  XmlStream(XmlHandler& handler, std::string what);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  void feed(std::string_view chunk);
  void finish();
  // Bytes other than white space before the document element, passed over as the application's
  // repair does (some writers leave a stray character there).
  uint64_t strayBytes() const { return strayBytes_; }

 private:
  enum class Engine { Undecided, Own };
  enum class Utf16 : uint8_t { None, Little, Big };
  static Utf16 utf16Order(std::string_view head);
  void appendUtf16(std::string_view bytes);
  void decide(bool final);
  void startConverting(const std::string& encoding, bool final);
  void appendConverted(std::string_view chunk);
  void scan(bool final);
  [[noreturn]] void fail(const std::string& why) const;
  char* decode(char* p, char* end, bool attribute);
  void copyUtf8(char*& out, char*& p, char* end) const;
  char* reference(char* p, char* end, char*& out);
  uint32_t charReference(std::string_view ref) const;
  bool declaration(char* p, char* end);
  [[noreturn]] void unknownDeclaration(std::string_view rest) const;
  void cdata(char* p, char* stop);
  char* startTagEnd(char* p, char* end) const;
  bool startTag(char* p, char* gt);
  bool endTag(char* p, char* gt);
  void emitText(char* p, char* end);


  XmlHandler& handler_;
  std::string what_;
  Engine engine_ = Engine::Undecided;
  Utf16 utf16_ = Utf16::None;  // the part's encoding when it is UTF-16, converted as it comes
  std::string utf16Carry_;    // an odd byte at a chunk's end
  uint32_t utf16High_ = 0;    // a high surrogate at a chunk's end
  iconv_t converter_ = iconv_t(-1);  // from the part's encoding, when it is not UTF-8 or UTF-16
  std::string encoding_;
  std::string convertCarry_;  // the start of a character cut at a chunk's end

  // Our own scanner: bytes not yet consumed, the open elements, scratch for attributes.
  std::string buf_;
  size_t pos_ = 0;
  uint64_t consumed_ = 0;  // bytes dropped from the front of buf_, for error positions
  std::vector<std::string> open_;
  size_t depth_ = 0;
  bool sawRoot_ = false;
  uint64_t strayBytes_ = 0;
  std::vector<const char*> attrs_;
};

}  // namespace tw::sheet
