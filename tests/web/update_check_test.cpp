/*
 * Runs complete update checks against a local stub server, with the user's store, machine id,
 * system description, locale, date and notice display replaced by callbacks. RunUpdateCheck
 * reports through the shared object behind Checker() and through the store, so a test sets the
 * stub's answer, fills a map, runs the check and then inspects the map, Checker() and the logged
 * requests. Checker() outlives the single test, which matters where a test does not start with a
 * full run. The last tests call the helpers for the notice box, text scrambling, tag extraction
 * and error collection directly.
 */
#include "web/update_check.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <map>
#include <thread>

#include "web/service_stub.h"

namespace tw::web {
namespace {

using testing::ServiceStubSuite;
using Store = std::map<QString, QString>;

// The per-user store's section as the check sees it: integers as decimal text.
CheckStore MemoryStore(Store& values) {
  // The callbacks hold a reference to `values`, so the map must outlive the store, and what the
  // check writes is visible to the test at once.
  CheckStore store;
  store.read_text = [&values](const QString& key, const QString& fallback) {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  };
  // A missing key and text that is no number both give the fallback: "yes" makes toInt clear `ok`,
  // just as an absent key leaves it false.
  store.read_integer = [&values](const QString& key, int fallback) {
    auto it = values.find(key);
    bool ok = false;
    const int value = it == values.end() ? 0 : it->second.toInt(&ok);
    return ok ? value : fallback;
  };
  store.write_text = [&values](const QString& key, const QString& value) { values[key] = value; };
  store.write_integer = [&values](const QString& key, int value) { values[key] = QString::number(value); };
  return store;
}

// Builds a reply in the accepted layout: version, url, an empty line, result, another empty line,
// notice. The version line is passed whole so that a test can supply a malformed tag.
QString AnswerText(const QString& version_line, const QString& notice = QString()) {
  return version_line +
         QStringLiteral("\r\n<url>https://dl.example/tw-1.3.exe</url>\r\n\r\n<result>1</result>\r\n\r\n") +
         QStringLiteral("<important>") + notice + QStringLiteral("</important>\r\n");
}
QString Answer(const QString& version, const QString& notice = QString()) {
  return AnswerText(QStringLiteral("<version>") + version + QStringLiteral("</version>"), notice);
}

// The fixed day returned by env.today. A stored LastUpdateCheck with this text means that a check
// was already made today.
const QString kToday = QStringLiteral("14.12.2026");

class UpdateCheckTest : public ServiceStubSuite {
 protected:
  // Runs one check against the stub with `store` as the user's store.
  void Run(Store& store, bool fallback = false, bool secure_port = true) {
    // With secure_port false the address leads to the plain port, so the https attempt fails in
    // the handshake and the outcome depends on `fallback`.
    CheckEnvironment env;
    env.app_name = QStringLiteral("KELMORA - Tallyweave");
    env.app_version = QStringLiteral("1.2");
    env.service_address = secure_port ? stub_->TlsAddress() : stub_->PlainAddress();
    env.post_options = {fallback, stub_->CaFile()};
    // Every opening wraps the same map, so values written through one store object are seen
    // through the next.
    env.open_store = [&store] { return MemoryStore(store); };
    // The flag is read when the callback runs, which lets a test switch the failure on or off
    // between two runs.
    env.read_machine_guid = [this] {
      if (guid_fails_) throw std::runtime_error("unreadable");
      return QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    };
    env.os_description = [] {
      return QStringLiteral("Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)");
    };
    env.locale_name = [] { return QStringLiteral("de-DE"); };
    env.today = [] { return kToday; };
    // Notices are collected instead of shown, so no box blocks the test.
    env.show_notice = [this](const QString& text, const QString& caption) {
      notices_.push_back({text, caption});
    };
    RunUpdateCheck(env);
    // The flag has to be set however the check ended, because a waiting window thread learns from
    // it that the results may be read.
    EXPECT_TRUE(Checker().CheckerDone.load(std::memory_order_acquire));
  }

