#include "dialogs/about_box.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <set>

#include "dialogs/gui_test_support.h"
#include "dialogs/matrix_rain.h"
#include "dialogs/popup_below.h"
#include "dialogs/url_recorder.h"
#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "web/service_host.h"

namespace {

using namespace tw::dialogs;

MatrixState GridOf(int width, int height) {
  TestApp();  // characters need the font system
  MatrixState state;
  state.random.seed(7);
  state.bitmapWidth = width;
  state.bitmapHeight = height;
  InitMatrix(state);
  return state;
}

TEST(Matrix, GridAndDropsFollowTheOuterSize) {
  const MatrixState state = GridOf(462, 400);
  EXPECT_EQ(state.matrixWidth, 57);
  EXPECT_EQ(state.matrixHeight, 33);
  ASSERT_EQ(state.drops.size(), 114u);
  std::vector<int> perColumn(57);
  for (const Drop& drop : state.drops) {
    ++perColumn[drop.column];
    EXPECT_GE(drop.row, 0);
    EXPECT_LT(drop.row, 33);
    EXPECT_GE(drop.period, 1);
    EXPECT_LE(drop.period, 3);
    EXPECT_GE(drop.brightness, 0);
    EXPECT_LE(drop.brightness, 99);
  }
  for (int count : perColumn) EXPECT_EQ(count, 2);

  EXPECT_EQ(GridOf(8 * 4000, 120).drops.size(), static_cast<size_t>(kMaxDrops)) << "the table never grows past 5000";
  EXPECT_TRUE(GridOf(7, 11).drops.empty()) << "a window narrower than one cell has no columns";
}

TEST(Matrix, BlankedCellLiesFortyRowsBehindWrappingRoundTheGrid) {
  struct Case {
    int row, height, erased;
  };
  for (const Case& c : {Case{10, 33, 4}, Case{0, 33, 28}, Case{40, 33, 0}, Case{34, 33, 28}, Case{5, 0, 0}}) {
    EXPECT_EQ(ErasedRow(c.row, c.height), c.erased) << "row " << c.row << " of " << c.height;
  }
}

TEST(Matrix, ColoursScaleWithBrightness) {
  const DropColors colors = ColorsFor(99);  // b = 252, d = 84
  EXPECT_EQ(colors.head, QColor(148, 252, 98));
  EXPECT_EQ(colors.trail, QColor(49, 84, 32));
  EXPECT_EQ(ColorsFor(0).head, QColor(Qt::black));
}

// Cells of a drawn surface that are no longer the white they were filled with.
std::set<int> ChangedRows(const QImage& image, int column, const MatrixState& state) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = column * state.charWidth; x < (column + 1) * state.charWidth; ++x) {
      if (image.pixelColor(x, y) != Qt::white) rows.insert(y / state.charHeight);
    }
  }
  return rows;
}

bool CellIsBlack(const QImage& image, int column, int row, const MatrixState& state) {
  for (int y = row * state.charHeight; y < (row + 1) * state.charHeight; ++y) {
    for (int x = column * state.charWidth; x < (column + 1) * state.charWidth; ++x) {
      if (image.pixelColor(x, y) != Qt::black) return false;
    }
  }
  return true;
}

TEST(Matrix, DropDrawsHeadAndTrailAndBlanksOneCell) {
  const MatrixState state = GridOf(462, 400);
  QImage image(462, 400, QImage::Format_RGB32);
  {
    SCOPED_TRACE("row 10: trail in row 9, head in row 10, row 4 blanked");
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawDropChar(painter, state, Drop{3, 10, 1, 99}, u'k');
    painter.end();
    EXPECT_EQ(ChangedRows(image, 3, state), (std::set<int>{4, 9, 10}));
    EXPECT_TRUE(CellIsBlack(image, 3, 4, state));
    EXPECT_FALSE(CellIsBlack(image, 3, 10, state)) << "the head character shows";
    EXPECT_EQ(ChangedRows(image, 2, state), std::set<int>{}) << "other columns untouched";
  }
  {
    SCOPED_TRACE("row 0: no trail character");
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawDropChar(painter, state, Drop{0, 0, 1, 99}, u'e');
    painter.end();
    EXPECT_EQ(ChangedRows(image, 0, state), (std::set<int>{0, 28}));
  }
}

TEST(Matrix, StepMovesDropsByTheirPeriodAndRestartsThemAtTheTop) {
  MatrixState state = GridOf(80, 120);  // 10 columns, 10 rows
  state.matrixChars = QStringLiteral("kel");
  state.drops = {Drop{0, 11, 1, 50}, Drop{1, 5, 2, 50}, Drop{2, 5, 3, 50}};
  QImage image(80, 120, QImage::Format_RGB32);
  QPainter painter(&image);
  state.tickCount = 1;
  StepMatrix(state, painter);
  EXPECT_EQ(state.drops[0].row, 0) << "past matrixHeight + 1: back to the top";
  EXPECT_GE(state.drops[0].period, 1);
  EXPECT_LE(state.drops[0].period, 3);
  EXPECT_EQ(state.drops[1].row, 5) << "tick 1 is no multiple of 2";
  EXPECT_EQ(state.drops[2].row, 5);
  EXPECT_EQ(state.tickCount, 2);
  StepMatrix(state, painter);
  EXPECT_EQ(state.drops[1].row, 6);
  EXPECT_EQ(state.drops[2].row, 5);
  StepMatrix(state, painter);
  EXPECT_EQ(state.drops[2].row, 6);
}

