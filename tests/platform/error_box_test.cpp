/*
 * Checks how an error text is finished for display, and that an exception thrown while an event is
 * delivered reaches the error box handler instead of ending the program.
 */
#include "platform/error_box.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <stdexcept>

namespace tw::platform {
namespace {

TEST(ErrorBoxText, AddsFullStopAfterCharactersAboveIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // The last character's code decides: "/" (0x2F) lies just above the full stop (0x2E) and gets
  // one added, "-" (0x2D) just below it does not. An empty text stays empty.
  for (auto [message, shown] :
       {Case{"Cannot open a.csv", "Cannot open a.csv."}, Case{"Done.", "Done."}, Case{"Failed!", "Failed!"},
        Case{"Failed (3)", "Failed (3)"}, Case{"Error: 7", "Error: 7."},
        Case{"Dosya açılamadı", "Dosya açılamadı."}, Case{"a-", "a-"}, Case{"a/", "a/."}, Case{"", ""}}) {
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(message)), QString::fromUtf8(shown));
  }
}

class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Cannot read book.xlsx");
    return QObject::event(e);
  }
};

TEST(ErrorBoxApplication, ShowsWhatEscapesAHandlerAndGoesOn) {
  int argc = 1;
  char name[] = "error_box_test";
  char* argv[] = {name, nullptr};
  Application app(argc, argv);
  QString title, text;
  int shown = 0;
  SetErrorBoxHandler([&](const QString& t, const QString& m) {
    title = t;
    text = m;
    ++shown;
  });
  Thrower thrower;
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&thrower, &event);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(title, "Tallyweave");
  EXPECT_EQ(text, "Cannot read book.xlsx.");
  // The program goes on: the next event is delivered as usual.
  QEvent again(QEvent::User);
  QCoreApplication::sendEvent(&thrower, &again);
  EXPECT_EQ(shown, 2);
  // The handler refers to this test's local variables, so it is removed before they go.
  SetErrorBoxHandler({});
}

}  // namespace
}  // namespace tw::platform