  // GoogleTest creates a new fixture object for each test, so neither the flag nor the list
  // carries over.
  bool guid_fails_ = false;
  std::vector<std::pair<QString, QString>> notices_;
};

TEST_F(UpdateCheckTest, FirstRunSendsTheFieldsAndAnnouncesANewVersion) {
  stub_->Answer(Answer(QStringLiteral("1.3")));
  Store store;
  Run(store);
  const auto requests = stub_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].toString(), QStringLiteral("/php/check2.php"));
  // The list comparison fixes the order of the fields too.
  EXPECT_EQ(testing::DecodeForm(requests[0]["body"].toString()),
            (QStringList{"cmd=check", "appname=KELMORA - Tallyweave", "version=1.2",
                         "os=Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)",
                         "local=de-DE", "guid=0f8fad5b-d9cb-469f-a165-70867728950e"}));
  EXPECT_TRUE(Checker().NewVersionFound);
  EXPECT_EQ(Checker().LatestVersion, QStringLiteral("1.3"));
  EXPECT_EQ(Checker().DownloadURL, QStringLiteral("https://dl.example/tw-1.3.exe"));
  // The store was empty, so 1 is the default for ShowUpdate.
  EXPECT_EQ(Checker().ShowUpdate, 1);
  EXPECT_EQ(store[QStringLiteral("LastUpdateCheck")], kToday);
  EXPECT_EQ(store[QStringLiteral("LastUpdateCheckCount")], QStringLiteral("1"));
  EXPECT_EQ(store[QStringLiteral("InstalledVersion")], QStringLiteral("1.2"));
  EXPECT_EQ(store[QStringLiteral("CurrentVersion")], QStringLiteral("1.3"));
  // The address is kept in scrambled form; the next expectation shows that UnscrambleText recovers
  // it.
  EXPECT_NE(store[QStringLiteral("CurrentURL")], QStringLiteral("https://dl.example/tw-1.3.exe"));
  EXPECT_EQ(UnscrambleText(store[QStringLiteral("CurrentURL")]),
            QStringLiteral("https://dl.example/tw-1.3.exe"));
  EXPECT_TRUE(notices_.empty());

  // The next start reads the stored address back before it asks again.
  stub_->Answer(QStringLiteral("ERROR"));
  // The reply now carries no url line, so the address expected below cannot have come from it.
  Run(store);
  EXPECT_EQ(Checker().DownloadURL, QStringLiteral("https://dl.example/tw-1.3.exe"));
}