TEST(PopupBelowButton, ClickWithinHundredMillisecondsOfClosingIsSwallowedOnce) {
  TestApp();
  QWidget buttonA;
  QWidget buttonB;
  QMenu menu;
  struct Case {
    const QWidget* button;
    std::uint32_t closedAt, now;
    bool swallowed;
  };
  const Case cases[] = {
      {&buttonA, 1000, 1050, true},  {&buttonA, 1000, 1099, true},
      {&buttonA, 1000, 1100, false}, {&buttonB, 1000, 1050, false},
      {&buttonA, 0xFFFFFFF0u, 0x10, true},  // the tick count wrapped: 32 ms passed
  };
  for (const Case& c : cases) {
    PopupMemory memory;
    memory.Remember(&buttonA, &menu, c.closedAt);
    EXPECT_EQ(memory.SwallowClick(c.button, &menu, c.now), c.swallowed) << c.closedAt << " -> " << c.now;
    if (c.swallowed) {
      EXPECT_FALSE(memory.SwallowClick(c.button, &menu, c.now)) << "forgotten after swallowing";
    }
  }
}

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    tw::platform::AppProductName = QStringLiteral("Tallyweave");
    tw::platform::AppVersion = QStringLiteral("1.2");
    tw::i18n::LoadLanguageFrom(QStringLiteral("/nonexistent"), QString(), 1033);
    box = new TAboutBox;
    box->show();
    QApplication::processEvents();
  }
  void TearDown() override { delete box.data(); }

  void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global) {
    QMouseEvent event(type, target->mapFromGlobal(QPointF(global)), QPointF(global), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  QPointer<TAboutBox> box;
};

TEST_F(AboutBoxTest, CreationSetsTextsAndStartsTheAnimation) {
  EXPECT_EQ(box->windowTitle(), "About Tallyweave");
  EXPECT_EQ(box->Label2->text(), "Tallyweave 1.2");
  EXPECT_EQ(box->BitBtn1->text(), "OK");
  EXPECT_EQ(box->BitBtn2->text(), "Info");
  EXPECT_EQ(box->LicensePrivacyPolicy1->text(), "License...");
  EXPECT_EQ(box->Label5->text(), QString::fromLatin1(tw::web::ServiceHost));
  EXPECT_EQ(box->Label5->toolTip(), "http://" + QString::fromLatin1(tw::web::ServiceHost) + "/");
  EXPECT_EQ(box->PanelEgg->pos(), QPoint((446 - 324) / 2, (374 - 220) / 2));
  EXPECT_FALSE(box->PanelEgg->isVisible());
  EXPECT_EQ(box->tmTimer->interval(), 50);
  EXPECT_TRUE(box->tmTimer->isActive());
  EXPECT_EQ(box->matrix().matrixChars, "kel");
  EXPECT_EQ(static_cast<int>(box->matrix().drops.size()), 2 * box->matrix().matrixWidth);

  // After a few ticks the margins round the panel show characters.
  QTest::qWait(400);
  EXPECT_GT(box->matrix().tickCount, 2);
  bool lit = false;
  const QImage& canvas = box->outCanvas();
  for (int y = 0; y < canvas.height() && !lit; ++y) {
    for (int x = 0; x < 40 && !lit; ++x) lit = canvas.pixelColor(x, y) != Qt::black;
  }
  EXPECT_TRUE(lit);
}

TEST_F(AboutBoxTest, HiddenPictureSlidesOutAndBack) {
  QTest::mouseDClick(box->Image1, Qt::LeftButton);
  EXPECT_TRUE(box->PanelEgg->isVisible());
  EXPECT_TRUE(box->TimerEgg->isActive());
  box->Image1DblClick();  // while sliding: nothing
  box->ImageEggDblClick();
  EXPECT_TRUE(box->PanelEgg->isVisible());
  EXPECT_TRUE(box->TimerEgg->isActive());

  QTRY_VERIFY_WITH_TIMEOUT(!box->TimerEgg->isActive(), 5000);
  EXPECT_GT(box->Panel1->x(), box->width());

  QTest::mouseDClick(box->ImageEgg, Qt::LeftButton);
  EXPECT_FALSE(box->PanelEgg->isVisible());
  EXPECT_EQ(box->Panel1->pos(), QPoint(48, 42));
}

TEST_F(AboutBoxTest, LeftAndMiddleButtonsDragTheWindowTheRightOneDoesNot) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
    const QPoint start = box->pos();
    const QPoint grab = box->Label2->mapToGlobal(QPoint(5, 5));
    SendMouse(box->Label2, QEvent::MouseButtonPress, button, grab);
    SendMouse(box->Label2, QEvent::MouseMove, button, grab + QPoint(30, 20));
    SendMouse(box->Label2, QEvent::MouseButtonRelease, button, grab + QPoint(30, 20));
    EXPECT_FALSE(box->dragging());
    EXPECT_EQ(box->pos() - start, button == Qt::RightButton ? QPoint(0, 0) : QPoint(30, 20)) << button;
  }
}

