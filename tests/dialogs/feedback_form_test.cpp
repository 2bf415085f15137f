/*
 * Drives a live feedback window against a small local HTTP server and checks three results: the
 * message box shown, the form body posted, and whether the window is still there. Captions come
 * from a global language table that the form reads on creation, so a test that changes the
 * language has to build a new form. A delivered message closes the form and a failed one leaves it
 * filled in, and several tests use that to send repeatedly from the same window.
 */
#include "dialogs/feedback_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <utility>
#include <vector>

#include "dialogs/feedback_text.h"
#include "dialogs/gui_test_support.h"
#include "dialogs/local_http_server.h"
#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "platform/desktop.h"

namespace {

using tw::dialogs::TFeedbackForm;

using Fields = std::vector<std::pair<QString, QString>>;

// An application/x-www-form-urlencoded body, in field order.
Fields ParseForm(const std::string& body) {
  // The body is split at & and = before decoding, so encoded ones inside a value stay part of it.
  // Likewise + becomes a blank before the percent codes are resolved, otherwise the real plus in
  // first.last%2Btag would be lost.
  Fields fields;
  for (const QString& pair : QString::fromStdString(body).split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(u'=');
    auto decode = [](QString text) {
      text.replace(u'+', u' ');
      return QUrl::fromPercentEncoding(text.toUtf8());
    };
    fields.emplace_back(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
  }
  return fields;
}

// SetUp puts the global names, language and beep handler in place and then opens the form;
// TearDown takes handler and language back so that later tests do not inherit them.
class FeedbackFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    tw::platform::AppProductName = QStringLiteral("Tallyweave");
    tw::platform::AppName = QStringLiteral("KELMORA - Tallyweave");
    tw::platform::AppVersion = QStringLiteral("1.2");
    UseLanguage(QString());
    // The handler keeps a pointer to this fixture, so it has to be removed before the fixture goes
    // away.
    tw::platform::SetBeepHandler([this] { ++beeps; });
    form = new TFeedbackForm;
    form->show();
    form->activateWindow();
    QApplication::processEvents();
  }
  void TearDown() override {
    tw::platform::SetBeepHandler({});
    delete form.data();
    UseLanguage(QString());
  }

  // Loads a language whose only lines are `lines`; an empty text: no language at all.
  void UseLanguage(const QString& lines) {
    // The same file is overwritten on each call. With empty lines it is still written, but no file
    // name is passed on, so nothing from it is loaded.
    QDir(folder.path()).mkpath(QStringLiteral("Languages"));
    QFile file(folder.filePath(QStringLiteral("Languages/Test.lang.txt")));
    file.open(QIODevice::WriteOnly);
    file.write(lines.toUtf8());
    file.close();
    tw::i18n::LoadLanguageFrom(folder.path(), lines.isEmpty() ? QString() : QStringLiteral("Test.lang.txt"),
                               1033);
  }

  // Presses Send against `server` and returns the message box that followed (if any).
  SeenBox Send(const LocalHttpServer& server) {
    // Address and options have to be set before the click, as the post happens inside it.
    form->serviceAddress = QString::fromStdString(server.address());
    form->postOptions.http_fallback = true;  // the test server speaks plain HTTP only
    // Created before the click because the message box blocks until the watcher's timer presses
    // its button.
    NextBox box;
    form->BitBtn1Click();
    // Carries out the deletion that a successful send has posted, so callers can test form for
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Returned as a copy, since the watcher ends with this call. If no box came up, seen is false.
    return *box.operator->();
  }

  QTemporaryDir folder;
  QPointer<TFeedbackForm> form;
  int beeps = 0;
};

TEST_F(FeedbackFormTest, CreationSetsTheTextsThroughTheLookup) {
  EXPECT_EQ(form->windowTitle(), "Tallyweave feedback");
  EXPECT_EQ(form->Label1->text(), "We would really appreciate your feedback.");
  EXPECT_EQ(form->Label3->text(), "Include my e-mail:");
  EXPECT_EQ(form->BitBtn1->text(), "Send");
  EXPECT_EQ(form->size(), QSize(525, 326));
  delete form.data();

  // Each line is the English text in braces followed by its translation. A caption without a line,
  // such as the one for dislike, stays English.
  UseLanguage(QStringLiteral("{feedback}Rückmeldung\n{Send}Senden\n{I like it!}Gefällt mir!\n"));
  form = new TFeedbackForm;
  EXPECT_EQ(form->windowTitle(), "Tallyweave Rückmeldung");
  EXPECT_EQ(form->BitBtn1->text(), "Senden");
  EXPECT_EQ(form->Panel4Caption->text(), "Gefällt mir!");
  EXPECT_EQ(form->Panel5Caption->text(), "I dislike it!");
}

