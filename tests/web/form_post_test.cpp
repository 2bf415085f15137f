/*
 * Exercises the form client against a local stub server that has a plain and a TLS port. A test
 * sets the stub's answer, posts, and then compares both the returned text and the requests the
 * stub logged. The stub is shared by the suite but its log and answer are cleared before each
 * test, so request counts start at zero. Posts over https succeed only with the stub's own
 * certificate supplied through Trusting; leaving it out is how the certificate failure is
 * provoked. The encoder is also tested alone, without a server.
 */
#include "web/form_post.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>

#include "web/service_stub.h"

namespace tw::web {
namespace {

using testing::ClosedPort;
using testing::DecodeForm;
using testing::ServiceStubSuite;

class FormPostTest : public ServiceStubSuite {
 protected:
  // The stub's certificate is self-signed, so it must be named as the CA file for https to work.
  // Fallback to http stays off unless a test asks for it.
  PostOptions Trusting(bool fallback = false) const { return {fallback, stub_->CaFile()}; }
};

TEST(EncodeFormTest, HtmlFormRules) {
  // A field is split at its first "=" and later ones belong to the value: "feedback=a=b&c+d%"
  // keeps one plain "=" and encodes the next as %3D. Spaces become "+", while "*", "-", "_" and
  // "." stay as they are and "~" turns into %7E, which differs from ordinary URL percent-encoding.
  const std::pair<QStringList, QByteArray> cases[] = {
      {{"cmd=check", "os=Debian 12 (x, y)."}, "cmd=check&os=Debian+12+%28x%2C+y%29."},
      {{"feedback=a=b&c+d%"}, "feedback=a%3Db%26c%2Bd%25"},
      {{QString::fromUtf8("email=\xC3\xA9~*-_")}, "email=%C3%A9%7E*-_"},
      {{"guid="}, "guid="},
      {{"n\xC3\xA4me=v"}, "n%C3%A4me=v"},  // the name is encoded too
      {{}, ""},
  };
  for (const auto& [fields, body] : cases) EXPECT_EQ(EncodeForm(fields), body) << body.toStdString();
}

TEST_F(FormPostTest, SecurePathSendsFieldsInOrderWithConnectionClose) {
  stub_->Answer(QStringLiteral("OK"));
  // The values contain what could break a form body: "&", "%", "=", a line break and characters of
  // two and three UTF-8 bytes. The empty guid comes last to show that it is not dropped.
  const FormFields fields = {"cmd=feedback",
                             "appname=KELMORA - Tallyweave",
                             "version=1.2",
                             QString::fromUtf8("feedback=Gr\xC3\xBC\xC3\x9F"
                                               "e & 100% = \xE6\x97\xA5\xE6\x9C\xAC\r\nnext"),
                             "os=Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)",
                             "guid="};
  EXPECT_EQ(PostForm(QStringLiteral("https://") + stub_->TlsAddress(QStringLiteral("/php/feedback.php")),
                     fields, 3000, Trusting()),
            QStringLiteral("OK"));
  const auto requests = stub_->Requests();
  // Asserted rather than expected, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  const QJsonObject headers = requests[0]["headers"].toObject();
  EXPECT_EQ(requests[0]["path"].toString(), QStringLiteral("/php/feedback.php"));
  EXPECT_EQ(headers["connection"].toString(), QStringLiteral("close"));
  // Over https the content type names the charset; the plain path is expected to send it without
  // one.
  EXPECT_EQ(headers["content-type"].toString(),
            QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
  // Comparing the decoded list with the input checks the order of the fields as well as their
  // values.
  EXPECT_EQ(DecodeForm(requests[0]["body"].toString()), fields);
  EXPECT_TRUE(requests[0]["body"].toString().endsWith(QStringLiteral("&guid=")));
}

TEST_F(FormPostTest, PlainPathPostsTheFormWithoutCustomHeader) {
  stub_->Answer(QStringLiteral("OK"));
  const FormFields fields = {"cmd=check", "os=A B"};
  EXPECT_EQ(PostForm(QStringLiteral("http://") + stub_->PlainAddress(), fields, 3000), QStringLiteral("OK"));
  const auto requests = stub_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // This missing header is what tells the two paths apart, and the test with the capital scheme
  // relies on it.
  EXPECT_FALSE(requests[0]["headers"].toObject().contains(QStringLiteral("connection")));
  EXPECT_EQ(requests[0]["headers"].toObject()["content-type"].toString(),
            QStringLiteral("application/x-www-form-urlencoded"));
  EXPECT_EQ(DecodeForm(requests[0]["body"].toString()), fields);
}

TEST_F(FormPostTest, SchemeInCapitalsTakesTheSecurePath) {
  stub_->Answer(QStringLiteral("OK"));
  EXPECT_EQ(PostForm(QStringLiteral("HTTPS://") + stub_->TlsAddress(), {"cmd=check"}, 3000, Trusting()),
            QStringLiteral("OK"));
  ASSERT_EQ(stub_->Requests().size(), 1u);
  // The OK alone would not prove which path ran; the "close" value does, since the plain path
  // sends no such header.
  EXPECT_EQ(stub_->Requests()[0]["headers"].toObject()["connection"].toString(), QStringLiteral("close"));
}

TEST_F(FormPostTest, AnswerIsDecodedByItsCharsetAndUnpacked) {
  struct Case {
    const char* charset;
    bool gzip;
    QString text;
  };
  // Each text must come back unchanged from both ports, packed or not. The last case names no
  // charset and is expected to be read as UTF-8.
  const Case cases[] = {
      {"utf-8", false, QString::fromUtf8("<version>1.3</version>\r\n\xC3\x84\xC3\x96\xC3\x9C \xE6\x97\xA5")},
      {"UTF-8", true,
       QString::fromUtf8("gepackt: Gr\xC3\xBC\xC3\x9F"
                         "e")},
      {"ISO-8859-1", false,
       QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                         "e")},
      {"windows-1254", false, QString::fromUtf8("\xC4\xB0stanbul \xC4\x9F\xC5\x9F")},
      {"koi8-r", true, QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")},
      {"", false, QString::fromUtf8("no charset: \xC3\xBC")},
  };
  for (const Case& c : cases) {
    stub_->Answer(QJsonObject{{"body", c.text}, {"charset", c.charset}, {"gzip", c.gzip}});
    for (const QString& url : {QStringLiteral("https://") + stub_->TlsAddress(),
                               QStringLiteral("http://") + stub_->PlainAddress()}) {
      EXPECT_EQ(PostForm(url, {"cmd=check"}, 3000, Trusting()), c.text)
          << c.charset << " " << url.toStdString();
    }
  }
}

TEST_F(FormPostTest, FailuresThrowWithTheClientsMessage) {
  // The answer is held back for 3 seconds while the client may wait 400 ms. The 2000 ms limit
  // below leaves room for a slow machine yet is still shorter than the delay.
  stub_->Answer(QJsonObject{{"body", "late"}, {"delay", 3}});
  QElapsedTimer clock;
  clock.start();
  EXPECT_THROW(PostForm(QStringLiteral("http://") + stub_->PlainAddress(), {"cmd=check"}, 400), PostError);
  EXPECT_LT(clock.elapsed(), 2000) << "the response time-out did not end the wait";

  // A byte every 0.3 s is never silent for long, but the answer as a whole is late.
  stub_->Answer(QJsonObject{{"body", "dripping slowly"}, {"drip", 0.3}});
  // Fifteen bytes at 0.3 s apart take about 4.5 s. No gap reaches the 800 ms limit, so a time-out
  // that restarted with each byte would not fire; the limit has to cover the whole request.
  clock.restart();
  EXPECT_THROW(PostForm(QStringLiteral("http://") + stub_->PlainAddress(), {"cmd=check"}, 800), PostError);
  EXPECT_LT(clock.elapsed(), 2500) << "a dripping answer kept the request open";

  stub_->Answer(QJsonObject{{"body", "broken"}, {"status", 500}});
  // The server does answer here, but status 500 counts as a failure and its body is not returned.
  EXPECT_THROW(PostForm(QStringLiteral("http://") + stub_->PlainAddress(), {"cmd=check"}, 3000), PostError);

  stub_->Answer(QStringLiteral("OK"));
  // The stub's certificate is not among the system's trust anchors: verification refuses it.
  try {
    // No options are passed, so the stub's certificate is unknown to the client although the same
    // address works elsewhere with Trusting.
    PostForm(QStringLiteral("https://") + stub_->TlsAddress(), {"cmd=check"}, 3000);
    ADD_FAILURE() << "an untrusted certificate was accepted";
  } catch (const PostError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  EXPECT_THROW(PostForm(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()), {"cmd=check"}, 3000),
               PostError);
}

TEST_F(FormPostTest, PostToServiceFallsBackOnlyWhenTheBuildAllowsIt) {
  stub_->Answer(QStringLiteral("plain answer"));
  const QString closed = QStringLiteral("127.0.0.1:%1/php/check2.php").arg(ClosedPort());
  struct Case {
    const char* name;
    QString address;
    bool fallback;
    std::optional<QString> answer;
    // Set even when the fallback then succeeds: a reply can hold both an answer and the https
    // failure that came before it.
    bool https_failed;
    bool http_failed;
    std::vector<const char*> schemes;  // of the requests the stub saw
  };
  const Case cases[] = {
      // Against the plain port the TLS handshake fails; a retry over http reaches the same port.
      {"secure fails, fallback off", stub_->PlainAddress(), false, std::nullopt, true, false, {}},
      {"secure fails, plain answers",
       stub_->PlainAddress(),
       true,
       QStringLiteral("plain answer"),
       true,
       false,
       {"http"}},
      {"both fail", closed, true, std::nullopt, true, true, {}},
      {"secure answers, no fallback needed",
       stub_->TlsAddress(),
       true,
       QStringLiteral("plain answer"),
       false,
       false,
       {"https"}},
  };
  for (const Case& c : cases) {
    // Reset removes the answer along with the log, so the answer has to be set again after it, not
    // before.
    stub_->Reset();
    stub_->Answer(QStringLiteral("plain answer"));
    const ServiceReply reply = PostToService(c.address, {"cmd=check", "guid="}, 3000, Trusting(c.fallback));
    EXPECT_EQ(reply.answer, c.answer) << c.name;
    EXPECT_EQ(reply.https_failure.has_value(), c.https_failed) << c.name;
    EXPECT_EQ(reply.http_failure.has_value(), c.http_failed) << c.name;
    const auto requests = stub_->Requests();
    // Guards the indexing of `schemes` below. A failed handshake leaves no entry, as no HTTP
    // request got through.
    ASSERT_EQ(requests.size(), c.schemes.size()) << c.name;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i]["scheme"].toString(), QString::fromLatin1(c.schemes[i])) << c.name;
      EXPECT_EQ(DecodeForm(requests[i]["body"].toString()), (QStringList{"cmd=check", "guid="})) << c.name;
    }
  }
}

}  // namespace
}  // namespace tw::web
