#include "shell/combine_warnings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace tw::shell {
namespace {

void OpenWarningList(QWidget* parent, const QStringList& warnings) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("CombineWarningList");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("What the combine left out"));
  auto* list = new QPlainTextEdit(dialog);
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  list->setPlainText(warnings.join('\n'));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  dialog->resize(640, 300);
  dialog->show();  // not modal: the window stays usable beside the list
}

}  // namespace

QString WarningsSummary(qsizetype count) {
  return count == 1 ? QStringLiteral("Combined, with 1 warning") : QStringLiteral("Combined, with %1 warnings").arg(count);
}

void ShowCombineWarnings(QStatusBar* bar, const QStringList& warnings) {
  delete bar->findChild<QPushButton*>("CombineWarnings");
  if (warnings.isEmpty()) return;
  auto* details = new QPushButton(QStringLiteral("Details..."), bar);
  details->setObjectName("CombineWarnings");
  QObject::connect(details, &QPushButton::clicked, bar, [bar, warnings] { OpenWarningList(bar->window(), warnings); });
  bar->addWidget(details);
  details->show();
}

}  // namespace tw::shell
