// Every window that shows translated texts, in every shipped language, as it comes up on the screen:
// no text is wider than the place it has, and none runs under a neighbour.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>

#include "dialogs/about_box.h"
#include "dialogs/feedback_form.h"
#include "i18n/language_dialog.h"
#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "web/new_version_popup.h"

namespace tw::shell {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  return *qApp;
}

// The width a text needs where it stands; 0 for widgets that wrap or hold no text of ours.
int NeededWidth(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) return 0;
    return label->sizeHint().width();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (button->text().isEmpty()) return 0;
    // The caption and its picture within the button's bevel (a size hint adds a style's roomy margins).
    const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int box = qobject_cast<const QCheckBox*>(widget) ? 20 : 0;
    return button->fontMetrics().horizontalAdvance(button->text()) + picture + box + 8;
  }
  return 0;
}

// What a person would see cut off or overlapping, one line per fault.
QStringList FitFaults(const QWidget* window) {
  QStringList faults;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    const int needed = NeededWidth(widget);
    if (needed == 0 || !widget->isVisibleTo(window)) continue;
    const QString text = qobject_cast<const QLabel*>(widget) ? qobject_cast<const QLabel*>(widget)->text()
                                                             : qobject_cast<const QAbstractButton*>(widget)->text();
    if (needed > widget->width()) {
      faults << QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(widget->width());
    }
    const QWidget* parent = widget->parentWidget();
    if (parent && widget->geometry().right() > parent->rect().right()) {
      faults << QStringLiteral("\"%1\" runs past its parent's edge").arg(text);
    }
    // The text's own extent, from where the label starts, must not reach under a sibling.
    const QRect used(widget->pos(), QSize(std::min(needed, widget->width()), widget->height()));
    for (const QObject* other : parent ? parent->children() : QObjectList{}) {
      const auto* sibling = qobject_cast<const QWidget*>(other);
      if (!sibling || sibling == widget || !sibling->isVisibleTo(window) || sibling->isWindow()) continue;
      if (used.intersects(sibling->geometry()) && !widget->geometry().contains(sibling->geometry())) {
        faults << QStringLiteral("\"%1\" runs under %2").arg(text, sibling->metaObject()->className());
      }
    }
  }
  return faults;
}

struct Window {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
};

TEST(TranslatedWindows, EveryTextFitsItsPlaceInEveryShippedLanguage) {
  App();
  platform::AppProductName = QStringLiteral("Tallyweave");
  platform::AppVersion = QStringLiteral("1.2");
  const QString folder = QStringLiteral(TW_BIN_DIR);
  QStringList files = QDir(folder + "/Languages").entryList({"*.lang.txt"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty()) << "no shipped language files beside the test program";
  files.prepend(QString());  // English, the built-in texts
  const Window windows[] = {
      {"language dialog", [] { return std::make_unique<i18n::TTranslateForm>(); }},
      {"feedback form", [] { return std::make_unique<dialogs::TFeedbackForm>(); }},
      {"about box", [] { return std::make_unique<dialogs::TAboutBox>(); }},
      {"update popup", [] { return std::make_unique<web::TNewVer>(QStringLiteral("1.3"), QString()); }},
  };
  for (const QString& file : files) {
    i18n::LoadLanguageFrom(folder, file.isEmpty() ? QStringLiteral("none") : file, 1033);
    for (const Window& w : windows) {
      std::unique_ptr<QWidget> window = w.make();
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      const QSize designed = window->size();
      window->show();
      // The popup opens with a short animation; the others stand at once.
      EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && window->size() == designed; }, 2000));
      const QStringList faults = FitFaults(window.get());
      EXPECT_TRUE(faults.isEmpty()) << w.name << " in " << (file.isEmpty() ? "English" : file.toStdString())
                                    << ":\n  " << faults.join("\n  ").toStdString();
      window->hide();
    }
  }
  i18n::LoadLanguageFrom(QStringLiteral("/nonexistent"), QString(), 1033);
}

}  // namespace
}  // namespace tw::shell