TEST_F(UpdateCheckTest, StoreStateAndAnswerDecideRequestCountAndAnnouncement) {
  struct Case {
    const char* name;
    Store store;
    QString answer;
    // Whether the stub should see a request at all, as opposed to one whose answer is then
    // rejected.
    bool request;
    QString date;   // LastUpdateCheck afterwards
    QString count;  // LastUpdateCheckCount afterwards
    bool announced;
    QString latest;
  };
  const QString other_day = QStringLiteral("13.12.2026");
  // The count belongs to the stored day. On the same day 3 becomes 4 and the version is announced,
  // 4 becomes 5 and it is fetched but not announced, and at 5 no request is made; on another day
  // even 9 restarts at 1. A version is announced when it differs from the running 1.2, so 1.1
  // counts too, while "2.0 beta" is stored but not announced. Rejected answers leave date and
  // count as they were.
  const Case cases[] = {
      {"ShowUpdate 0",
       {{"ShowUpdate", "0"}, {"LastUpdateCheck", other_day}, {"LastUpdateCheckCount", "3"}},
       Answer("1.3"),
       false,
       other_day,
       "3",
       false,
       ""},
      {"ShowUpdate 2", {{"ShowUpdate", "2"}}, Answer("1.3"), true, kToday, "1", false, "1.3"},
      {"ShowUpdate not a number reads as 1",
       {{"ShowUpdate", "yes"}},
       Answer("1.3"),
       true,
       kToday,
       "1",
       true,
       "1.3"},
      {"today with count 5",
       {{"LastUpdateCheck", kToday}, {"LastUpdateCheckCount", "5"}},
       Answer("1.3"),
       false,
       kToday,
       "5",
       false,
       ""},
      {"today with count 4",
       {{"LastUpdateCheck", kToday}, {"LastUpdateCheckCount", "4"}},
       Answer("1.3"),
       true,
       kToday,
       "5",
       false,
       "1.3"},
      {"today with count 3",
       {{"LastUpdateCheck", kToday}, {"LastUpdateCheckCount", "3"}},
       Answer("1.3"),
       true,
       kToday,
       "4",
       true,
       "1.3"},
      {"another day with count 9",
       {{"LastUpdateCheck", other_day}, {"LastUpdateCheckCount", "9"}},
       Answer("1.3"),
       true,
       kToday,
       "1",
       true,
       "1.3"},
      {"running version", {}, Answer("1.2"), true, kToday, "1", false, "1.2"},
      {"older but different version", {}, Answer("1.1"), true, kToday, "1", true, "1.1"},
      {"1.10 differs from 1.2", {}, Answer("1.10"), true, kToday, "1", true, "1.10"},
      {"not numeric", {}, Answer("2.0 beta"), true, kToday, "1", false, "2.0 beta"},
      {"beyond 32 bits", {}, Answer("99999.99999"), true, kToday, "1", false, "99999.99999"},
      {"capital V", {}, AnswerText("<Version>1.3</Version>"), true, kToday, "1", false, ""},
      {"three lines",
       {{"LastUpdateCheck", other_day}, {"LastUpdateCheckCount", "2"}},
       "<version>1.3</version>\r\n<url>x</url>\r\n\r\n",
       true,
       other_day,
       "2",
       false,
       ""},
      {"result 2",
       {},
       "<version>1.3</version>\n<url>x</url>\n\n<result>2</result>\n",
       true,
       "",
       "",
       false,
       ""},
      {"ERROR",
       {},
       "ERROR\n<version>1.3</version>\n<url>x</url>\n\n<result>1</result>\n",
       true,
       "",
       "",
       false,
       ""},
  };
  // Clearing the stub for each case makes the request count below belong to that case alone.
  for (const Case& c : cases) {
    stub_->Reset();
    stub_->Answer(c.answer);
    // The check writes into the store, so it gets a copy and the table stays unchanged.
    Store store = c.store;
    Run(store);
    EXPECT_EQ(stub_->Requests().size(), c.request ? 1u : 0u) << c.name;
    // Indexing a map with a missing key yields an empty string, so "" in the table stands for a
    // value that was not written.
    EXPECT_EQ(store[QStringLiteral("LastUpdateCheck")], c.date) << c.name;
    EXPECT_EQ(store[QStringLiteral("LastUpdateCheckCount")], c.count) << c.name;
    // Expected in every case, even when ShowUpdate is 0 and nothing is sent.
    EXPECT_EQ(store[QStringLiteral("InstalledVersion")], QStringLiteral("1.2")) << c.name;
    EXPECT_EQ(Checker().NewVersionFound, c.announced) << c.name;
    EXPECT_EQ(Checker().LatestVersion, c.latest) << c.name;
    // Picks the cases whose answer was accepted: a request went out and the date moved to, or
    // stayed at, today. With "capital V" the accepted reply has no readable version, so an empty
    // one is stored.
    if (!c.date.isEmpty() && c.date == kToday && c.request) {
      EXPECT_EQ(store[QStringLiteral("CurrentVersion")], c.latest) << c.name;
      EXPECT_FALSE(Checker().CheckFailed) << c.name;
    }
  }
}

TEST_F(UpdateCheckTest, InvalidAnswersAreRecordedAndChangeNothing) {
  // The first reply lacks the result line, the second is an error text, and the third has one
  // space after the closing result tag, enough to make that line invalid.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("<version>1.3</version>\n<url>x</url>\n\n"), QStringLiteral("INVALIDSERVERRESPONSE")},
      {QStringLiteral("ERROR: database"), QStringLiteral("INVALIDSERVERRESPONSE")},
      {AnswerText("<version>1.3</version>").replace("<result>1</result>", "<result>1</result> "),
       QStringLiteral("INVALIDSERVERRESPONSE")},
  };
  for (const auto& [answer, error] : cases) {
    stub_->Answer(answer);
    // An older version is stored beforehand to show that a rejected answer does not overwrite it.
    Store store = {{"CurrentVersion", "1.1"}};
    Run(store);
    EXPECT_TRUE(Checker().CheckFailed);
    EXPECT_EQ(Checker().CheckErrors, error);
    EXPECT_EQ(store[QStringLiteral("CurrentVersion")], QStringLiteral("1.1"));
    // Looks the key up with count, because indexing would insert it.
    EXPECT_FALSE(store.count(QStringLiteral("CurrentURL")));
  }
}

