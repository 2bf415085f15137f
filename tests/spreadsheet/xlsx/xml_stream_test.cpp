#include "spreadsheet/xlsx/detail/xml_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "spreadsheet/model/model.h"

using namespace tw::sheet;
using ::testing::HasSubstr;

namespace {

// Records the events as one line of text: <name a=v>, text, </name>.
struct Recorder : XmlHandler {
  std::string log;
  void start(std::string_view name, XmlAttrs attrs) override {
    log += "<" + std::string(name);
    for (const char** a = attrs.list; *a; a += 2) log += " " + std::string(a[0]) + "=" + a[1];
    log += ">";
  }
  void end(std::string_view name) override { log += "</" + std::string(name) + ">"; }
  void text(std::string_view s) override { log += s; }
};

// Parses `doc` fed in pieces of `step` bytes.
std::string parse(std::string_view doc, size_t step) {
  Recorder r;
  XmlStream xs(r, "part \"test.xml\"");
  for (size_t i = 0; i < doc.size(); i += step) xs.feed(doc.substr(i, step));
  xs.finish();
  return r.log;
}

std::string failure(std::string_view doc) {
  try {
    parse(doc, doc.size() ? doc.size() : 1);
  } catch (const Error& e) {
    return e.what();
  }
  return "(parsed)";
}

}  // namespace

TEST(XmlStream, DecodesWhatXmlEncodesWhateverTheChunkBoundaries) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<!-- a comment with <tags> -->"
      "<x:root xmlns:x=\"urn:x\" x:a='1 &amp; 2' b=\"tab\there\r\nline\"><?pi ignored?>"
      "<x:t xml:space=\"preserve\">&lt;&gt;&quot;&apos;&#65;&#x1F363;\r\nnext\rlast</x:t>"
      "<empty/><c><![CDATA[<raw & kept>\r\n]]></c>\xC3\xA9\xE6\xBC\xA2"
      "</x:root >\n";
  const std::string want =
      "<root xmlns:x=urn:x x:a=1 & 2 b=tab here line><t "
      "xml:space=preserve><>\"'A\xF0\x9F\x8D\xA3\nnext\nlast</t>"
      "<empty></empty><c><raw & kept>\n</c>\xC3\xA9\xE6\xBC\xA2</root>";
  for (size_t step : {doc.size(), size_t(1), size_t(2), size_t(3), size_t(7)}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(parse(doc, step), want);
  }
}

// Parts in other encodings are converted as they stream in, fed a few bytes at a time so that a
// character is cut at a chunk's end, and then meet the same scanner and limits as UTF-8 ones.
TEST(XmlStream, OtherEncodingsAreConvertedAndMeetTheSameLimits) {
  // ISO-8859-1 and Windows-1252 declared: the byte E9 is an e with acute accent, 80 the euro sign.
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\">\xE9</a>", 5),
            "<a v=\xC3\xA9>\xC3\xA9</a>");
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>", 3), "<a>\xE2\x82\xAC</a>");
  // UTF-16 and UTF-32, with their byte order marks.
  std::string u16 = "\xFF\xFE", u32 = std::string("\xFF\xFE\0\0", 4);
  for (char c : std::string("<a>hi</a>")) u16 += c, u16 += '\0', u32 += c, u32 += std::string(3, '\0');
  EXPECT_EQ(parse(u16, 3), "<a>hi</a>");
  EXPECT_EQ(parse(u32, 3), "<a>hi</a>");
  // Limits: a document type declaration, and nesting past the scanner's depth, whatever the encoding.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  std::string deep = latin1;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (const std::string& doc : {latin1 + "<!DOCTYPE a [<!ENTITY x \"y\">]><a/>", deep}) {
    Recorder r;
    XmlStream xs(r, "part \"test.xml\"");
    EXPECT_THROW(
        {
          xs.feed(doc);
          xs.finish();
        },
        Error);
  }
  // An encoding the system cannot convert is refused by name.
  Recorder r;
  XmlStream xs(r, "part \"test.xml\"");
  try {
    xs.feed("<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>");
    xs.finish();
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("x-no-such"), std::string::npos) << e.what();
  }
}

// A stray character before the document element (some writers leave one, before or after the
// declaration) is passed over and counted; a part of nothing else is still refused.
TEST(XmlStream, PassesOverStrayBytesBeforeTheDocumentElement) {
  for (std::string_view doc : {"x<a>hi</a>", "\xEF\xBB\xBF.<?xml version=\"1.0\"?><a>hi</a>", "<?xml version=\"1.0\"?>\n?<a>hi</a>"}) {
    SCOPED_TRACE(doc);
    for (size_t step : {size_t(1), doc.size()}) {
      Recorder r;
      XmlStream xs(r, "part \"test.xml\"");
      for (size_t i = 0; i < doc.size(); i += step) xs.feed(doc.substr(i, step));
      xs.finish();
      EXPECT_EQ(r.log, "<a>hi</a>");
      EXPECT_EQ(xs.strayBytes(), 1u);
    }
  }
  EXPECT_THAT(failure("garbage only"), HasSubstr("no element found"));
}

TEST(XmlStream, RefusesWhatIsNotWellFormed) {
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {"<a><b></a>", "mismatched tag </a> where </b> was due"},
      {"<a>", "<a> is not closed"},
      {"", "no element found"},
      {"<a/><b/>", "a second document element"},
      {"<a>&bogus;</a>", "undefined entity"},
      {"<a>&#0;</a>", "invalid character"},
      {"<a>\x01</a>", "control character"},
      {"<a>\xC3(</a>", "not valid UTF-8"},
      {"<a>\xED\xA0\x80</a>", "not valid UTF-8"},  // a surrogate
      {"<a b=\"1\"c=\"2\"/>", "white space"},
      {"<a b=1/>", "without quotes"},
      {"<a b=\"x<y\"/>", "'<' inside an attribute"},
      {"<a/>text", "text after the document element"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "document type declaration"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE a SYSTEM \"x\"><a/>",
       "document type declaration"},
      {"<a><b", "unclosed token"},
  };
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  EXPECT_THAT(failure(deep), HasSubstr("nested deeper than 256"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    std::string msg = failure(c.doc);
    EXPECT_THAT(msg, HasSubstr("part \"test.xml\""));
    EXPECT_THAT(msg, HasSubstr(c.message));
  }
}
