#include "web/new_version_popup.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "platform/desktop.h"
#include "web/service_host.h"

namespace tw::web {

int CloseCountdown = 11;

namespace {
constexpr int kAnimationMs = 100;

QFont Tahoma(int pixels, bool bold = false, bool underline = false) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}
}  // namespace

QUrl DownloadTarget(const QString& download_url) {
  const QUrl url(download_url.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) return url;
  return QUrl(HomePage());
}

TNewVer::TNewVer(const QString& latest_version, const QString& download_url, QWidget* owner)
    : QWidget(owner,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      latest_version_(latest_version),
      download_url_(download_url) {
  setObjectName(QStringLiteral("NewVer"));
  // A tool window of the main window: no task-bar button of its own, and showing it takes no focus.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setCursor(Qt::ArrowCursor);
  setFont(Tahoma(11));
  setFixedSize(320, 68);

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Panel1);

  Image1 = new QLabel(Panel1);
  Image1->setFixedSize(60, 60);
  Image1->setAlignment(Qt::AlignCenter);
  Panel2 = new QWidget(Panel1);
  Label1 = new QLabel(Panel2);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFont(Tahoma(13, true));
  Label2 = new QLabel(Panel2);
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setWordWrap(true);
  Label2->setFont(Tahoma(13, false, true));
  Label2->setAttribute(Qt::WA_TranslucentBackground);
  Label2->setCursor(Qt::PointingHandCursor);
  Panel3 = new QWidget(Panel1);
  Panel3->setFixedWidth(22);
  Button1 = new QPushButton(Panel3);
  Button1->setFixedSize(22, 22);
  Button1->setFlat(true);
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->setFocusPolicy(Qt::NoFocus);
  Button1->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));

  auto* row = new QHBoxLayout(Panel1);
  row->setContentsMargins(0, 0, 0, 0);  // a frame lays out inside its border already
  row->setSpacing(0);
  auto* image_box = new QVBoxLayout;
  image_box->setContentsMargins(3, 3, 3, 3);
  image_box->addWidget(Image1);
  row->addLayout(image_box);
  row->addWidget(Panel2, 1);
  row->addWidget(Panel3);
  auto* texts = new QVBoxLayout(Panel2);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  Label1->setContentsMargins(3, 3, 3, 0);
  texts->addWidget(Label1);
  texts->addWidget(Label2, 1);
  auto* close_box = new QVBoxLayout(Panel3);
  close_box->setContentsMargins(0, 0, 0, 0);
  close_box->addWidget(Button1);
  close_box->addStretch(1);

  for (QObject* handle :
       {static_cast<QObject*>(Panel1), static_cast<QObject*>(Image1), static_cast<QObject*>(Label1),
        static_cast<QObject*>(Panel3), static_cast<QObject*>(Panel2), static_cast<QObject*>(Label2)}) {
    handle->installEventFilter(this);
  }
  connect(Button1, &QPushButton::clicked, this, &TNewVer::Button1Click);

  TimerStart = new QTimer(this);
  TimerStart->setInterval(1);
  connect(TimerStart, &QTimer::timeout, this, &TNewVer::TimerStartTimer);
  TimerClose = new QTimer(this);
  TimerClose->setInterval(1000);
  connect(TimerClose, &QTimer::timeout, this, &TNewVer::TimerCloseTimer);
  TimerLink = new QTimer(this);
  TimerLink->setInterval(100);
  connect(TimerLink, &QTimer::timeout, this, &TNewVer::TimerLinkTimer);

  FormCreate();
  TimerStart->start();
  TimerClose->start();
  TimerLink->start();
}

