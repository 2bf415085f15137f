// The small borderless window that announces a new version in the top right corner of the screen and
// closes itself after about eleven seconds.
#pragma once

#include <QUrl>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace tw::web {

// Seconds until the popup closes; counted down once per second, never reset (one popup per run).
extern int CloseCountdown;

// The address the link opens: the download address when it is an http or https address (it comes from
// the network, so a file path or another scheme is not handed to the desktop), else the home page.
QUrl DownloadTarget(const QString& download_url);

class TNewVer : public QWidget {
  Q_OBJECT

 public:
  // Created hidden; TimerStart shows it. `latest_version` and `download_url` are the check's results.
  TNewVer(const QString& latest_version, const QString& download_url, QWidget* owner = nullptr);

  QFrame* Panel1;
  QLabel* Image1;
  QWidget* Panel2;
  QLabel* Label1;
  QLabel* Label2;
  QWidget* Panel3;
  QPushButton* Button1;
  QTimer* TimerStart;
  QTimer* TimerClose;
  QTimer* TimerLink;

  void FormCreate();
  void Label2Click();
  void Button1Click();
  void TimerStartTimer();
  void TimerCloseTimer();
  void TimerLinkTimer();
  void FormMouseDown(QMouseEvent* event);
  void FormMouseMove(QMouseEvent* event);
  void FormMouseUp(QMouseEvent* event);

  bool dragging = false;
  int dx = 0;
  int dy = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Grows from (opening) or shrinks to (closing) the window's centre in 100 ms.
  void Animate(bool opening);

  QString latest_version_;
  QString download_url_;
};

}  // namespace tw::web