TEST_F(UpdateCheckTest, NoticeIsShownWhateverTheVersionUnlessBlank) {
  stub_->Answer(Answer(QStringLiteral("1.2"), QStringLiteral(" Please update: security fix ")));
  // Neither condition for an announcement holds: the server reports the running version, and
  // today's count is already 4. The notice must appear all the same.
  Store store = {{"LastUpdateCheck", kToday}, {"LastUpdateCheckCount", "4"}};
  Run(store);
  ASSERT_EQ(notices_.size(), 1u);
  // Blanks at either end are kept in the text shown, although a notice of nothing but blanks is
  // dropped.
  EXPECT_EQ(notices_[0].first, QStringLiteral(" Please update: security fix "));
  EXPECT_EQ(notices_[0].second, QStringLiteral("IMPORTANT"));
  EXPECT_FALSE(Checker().NewVersionFound);
  EXPECT_EQ(store[QStringLiteral("CurrentVersion")], QStringLiteral("1.2"));

  // The list gathers notices over all runs of a test, so it is emptied before the second one.
  notices_.clear();
  stub_->Answer(Answer(QStringLiteral("1.3"), QStringLiteral("  \t ")));
  Store fresh;
  Run(fresh);
  EXPECT_TRUE(notices_.empty());
  EXPECT_TRUE(Checker().NewVersionFound);
}

TEST_F(UpdateCheckTest, FailedSecureAttemptEndsTheCheckUnlessFallbackAnswers) {
  stub_->Answer(Answer(QStringLiteral("1.3")));
  // The address reaches the stub's plain port, where the TLS handshake fails.
  Store off;
  Run(off, /*fallback=*/false, /*secure_port=*/false);
  EXPECT_TRUE(Checker().CheckFailed);
  // The message starts with the https part; with fallback off there must be no http part, since no
  // second attempt is made.
  EXPECT_TRUE(Checker().CheckErrors.startsWith(QStringLiteral("HTTPS Response:\r")));
  EXPECT_FALSE(Checker().CheckErrors.contains(QStringLiteral("HTTP Response:")));
  EXPECT_FALSE(Checker().NewVersionFound);
  EXPECT_FALSE(off.count(QStringLiteral("LastUpdateCheck")));

  // With the fallback built in, the plain answer is used and even an earlier failure is forgotten.
  guid_fails_ = true;
  Store on;
  // Here the id cannot be read and https fails as well, yet the answer obtained over http clears
  // both failures. Without a fallback, an unreadable id alone makes the answer invalid.
  Run(on, /*fallback=*/true, /*secure_port=*/false);
  EXPECT_FALSE(Checker().CheckFailed) << Checker().CheckErrors.toStdString();
  EXPECT_TRUE(Checker().NewVersionFound);
  EXPECT_EQ(on[QStringLiteral("LastUpdateCheckCount")], QStringLiteral("1"));
  const auto requests = stub_->Requests();
  // The log is not cleared between the two runs, so the latest request is taken from the end. An
  // unreadable id is sent as an empty guid, not left out.
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(testing::DecodeForm(requests.back()["body"].toString()).endsWith(QStringLiteral("guid=")));
}

