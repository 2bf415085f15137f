/*
 * Drives the update popup as a user would: it is built, given time to finish its opening
 * animation, then sent mouse events or left to its countdown. The tests check its place, texts,
 * link, close button, dragging and link colour. Product name, language and countdown are globals
 * shared by the tests, so the fixture sets them afresh before each one. The choice of download
 * address is also checked alone, without a window.
 */
#include "web/new_version_popup.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "web/service_host.h"
#include "web/service_stub.h"
#include "web/url_catcher.h"

namespace tw::web {
namespace {

using testing::Wait;

class NewVersionPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::App();
    platform::AppProductName = QStringLiteral("Tallyweave");
    // The folder does not exist, so the popup shows its built-in English texts, whatever language
    // an earlier test loaded.
    i18n::LoadLanguageFrom(QStringLiteral("/nonexistent"), QString(), 1033);
    // Undoes the short countdown that one test sets, which could close the popup in the middle of
    // a later test.
    CloseCountdown = 11;
  }
};

// Waits until the popup stands open at full size (the opening animation has ended).
bool WaitOpen(const TNewVer& popup) {
  // Gives up after 100 rounds, so a popup that never opens fails the test instead of hanging it.
  for (int i = 0; i < 100; ++i) {
    if (popup.isVisible() && popup.size() == QSize(320, 68)) return true;
    Wait(20);
  }
  return false;
}

// Sends one mouse event straight to a widget and returns once it is handled, so the result can be
// checked on the next line. The point is in screen coordinates, which stay valid while a drag
// moves the widget.
void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global) {
  const QPoint local = target->mapFromGlobal(global);
  // The fifth argument is the state of the buttons after the event, hence none on a release.
  QMouseEvent event(type, QPointF(local), QPointF(global), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

TEST_F(NewVersionPopupTest, OpensInTheTopRightCornerWithItsTexts) {
  TNewVer popup(QStringLiteral("1.3"), QString());
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(popup.Label1->text(), QStringLiteral("UPDATE AVAILABLE"));
  EXPECT_EQ(popup.Label2->text(), QStringLiteral("Click to download Tallyweave 1.3"));
  const Qt::WindowFlags flags = popup.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);  // no task-bar button of its own
  ASSERT_TRUE(WaitOpen(popup));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // QRect::right() is the last column inside the screen, so 1 is added to get the width. On a
  // screen 1920 wide at 0 the left edge is 1919 + 1 - 320 - 5 = 1595, which leaves a gap of 5.
  EXPECT_EQ(popup.geometry(), QRect(screen.right() + 1 - 320 - 5, screen.top() + 5, 320, 68));
  EXPECT_EQ(popup.Image1->size(), QSize(60, 60));
  EXPECT_EQ(popup.Button1->size(), QSize(22, 22));
  // The button's right edge plus the panel's frame must reach the popup's full width, so no gap is
  // left beside it.
  EXPECT_EQ(popup.Button1->mapTo(&popup, QPoint(0, 0)).x() + 22 + popup.Panel1->frameWidth(), 320);
  // The picture is taken only when this variable names a folder; an ordinary run skips it.
  if (const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR"); !folder.isEmpty()) {
    Wait(500);  // let the window system repaint after the opening animation
    const QPixmap shot = popup.screen()->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height());
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/update-popup.png")));
  }
}

TEST_F(NewVersionPopupTest, ShowsTheLoadedTranslation) {
  // Loaded before the popup is built, since its labels are read right after the constructor.
  i18n::LoadLanguageFrom(QStringLiteral(TW_BIN_DIR), QStringLiteral("German.lang.txt"), 0);
  TNewVer popup(QStringLiteral("1.3"), QString());
  EXPECT_EQ(popup.Label1->text(), QString::fromUtf8("UPDATE VERF\xC3\x9C"
                                                    "GBAR"));
  EXPECT_EQ(popup.Label2->text(), QStringLiteral("Zum Herunterladen klicken Tallyweave 1.3"));
}

TEST_F(NewVersionPopupTest, ClosesItselfWhenTheCountdownEnds) {
  // With a countdown of 2 the popup must outlast the first wait and be gone after the second.
  CloseCountdown = 2;
  TNewVer popup(QStringLiteral("1.3"), QString());
  Wait(1300);
  EXPECT_TRUE(popup.isVisible());
  Wait(1500);
  EXPECT_FALSE(popup.isVisible());
  // A timer still running would go on ticking for a closed popup.
  EXPECT_FALSE(popup.TimerClose->isActive());
}

TEST(DownloadTargetTest, OnlyWebAddressesAreOpened) {
  const QUrl home(HomePage());
  EXPECT_EQ(home, QUrl(QStringLiteral("http://tallyweave.example")));
  const std::pair<const char*, QUrl> cases[] = {
      {"https://dl.example/tw-1.3.exe", QUrl(QStringLiteral("https://dl.example/tw-1.3.exe"))},
      {"HTTP://dl.example/a?b=c", QUrl(QStringLiteral("http://dl.example/a?b=c"))},
      {"", home},
      {"file:///etc/passwd", home},
      {"/usr/bin/xterm", home},
      {"javascript:alert(1)", home},
      {"ftp://dl.example/tw.exe", home},
      {"http://", home},
      {"smb://host/share/tw.exe", home},
  };
  for (const auto& [address, expected] : cases)
    EXPECT_EQ(DownloadTarget(QString::fromLatin1(address)), expected) << address;
}