TEST_F(FeedbackFormTest, ChoiceMovesBetweenThePanelsAndCannotBeTakenBack) {
  EXPECT_FALSE(form->LikeChosen());
  EXPECT_FALSE(form->DislikeChosen());
  // The picture and the panel around it both accept the click, so the test uses one of each.
  QTest::mouseClick(form->Image1, Qt::LeftButton);
  EXPECT_TRUE(form->LikeChosen());
  EXPECT_EQ(form->Panel4->frameShadow(), QFrame::Sunken);
  QTest::mouseClick(form->Panel5, Qt::LeftButton);
  EXPECT_FALSE(form->LikeChosen());
  EXPECT_TRUE(form->DislikeChosen());
  EXPECT_EQ(form->Panel4->frameShadow(), QFrame::Raised);
  QTest::mouseClick(form->Image2, Qt::LeftButton);  // the chosen one again: nothing changes
  EXPECT_TRUE(form->DislikeChosen());
  EXPECT_FALSE(form->LikeChosen());
}

TEST_F(FeedbackFormTest, EscInEachOfTheThreeControlsClosesAndDiscards) {
  for (int which = 0; which < 3; ++which) {
    // The pass before has closed the form, so each control gets a new one.
    if (form.isNull()) {
      form = new TFeedbackForm;
      form->show();
    }
    // Unsent text must not hold up closing.
    form->Memo1->setPlainText(QStringLiteral("typed"));
    QWidget* control = which == 0 ? static_cast<QWidget*>(form->Memo1)
                       : which == 1 ? static_cast<QWidget*>(form->Edit1)
                                    : static_cast<QWidget*>(form->BitBtn1);
    QTest::keyClick(control, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "control " << which;
  }
}

TEST_F(FeedbackFormTest, TextBoxesRefuseInputBeyondTheirLimits) {
  form->Memo1->setPlainText(QString(9998, u'a'));
  // setPlainText leaves the cursor at the start; without this move the typed letters would land
  // before the filler. With 9998 characters present, two of the five still fit.
  form->Memo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(form->Memo1, QStringLiteral("bcdef"));
  EXPECT_EQ(form->Memo1->toPlainText(), QString(9998, u'a') + QStringLiteral("bc"));
  form->Memo1->setPlainText(QString(10005, u'x'));
  // The limit holds for text set by code as well: 10005 characters are cut to 10000.
  EXPECT_EQ(form->Memo1->toPlainText().size(), 10000);

  QTest::keyClicks(form->Edit1, QString(120, u'e'));
  EXPECT_EQ(form->Edit1->text().size(), 100);
}

TEST_F(FeedbackFormTest, BlankMessageOnlyBeepsAndSendsNothing) {
  LocalHttpServer server("OK");
  QTest::mouseClick(form->Image1, Qt::LeftButton);
  form->Memo1->setPlainText(QStringLiteral("  \n\t\n  "));
  // The focus starts elsewhere so that its move to the memo can be seen.
  form->Edit1->setFocus();
  auto box = Send(server);
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(box.seen);
  EXPECT_TRUE(server.bodies().empty());
  EXPECT_EQ(form->focusWidget(), form->Memo1);
  EXPECT_FALSE(form.isNull());
}

TEST_F(FeedbackFormTest, RejectedAddressIsReportedAndNothingIsSent) {
  LocalHttpServer server("OK");
  // The message has to be non-blank, or the send would stop at the beep before reaching the
  // address.
  form->Memo1->setPlainText(QStringLiteral("Nice"));
  form->Edit1->setText(QStringLiteral("user@example.com."));
  auto box = Send(server);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.caption, "Failure");
  EXPECT_EQ(box.text, "Invalid e-mail address!");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_TRUE(server.bodies().empty());
  EXPECT_EQ(form->focusWidget(), form->Edit1);
  EXPECT_EQ(form->Edit1->text(), "user@example.com.");
}