TEST_F(AboutBoxTest, EscapeOnEitherButtonCloses) {
  QTest::keyClick(box->BitBtn2, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(box.isNull());
  box = new TAboutBox;
  box->show();
  QTest::keyClick(box->BitBtn1, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(box.isNull());
}

TEST_F(AboutBoxTest, InfoMenuOpensBelowTheButtonAndASecondClickLeavesItClosed) {
  QPoint shownAt;
  QTimer::singleShot(50, box, [this, &shownAt] {
    shownAt = box->PopupMenu1->pos();
    box->PopupMenu1->close();
  });
  PopupMemory memory;
  EXPECT_TRUE(PopupBelowButton(box->BitBtn2, box->PopupMenu1, memory));
  EXPECT_EQ(shownAt, box->BitBtn2->mapToGlobal(QPoint(0, box->BitBtn2->height())));
  // The click that closed the menu arrives at once: it must not open the menu again.
  EXPECT_FALSE(PopupBelowButton(box->BitBtn2, box->PopupMenu1, memory));
}

TEST_F(AboutBoxTest, LinksAndLicenceGoToTheDesktop) {
  UrlRecorder recorder;
  const QString host = QString::fromLatin1(tw::web::ServiceHost);
  box->Credits1->trigger();
  box->Howtouninstall1->trigger();
  QTest::mouseClick(box->Label5, Qt::LeftButton);
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl("https://" + host + "/blog/credits-and-acknowledgements/"),
                                          QUrl("http://" + host + "/blog/how-to-uninstall-kelmora-software/"),
                                          QUrl("http://" + host + "/")}));

  QTemporaryDir folder;
  recorder.opened.clear();
  {
    SCOPED_TRACE("no licence file: the error box, nothing opened");
    NextBox seen;
    OpenLicenseFile(box, folder.path());
    ASSERT_TRUE(seen->seen);
    EXPECT_EQ(seen->caption, "License");
    EXPECT_EQ(seen->text, "File not found!");
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_TRUE(recorder.opened.isEmpty());
  }
  {
    SCOPED_TRACE("a licence file with a blank and a quote in its folder opens as a file address");
    QDir(folder.path()).mkpath("it's here");
    const QString dir = folder.filePath("it's here");
    QFile file(dir + "/license.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    OpenLicenseFile(box, dir);
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir + "/license.txt")});
  }
}

}  // namespace

namespace {

// Clicks as a person makes them: on the middle of the button, through the window system's input.
TEST_F(AboutBoxTest, ClickingOkClosesTheWindow) {
  QTest::mouseClick(box->BitBtn1, Qt::LeftButton, Qt::NoModifier, box->BitBtn1->rect().center());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(box.isNull());
}

TEST_F(AboutBoxTest, ClickingInfoOpensItsMenuBelowTheButton) {
  bool shown = false;
  QPoint shownAt;
  QTimer::singleShot(50, box, [this, &shown, &shownAt] {
    shown = box->PopupMenu1->isVisible();
    shownAt = box->PopupMenu1->pos();
    box->PopupMenu1->close();
  });
  QTest::mouseClick(box->BitBtn2, Qt::LeftButton, Qt::NoModifier, box->BitBtn2->rect().center());
  QTest::qWait(100);
  EXPECT_TRUE(shown);
  EXPECT_EQ(shownAt, box->BitBtn2->mapToGlobal(QPoint(0, box->BitBtn2->height())));
  EXPECT_FALSE(box->dragging()) << "a click on a button starts no drag";
}

// The grid covers the window's outer size once it is on the screen with its frame, and the frame is
// a tool window's with only the close button.
TEST_F(AboutBoxTest, GridFollowsTheShownWindowsOuterSizeInAToolWindowFrame) {
  const QSize outer = box->frameGeometry().size();
  ASSERT_GT(outer.width(), box->width()) << "the platform gives the window a frame";
  EXPECT_EQ(box->matrix().bitmapWidth, outer.width());
  EXPECT_EQ(box->matrix().bitmapHeight, outer.height());
  EXPECT_EQ(box->matrix().matrixWidth, outer.width() / 8);
  EXPECT_EQ(box->matrix().matrixHeight, outer.height() / 12);
  EXPECT_EQ(static_cast<int>(box->matrix().drops.size()), 2 * (outer.width() / 8));
  EXPECT_GE(box->matrix().matrixWidth * 8, box->width()) << "no strip at the right stays still";

  EXPECT_EQ(box->windowType(), Qt::Tool);
  const Qt::WindowFlags flags = box->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  QTest::mouseClick(box->BitBtn1, Qt::LeftButton, Qt::NoModifier, box->BitBtn1->rect().center());
}

}  // namespace
