#include "spreadsheet/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <limits>

#include "spreadsheet/model.h"

namespace tw::sheet {

namespace {
std::string_view localName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}
}  // namespace

XmlStream::XmlStream(XmlHandler& handler, std::string what)
    : parser_(XML_ParserCreate(nullptr)), handler_(handler), what_(std::move(what)) {
  if (!parser_) throw Error("there is not enough memory to read " + what_);
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlStream::onStart, &XmlStream::onEnd);
  XML_SetCharacterDataHandler(parser_, &XmlStream::onText);
  XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::onDoctype);
  XML_SetEntityDeclHandler(parser_, &XmlStream::onEntity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

void XmlStream::onStart(void* self, const char* name, const char** attrs) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.start(localName(name), XmlAttrs{attrs});
  } catch (...) {
    s->error_ = std::current_exception();
    XML_StopParser(s->parser_, XML_FALSE);
  }
}

void XmlStream::onEnd(void* self, const char* name) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.end(localName(name));
  } catch (...) {
    s->error_ = std::current_exception();
    XML_StopParser(s->parser_, XML_FALSE);
  }
}

void XmlStream::onText(void* self, const char* text, int len) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.text(std::string_view(text, size_t(len)));
  } catch (...) {
    s->error_ = std::current_exception();
    XML_StopParser(s->parser_, XML_FALSE);
  }
}

void XmlStream::onDoctype(void* self, const char*, const char*, const char*, int) {
  auto* s = static_cast<XmlStream*>(self);
  s->error_ = std::make_exception_ptr(
      Error(s->what_ + " carries a document type declaration, which no workbook part has: refused"));
  XML_StopParser(s->parser_, XML_FALSE);
}

void XmlStream::onEntity(void* self, const char*, int, const char*, int, const char*, const char*,
                         const char*, const char*) {
  auto* s = static_cast<XmlStream*>(self);
  s->error_ = std::make_exception_ptr(Error(s->what_ + " declares entities: refused"));
  XML_StopParser(s->parser_, XML_FALSE);
}

void XmlStream::check(int status) {
  if (error_) std::rethrow_exception(error_);
  if (status == XML_STATUS_ERROR) {
    throw Error(what_ + " is damaged: " + XML_ErrorString(XML_GetErrorCode(parser_)) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser_)));
  }
}

void XmlStream::feed(std::string_view chunk) {
  constexpr size_t kMax = size_t(std::numeric_limits<int>::max() / 2);
  while (!chunk.empty()) {
    size_t n = std::min(chunk.size(), kMax);
    check(XML_Parse(parser_, chunk.data(), int(n), XML_FALSE));
    chunk.remove_prefix(n);
  }
}

void XmlStream::finish() { check(XML_Parse(parser_, "", 0, XML_TRUE)); }

}  // namespace tw::sheet
