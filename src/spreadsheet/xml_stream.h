// A push XML parser on expat for the parts of a package: fed in chunks as they inflate, element names
// reach the handler without their namespace prefix (transitional and strict documents then read
// alike), and anything with a document type declaration is refused, so no entity is ever expanded.
#pragma once

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

typedef struct XML_ParserStruct* XML_Parser;

namespace tw::sheet {

// Attributes as expat hands them: name, value, name, value, ..., nullptr.
struct XmlAttrs {
  const char** list;
  // Value of the attribute whose local name (prefix stripped) is `name`; nullptr when absent.
  const char* get(std::string_view name) const {
    for (const char** a = list; *a; a += 2) {
      const char* n = *a;
      if (const char* colon = std::strchr(n, ':')) n = colon + 1;
      if (name == n) return a[1];
    }
    return nullptr;
  }
};

struct XmlHandler {
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, XmlAttrs attrs) = 0;
  virtual void end(std::string_view name) = 0;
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

 private:
  void check(int status);
  static void onStart(void* self, const char* name, const char** attrs);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* s, int len);
  static void onDoctype(void* self, const char*, const char*, const char*, int);
  static void onEntity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                       const char*);

  XML_Parser parser_;
  XmlHandler& handler_;
  std::string what_;
  std::exception_ptr error_;
};

}  // namespace tw::sheet