TEST_F(FeedbackFormTest, OnlyAnExactOkCountsAsDelivered) {
  struct AnswerCase {
    std::string body;
    bool answer;
    bool delivered;
  };
  // Blanks and line ends round the answer are ignored, but case counts and a second line spoils
  // it. In the last case the request still arrives, yet delivery counts as failed.
  const AnswerCase cases[] = {
      {"OK", true, true},       {"OK\r\n", true, true},          {" OK \n\n", true, true},
      {"ok", true, false},      {"OK\r\nsecond line", true, false}, {"", false, false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE("answer: " + c.body);
    // Cases that deliver close the form, while failed ones leave it open, so it is rebuilt just
    // when it is gone.
    if (form.isNull()) {
      form = new TFeedbackForm;
      form->show();
    }
    LocalHttpServer server(c.body, c.answer);
    QTest::mouseClick(form->Image2, Qt::LeftButton);
    form->Memo1->setPlainText(QStringLiteral("Slow on big files"));
    form->Edit1->setText(QStringLiteral("me@example.org"));
    auto box = Send(server);
    ASSERT_TRUE(box.seen);
    // One request even on failure: the form does not try again by itself.
    EXPECT_EQ(server.bodies().size(), 1u);
    if (c.delivered) {
      EXPECT_EQ(box.caption, "Success");
      EXPECT_EQ(box.text, "Your feedback is received.\n\nThank you!");
      EXPECT_EQ(box.icon, QMessageBox::Information);
      EXPECT_TRUE(form.isNull());
    } else {
      EXPECT_EQ(box.caption, "Failure");
      EXPECT_EQ(box.text, "Something went wrong. Your feedback could not be delivered.\n\nPlease try again later.");
      EXPECT_EQ(box.icon, QMessageBox::Critical);
      ASSERT_FALSE(form.isNull());
      // After a failure the choice, text and address are still there for another attempt.
      EXPECT_TRUE(form->DislikeChosen());
      EXPECT_EQ(form->Memo1->toPlainText(), "Slow on big files");
      EXPECT_EQ(form->Edit1->text(), "me@example.org");
    }
  }
}

TEST_F(FeedbackFormTest, PostedFieldsFollowTheChoiceTheCaptionAndTheAddress) {
  const Fields head{{"cmd", "feedback"}, {"appname", "KELMORA - Tallyweave"}, {"version", "1.2"}};
  // Puts the fixed fields in front of the expected rest. The lists are compared as vectors, so the
  // order of the fields counts too.
  auto expect = [&head](Fields tail) {
    Fields all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  {
    SCOPED_TRACE("no choice, no address: only the trimmed text, and no email line at all");
    // An answer other than OK keeps the form open, and the next section relies on the text typed
    // here.
    LocalHttpServer server("Not OK");
    form->Memo1->setPlainText(QStringLiteral("\n  line one\nline two  \n"));
    Send(server);
    ASSERT_EQ(server.bodies().size(), 1u);
    // Blanks and line ends are trimmed at both ends, while the inner line end is sent as CR LF.
    EXPECT_EQ(ParseForm(server.bodies()[0]), expect({{"feedback", "line one\r\nline two"}}));
  }
  {
    SCOPED_TRACE("like, no language: the label and one CR; the address trimmed");
    LocalHttpServer server("Not OK");
    QTest::mouseClick(form->Image1, Qt::LeftButton);
    form->Edit1->setText(QStringLiteral("  first.last+tag@example.com  "));
    Send(server);
    ASSERT_EQ(server.bodies().size(), 1u);
    // The label is followed by a lone CR, unlike the CR LF within the text.
    EXPECT_EQ(ParseForm(server.bodies()[0]),
              expect({{"feedback", "I like it!\rline one\r\nline two"}, {"email", "first.last+tag@example.com"}}));
  }
  {
    SCOPED_TRACE("like with a translated caption: the English label, then the shown one in brackets");
    // Captions are read on creation, so the old form has to go before the language changes. The
    // new one has an empty address box, hence no email field below.
    delete form.data();
    UseLanguage(QStringLiteral("{I like it!}Gefällt mir!\n"));
    form = new TFeedbackForm;
    form->show();
    LocalHttpServer server("Not OK");
    QTest::mouseClick(form->Panel4Caption, Qt::LeftButton);
    form->Memo1->setPlainText(QStringLiteral("Schnell"));
    Send(server);
    ASSERT_EQ(server.bodies().size(), 1u);
    EXPECT_EQ(ParseForm(server.bodies()[0]), expect({{"feedback", "I like it! (Gefällt mir!)\rSchnell"}}));
  }
}

TEST(FeedbackText, ChoiceLabelAndText) {
  // Equal label and caption give the label once; a differing caption is added in brackets.
  EXPECT_EQ(tw::dialogs::ChoiceLabel("I like it!", "I like it!"), "I like it!");
  EXPECT_EQ(tw::dialogs::ChoiceLabel("I like it!", "Beğendim!"), "I like it! (Beğendim!)");
  // Without a choice the text goes out as it is, with no leading CR.
  EXPECT_EQ(tw::dialogs::FeedbackText("", "text"), "text");
  EXPECT_EQ(tw::dialogs::FeedbackText("I dislike it!", "text"), "I dislike it!\rtext");
}

}  // namespace