void TNewVer::FormCreate() {
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  Image1->setPixmap(icon.pixmap(48, 48));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + area.width() - width() - 5, area.top() + 5);
  }
  Label1->setText(i18n::Translate(QStringLiteral("UPDATE AVAILABLE")));
  // A translated heading longer than the design's place is set a little smaller rather than cut.
  layout()->activate();
  QFont heading = Label1->font();
  const int room = Label1->contentsRect().width();
  while (heading.pixelSize() > 9 && QFontMetrics(heading).horizontalAdvance(Label1->text()) > room) {
    heading.setPixelSize(heading.pixelSize() - 1);
  }
  Label1->setFont(heading);
  Label2->setText(i18n::Translate(QStringLiteral("Click to download")) + u' ' + platform::AppProductName +
                  u' ' + latest_version_);
}

void TNewVer::Animate(bool opening) {
  const QRect full = geometry();
  const QRect centre(full.center(), QSize(1, 1));
  auto* animation = new QPropertyAnimation(this, "geometry", this);
  animation->setDuration(kAnimationMs);
  animation->setStartValue(opening ? centre : full);
  animation->setEndValue(opening ? full : centre);
  if (opening) {
    // The fixed size would hold the window at full size during the animation.
    setMinimumSize(1, 1);
    connect(animation, &QPropertyAnimation::finished, this, [this, full] {
      setFixedSize(full.size());
      setGeometry(full);
    });
  } else {
    setMinimumSize(1, 1);
    connect(animation, &QPropertyAnimation::finished, this, [this, full] {
      close();
      setFixedSize(full.size());
      setGeometry(full);
    });
  }
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TNewVer::TimerStartTimer() {
  TimerStart->stop();
  show();
  Animate(true);
  // The popup must not take the keyboard. It is shown without activation; should the window system
  // activate it all the same, the main window gets the focus back (never another program's window).
  if (QWidget* owner = parentWidget(); owner && QApplication::activeWindow() == this) owner->activateWindow();
}

void TNewVer::TimerCloseTimer() {
  --CloseCountdown;
  if (CloseCountdown > 0) return;
  TimerClose->stop();
  if (isVisible()) {
    Animate(false);
  } else {
    close();
  }
}

void TNewVer::TimerLinkTimer() {
  const QPoint at = Label2->mapFromGlobal(QCursor::pos());
  QPalette palette = Label2->palette();
  const QColor colour =
      QApplication::palette().color(Label2->rect().contains(at) ? QPalette::Highlight : QPalette::WindowText);
  palette.setColor(QPalette::WindowText, colour);
  Label2->setPalette(palette);
}

void TNewVer::Label2Click() {
  platform::OpenUrl(DownloadTarget(download_url_));
  close();
}

void TNewVer::Button1Click() {
  close();
}

void TNewVer::FormMouseDown(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;
  dragging = true;
  const QPoint at = event->globalPosition().toPoint();
  dx = at.x();
  dy = at.y();
}

void TNewVer::FormMouseMove(QMouseEvent* event) {
  if (!dragging) return;
  const QPoint at = event->globalPosition().toPoint();
  move(x() + at.x() - dx, y() + at.y() - dy);
  dx = at.x();
  dy = at.y();
}

void TNewVer::FormMouseUp(QMouseEvent*) {
  dragging = false;
}

void TNewVer::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(event);
}
void TNewVer::mouseMoveEvent(QMouseEvent* event) {
  FormMouseMove(event);
}
void TNewVer::mouseReleaseEvent(QMouseEvent* event) {
  FormMouseUp(event);
}

bool TNewVer::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return QWidget::eventFilter(watched, event);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (watched == Label2) {
    // The link: takes its own press, so that the release comes back here, and never drags.
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
        Label2->rect().contains(mouse->position().toPoint())) {
      Label2Click();
    }
    return true;
  }
  if (watched == Panel2) return true;  // the space around the texts does not drag either
  if (type == QEvent::MouseButtonPress) FormMouseDown(mouse);
  if (type == QEvent::MouseMove) FormMouseMove(mouse);
  if (type == QEvent::MouseButtonRelease) FormMouseUp(mouse);
  return true;
}

}  // namespace tw::web