TEST_F(NewVersionPopupTest, LinkOpensTheAddressAndCloses) {
  testing::UrlCatcher catcher;
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("https://dl.example/tw.exe"), QStringLiteral("https://dl.example/tw.exe")},
      {QString(), HomePage()},
      {QStringLiteral("file:///bin/sh"), HomePage()}};
  for (const auto& [address, expected] : cases) {
    // Cleared for each case, so that exactly one opened address can be expected below.
    catcher.opened.clear();
    TNewVer popup(QStringLiteral("1.3"), address);
    ASSERT_TRUE(WaitOpen(popup)) << address.toStdString();
    const QPoint on_link = popup.Label2->mapToGlobal(popup.Label2->rect().center());
    SendMouse(popup.Label2, QEvent::MouseButtonPress, Qt::LeftButton, on_link);
    // The link must not act as a drag handle, or a click on it could move the popup.
    EXPECT_FALSE(popup.dragging);
    SendMouse(popup.Label2, QEvent::MouseButtonRelease, Qt::LeftButton, on_link);
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], QUrl(expected));
    EXPECT_FALSE(popup.isVisible());
  }
}

TEST_F(NewVersionPopupTest, CloseButtonCloses) {
  TNewVer popup(QStringLiteral("1.3"), QString());
  ASSERT_TRUE(WaitOpen(popup));
  popup.Button1->click();
  EXPECT_FALSE(popup.isVisible());
}

TEST_F(NewVersionPopupTest, DragsWithAnyButtonButTheRight) {
  TNewVer popup(QStringLiteral("1.3"), QString());
  ASSERT_TRUE(WaitOpen(popup));
  const QRect start = popup.geometry();
  const QPoint grip = popup.Panel1->mapToGlobal(QPoint(100, 5));

  SendMouse(popup.Panel1, QEvent::MouseButtonPress, Qt::RightButton, grip);
  EXPECT_FALSE(popup.dragging);
  // The right button started no drag, so this move must leave the popup where it was.
  SendMouse(popup.Panel1, QEvent::MouseMove, Qt::NoButton, grip + QPoint(30, 20));
  EXPECT_EQ(popup.geometry(), start);

  // The casts give the three widgets one common type, which the braced list needs.
  for (QWidget* handle : {static_cast<QWidget*>(popup.Image1), static_cast<QWidget*>(popup.Label1),
                          static_cast<QWidget*>(popup.Panel3)}) {
    const QRect before = popup.geometry();
    const QPoint from = handle->mapToGlobal(QPoint(2, 2));
    SendMouse(handle, QEvent::MouseButtonPress, Qt::LeftButton, from);
    EXPECT_TRUE(popup.dragging);
    SendMouse(handle, QEvent::MouseMove, Qt::LeftButton, from + QPoint(-30, 20));
    SendMouse(handle, QEvent::MouseMove, Qt::LeftButton, from + QPoint(-40, 25));
    // Moves count from the point of the press and do not add up: offsets of (-30, 20) and then
    // (-40, 25) end at (-40, 25), not at (-70, 45).
    EXPECT_EQ(popup.geometry(), before.translated(-40, 25));
    // The drag began with the left button, yet the release of another one ends it too.
    SendMouse(handle, QEvent::MouseButtonRelease, Qt::MiddleButton, from + QPoint(-40, 25));
    EXPECT_FALSE(popup.dragging);
    SendMouse(handle, QEvent::MouseMove, Qt::NoButton, from);
    EXPECT_EQ(popup.geometry(), before.translated(-40, 25));
  }
  EXPECT_EQ(popup.size(), QSize(320, 68));

  // The close button is no drag handle either.
  SendMouse(popup.Button1, QEvent::MouseButtonPress, Qt::LeftButton,
            popup.Button1->mapToGlobal(QPoint(5, 5)));
  EXPECT_FALSE(popup.dragging);
}

TEST_F(NewVersionPopupTest, LinkTakesTheHighlightColourUnderTheCursor) {
  TNewVer popup(QStringLiteral("1.3"), QString());
  ASSERT_TRUE(WaitOpen(popup));
  QCursor::setPos(popup.Label2->mapToGlobal(popup.Label2->rect().center()));
  // Some platforms ignore setPos(); the cursor's position is read back to find out before the
  // colour is judged.
  if (!popup.Label2->rect().contains(popup.Label2->mapFromGlobal(QCursor::pos()))) {
    GTEST_SKIP() << "this platform plugin does not move the cursor";
  }
  Wait(250);
  EXPECT_EQ(popup.Label2->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::Highlight));
  // Still inside the popup but off the link, so the normal text colour must return.
  QCursor::setPos(popup.mapToGlobal(QPoint(2, 2)));
  Wait(250);
  EXPECT_EQ(popup.Label2->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::WindowText));
}

}  // namespace
}  // namespace tw::web
