// The list of input files: adding by dialog, by folder and by drop, deleting, and the count.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeView>
#include <algorithm>

#include "combine/input_files.h"
#include "shell/main_window.h"

namespace tw::shell {
namespace {

constexpr int kPathBytesRole = Qt::UserRole;

std::string Native(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString FromNative(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

QStringList OpenFilesDialog(TAppForm* form) {
  QFileDialog dialog(form);
  dialog.setObjectName("OpenDialog1");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // Names on this system are case-sensitive; the upper-case patterns let REPORT.XLSX show too.
  dialog.setNameFilter("Excel Files (*.csv *.xlsx *.xls *.CSV *.XLSX *.XLS)");
  dialog.setDefaultSuffix("csv");
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QStringList FolderDialog(TAppForm* form) {
  QFileDialog dialog(form, "Select folder:", form->LastFolder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Qt's own dialog, as only it lets several folders be chosen at once.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setLabelText(QFileDialog::Accept, "Select");
  for (auto* view : dialog.findChildren<QListView*>())
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (auto* view : dialog.findChildren<QTreeView*>())
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// The file system's bytes of a name ride with its row, so that a name that is not valid UTF-8 reaches
// the combine unchanged; the row shows it as well as it can be shown, whole in its tooltip.
QTableWidgetItem* FileItem(const std::string& path) {
  const QString shown = FromNative(path);
  auto* item = new QTableWidgetItem(shown);
  item->setToolTip(shown);
  item->setData(kPathBytesRole, QByteArray::fromStdString(path));
  return item;
}

// A dropped file's name as bytes: the address keeps them percent-encoded, where turning it into text
// would replace what is not UTF-8.
std::string DroppedPath(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

}  // namespace

void TAppForm::DosyaEkle(const QString& dosyaadi) {
  int row = ListView1->rowCount();
  ListView1->insertRow(row);
  ListView1->setItem(row, 0, FileItem(Native(dosyaadi)));
}

bool TAppForm::Destekleniyormu(const QString& dosyaadi) {
  return combine::Destekleniyormu(Native(dosyaadi));
}

QString TAppForm::CountText(int count) {
  return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

void TAppForm::SayiDegisti() {
  SetStatusText(CountText(ListView1->rowCount()));
}

QString TAppForm::StatusText() const {
  return StatusPanel->text();
}

void TAppForm::SetStatusText(const QString& text) {
  StatusPanel->setText(text);
}

QStringList TAppForm::FileNames() const {
  QStringList names;
  names.reserve(ListView1->rowCount());
  for (int row = 0; row < ListView1->rowCount(); ++row) names << ListView1->item(row, 0)->text();
  return names;
}

std::vector<std::string> TAppForm::FilePaths() const {
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(ListView1->rowCount()));
  for (int row = 0; row < ListView1->rowCount(); ++row) {
    paths.push_back(ListView1->item(row, 0)->data(kPathBytesRole).toByteArray().toStdString());
  }
  return paths;
}

void TAppForm::AddMyFolder(const QString& foldername) {
  AddAllFilesInDir(foldername);
}

void TAppForm::AddAllFilesInDir(const QString& dirName) {
  std::vector<std::string> found;
  combine::AddAllFilesInDir(Native(dirName), IncludeSubfolders1->isChecked(),
                            [&found](const std::string& path) { found.push_back(path); });
  AppendRows(found);
}

void TAppForm::DropFiles(const QStringList& names) {
  std::vector<std::string> paths;
  for (const QString& name : names) paths.push_back(Native(name));
  DropPaths(paths);
}

void TAppForm::DropPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  for (const std::string& dropped : paths) {
    combine::AddDroppedPath(dropped, IncludeSubfolders1->isChecked(),
                            [&found](const std::string& path) { found.push_back(path); });
  }
  AppendRows(found);
  SayiDegisti();
}

void TAppForm::AppendRows(const std::vector<std::string>& paths) {
  // One insertion for the lot rather than one per file.
  int first = ListView1->rowCount();
  ListView1->setRowCount(first + static_cast<int>(paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) ListView1->setItem(first + static_cast<int>(i), 0, FileItem(paths[i]));
}

void TAppForm::Button2Click() {
  QStringList files = ChooseFiles ? ChooseFiles(this) : OpenFilesDialog(this);
  if (files.isEmpty()) return;
  for (const QString& file : files) DosyaEkle(file);
  SayiDegisti();
}

void TAppForm::Button3Click() {
  QStringList folders = ChooseFolders ? ChooseFolders(this) : FolderDialog(this);
  if (!folders.isEmpty()) {
    LastFolder = folders.front();
    for (const QString& folder : folders) AddMyFolder(folder);
  }
  SayiDegisti();
}

void TAppForm::Button4Click() {
  QList<int> rows;
  for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) rows << index.row();
  // From the bottom up, a run of neighbouring rows at a time: the rows still to go keep their numbers,
  // and removing thousands of selected rows one by one would keep the window busy for seconds.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (qsizetype i = 0; i < rows.size();) {
    qsizetype j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] - 1) ++j;
    ListView1->model()->removeRows(rows[j - 1], static_cast<int>(j - i));
    i = j;
  }
  SayiDegisti();
}

void TAppForm::Delete1Click() {
  Button4Click();
}

void TAppForm::Button5Click() {
  ListView1->setRowCount(0);
  SayiDegisti();
}

void TAppForm::SelectAll1Click() {
  ListView1->selectAll();
}

void TAppForm::IncludeSubfolders1Click() {
  // A checkable item has already turned its mark over when this runs.
}

void TAppForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TAppForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  // Only files of this machine; web addresses and the like are passed over.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(DroppedPath(url));
  event->acceptProposedAction();
  DropPaths(paths);
}

}  // namespace tw::shell
