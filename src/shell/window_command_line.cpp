#include "shell/window_command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace tw::shell {

QStringList FilesFromCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Combines CSV, XLS and XLSX files into one workbook. Files and folders given here are "
                     "put in the list; folders are searched for .csv, .xls and .xlsx files."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files or folders to combine."),
                               QStringLiteral("[FILE...]"));
  parser.process(arguments);
  QStringList files;
  for (const QString& name : parser.positionalArguments()) files << QFileInfo(name).absoluteFilePath();
  return files;
}

}  // namespace tw::shell