TEST_F(UpdateCheckTest, EarlierFailuresMakeTheAnswerInvalid) {
  stub_->Answer(Answer(QStringLiteral("1.3")));
  guid_fails_ = true;
  Store store;
  Run(store);
  // The request itself succeeds, but the error recorded before it makes the check discard the
  // answer: no announcement, and no date written.
  EXPECT_EQ(Checker().CheckErrors, QStringLiteral("Error: GUID generate problem!"));
  EXPECT_FALSE(Checker().NewVersionFound);
  EXPECT_FALSE(store.count(QStringLiteral("LastUpdateCheck")));
  ASSERT_EQ(stub_->Requests().size(), 1u);

  guid_fails_ = false;
  // A second environment with different failures: the store cannot be opened and the locale
  // throws. The empty id is returned without an exception and adds no error.
  CheckEnvironment env;
  env.app_version = QStringLiteral("1.2");
  env.service_address = stub_->TlsAddress();
  env.post_options = {false, stub_->CaFile()};
  env.read_machine_guid = [] { return QString(); };
  env.locale_name = []() -> QString { throw std::runtime_error("no locale"); };
  env.open_store = []() -> CheckStore { throw std::runtime_error("no store"); };
  RunUpdateCheck(env);
  // Messages appear in the order in which the steps failed, store before locale, separated by two
  // carriage returns.
  EXPECT_EQ(Checker().CheckErrors,
            QStringLiteral("Error: Registry open problem!\r\rError: LocaleName2 problem!"));
  // With no store to read from, ShowUpdate still takes its default of 1, so the check goes on to
  // send a request.
  EXPECT_EQ(Checker().ShowUpdate, 1);
  const QStringList fields = testing::DecodeForm(stub_->Requests().back()["body"].toString());
  // A failed locale drops its field altogether, unlike the guid, which stays in the form with an
  // empty value.
  EXPECT_EQ(fields.filter(QStringLiteral("local=")).size(), 0);
  EXPECT_EQ(fields.last(), QStringLiteral("guid="));
}

