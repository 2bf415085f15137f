// What the window tests share: one QApplication on the offscreen platform, the pictures, and a way to
// answer the message boxes that the windows show modally.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// What a message box showed.
struct SeenBox {
  bool seen = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // captions in the order the buttons were added
};

// While it lives, watches for the next message box, records it and presses the button with caption
// `press` (the first button when empty).
class NextBox {
 public:
  explicit NextBox(const QString& press = QString()) : seen_(std::make_shared<SeenBox>()), timer_(new QTimer) {
    TestApp();
    QObject::connect(timer_, &QTimer::timeout, timer_, [timer = timer_, seen = seen_, press] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      seen->seen = true;
      seen->caption = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      QAbstractButton* target = nullptr;
      for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (box->buttonRole(button) == QMessageBox::InvalidRole) continue;
        seen->buttons.append(button->text());
        if (target == nullptr && (press.isEmpty() || button->text() == press)) target = button;
      }
      timer->stop();
      if (target) target->click();
    });
    timer_->start(10);
  }
  ~NextBox() { delete timer_; }
  NextBox(const NextBox&) = delete;
  NextBox& operator=(const NextBox&) = delete;

  const SeenBox* operator->() const { return seen_.get(); }

 private:
  std::shared_ptr<SeenBox> seen_;
  QTimer* timer_;
};
