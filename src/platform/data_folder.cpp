/*
 * Finds the folder of a data file by testing for it beside the executable, with the installed
 * share folder as the answer otherwise.
 */
#include "platform/data_folder.h"

#include <QCoreApplication>
#include <QFile>

#include <filesystem>

namespace tw::platform {

std::string DataFolderHolding(const std::string& exe_folder, const std::string& name) {
  namespace fs = std::filesystem;
  // Without the trim below, parent_path of "/app/bin/" would only drop the slash; "/app/bin" leads
  // to "/app/share/tallyweave/".
  std::string folder = exe_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ignored;
  // The root already ends in a slash.
  if (fs::exists(fs::path(folder) / name, ignored)) return folder == "/" ? folder : folder + '/';
  return (fs::path(folder).parent_path() / "share" / "tallyweave" / "").lexically_normal().string();
}

QString DataFolderHolding(const QString& name) {
  // File names are bytes here; Qt's own encoding of them keeps any name intact.
  const std::string exe_folder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  return QFile::decodeName(QByteArray::fromStdString(DataFolderHolding(exe_folder, QFile::encodeName(name).toStdString())));
}

}  // namespace tw::platform