// The notice box belongs to the window thread; the check thread waits until it is closed.
TEST_F(UpdateCheckTest, NoticeBoxIsShownByTheWindowThreadWhileTheCheckWaits) {
  stub_->Answer(Answer(QStringLiteral("1.3"), QStringLiteral("Read this")));
  Store store;
  // No show_notice is supplied here, so that the real message box appears.
  CheckEnvironment env;
  env.app_version = QStringLiteral("1.2");
  env.service_address = stub_->TlsAddress();
  env.post_options = {false, stub_->CaFile()};
  env.read_machine_guid = [] { return QString(); };
  env.open_store = [&store] { return MemoryStore(store); };
  // An earlier check leaves the flag true, and the waiting loop below would then end before the
  // box was shown.
  Checker().CheckerDone = false;
  // The box runs its own event loop inside ours, so a timer looks for it and closes it.
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool waited = false;
  QTimer closer;
  // The handler runs on the window thread, inside the box's own event loop, and copies what the
  // box shows before closing it.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      // Gives the check thread 100 ms in which it would finish if it were not waiting; only then
      // is the flag read.
      QThread::msleep(100);
      waited = !Checker().CheckerDone.load(std::memory_order_acquire);
      // Closing the box releases the check thread; without this both threads would stay waiting.
      box->accept();
    }
  });
  closer.start(20);
  // The thread uses `env` and `store` by reference, so it is joined before they go out of scope.
  std::thread check([&env] { RunUpdateCheck(env); });
  // This thread has to keep handling events, since the box can only be shown from here. A thousand
  // rounds of 10 ms limit the loop to roughly ten seconds plus the time the box is open.
  for (int i = 0; i < 1000 && !Checker().CheckerDone.load(std::memory_order_acquire); ++i) testing::Wait(10);
  check.join();
  EXPECT_EQ(text, QStringLiteral("Read this"));
  EXPECT_EQ(title, QStringLiteral("IMPORTANT"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(waited) << "the check did not wait for the notice";
  EXPECT_TRUE(Checker().NewVersionFound);
}

// The server's notice is shown as the words it sent: a link or picture in it stays text, so nothing
// is opened or loaded, and a very long one is cut to fit.
TEST(NoticeBoxTest, ShowsTheNoticeAsPlainTextCutToFit) {
  // A message box needs an application object, and this test has no stub fixture that would have
  // created it.
  testing::App();
  const QString hostile = QStringLiteral("<a href='file:///etc/passwd'>Update</a><img src='file:///etc/hosts'>");
  QMessageBox box;
  PrepareNoticeBox(box, hostile, QStringLiteral("IMPORTANT"));
  // Under Qt's default automatic format, text with such tags would be treated as rich text.
  EXPECT_EQ(box.textFormat(), Qt::PlainText);
  EXPECT_EQ(box.text(), hostile);
  PrepareNoticeBox(box, QString(100000, u'x'), QStringLiteral("IMPORTANT"));
  // The extra character is the ellipsis that marks the cut: kMaxNoticeChars characters are kept
  // and one is added.
  EXPECT_EQ(box.text().size(), kMaxNoticeChars + 1);
  EXPECT_TRUE(box.text().endsWith(u'\u2026'));
}

TEST(ScrambleTextTest, RoundTripsAnyTextAndRejectsNonHex) {
  // Covers the empty text and characters of two, three and four UTF-8 bytes.
  for (const QString& text : {QString(), QStringLiteral("https://dl.example/tw.exe?x=1&y=2"),
                              QString::fromUtf8("\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80 x")}) {
    const QString scrambled = ScrambleText(text);
    // Two hex digits stand for each UTF-8 byte, not each character: the last sample has 11 bytes
    // and gives 22 digits.
    EXPECT_EQ(scrambled.size(), text.toUtf8().size() * 2);
    EXPECT_EQ(scrambled, scrambled.toUpper());
    EXPECT_EQ(UnscrambleText(scrambled), text);
    EXPECT_EQ(UnscrambleText(scrambled.toLower()), text);
    EXPECT_EQ(UnscrambleText(scrambled + u'7'), text);  // an odd last character is ignored
  }
  // Equal letters must give different digits, so the result for a byte depends on more than its
  // value.
  EXPECT_NE(ScrambleText(QStringLiteral("aa")).left(2), ScrambleText(QStringLiteral("aa")).mid(2));
  // One wrong character rejects the whole text, as in "0G12", where the second pair is valid. "+1"
  // and " 1" are included because a lenient number parser would accept them.
  for (const char* bad : {"ZZ", "0G12", "+1", " 1"})
    EXPECT_EQ(UnscrambleText(QString::fromLatin1(bad)), QString()) << bad;
}

TEST(ExtractTagValueTest, WholeLineMustBeTheTaggedValue) {
  // The tag argument matches in any case, but the line must have it in lower case: "VERSION" finds
  // <version>, while <Version> is not found. Only the two ends of the line are checked, so
  // "<url>a</url><url>b</url>" gives everything between the first and the last tag. An empty
  // result can mean an empty value or no match.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"<version>1.3</version>", "version", "1.3"},
      {"<version>1.3</version>", "VERSION", "1.3"},
      {"<version></version>", "version", ""},
      {"<Version>1.3</Version>", "version", ""},
      {" <version>1.3</version>", "version", ""},
      {"<version>1.3</version> ", "version", ""},
      {"<version>1.3</version>x", "version", ""},
      {"<version>", "version", ""},
      {"<version></version>", "", ""},
      {"<url>a</url><url>b</url>", "url", "a</url><url>b"},
  };
  for (const auto& [line, tag, value] : cases) {
    EXPECT_EQ(ExtractTagValue(QString::fromLatin1(line), QString::fromLatin1(tag)),
              QString::fromLatin1(value))
        << line;
  }
}

TEST(AddCheckErrorTest, BlankTextChangesNothing) {
  // The error state is shared with the checks run earlier, so it is cleared first.
  ClearCheckErrors();
  AddCheckError(QStringLiteral(" \r\n"));
  EXPECT_FALSE(Checker().CheckFailed);
  AddCheckError(QStringLiteral("first "));
  AddCheckError(QStringLiteral("second"));
  EXPECT_TRUE(Checker().CheckFailed);
  // The trailing blank of the first message is kept; trimming only decides whether a text counts
  // as blank.
  EXPECT_EQ(Checker().CheckErrors, QStringLiteral("first \r\rsecond"));
}

}  // namespace
}  // namespace tw::web
