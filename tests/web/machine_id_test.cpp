/*
 * Checks how a machine is described to the service: a GUID derived from the machine id file, and a
 * line of text naming the operating system. Both are driven with made-up input, files in a
 * temporary folder or plain strings, so the results don't depend on the computer running the
 * tests. One last check reads the real system and looks just at the form of the text.
 */
#include "web/machine_id.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tw::web {
namespace {

// Returns the path of the new file. The QFile closes as the function returns, so the bytes are on
// disk before the caller reads them.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return file.fileName();
}

TEST(ReadMachineGuidTest, DerivesAStableGuidThatDoesNotRevealTheMachineId) {
  QTemporaryDir dir;
  const QByteArray raw = "4c2a61b9e3f04d7a8b5e1f0c9d3a7e26";
  const QString first = ReadMachineGuid(WriteFile(dir, QStringLiteral("a"), raw + "\n"));
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                  .match(first)
                  .hasMatch())
      << first.toStdString();
  // The same id without its line feed must give the same GUID.
  EXPECT_EQ(ReadMachineGuid(WriteFile(dir, QStringLiteral("b"), raw)), first);
  QString bare = first;
  bare.remove(u'-');
  // Twelve digits are compared because the thirteenth is always 4 in this GUID form.
  EXPECT_NE(bare.left(12), QString::fromLatin1(raw.left(12)));
  // Only the last digit differs from the first id, 7 for 6.
  EXPECT_NE(ReadMachineGuid(WriteFile(dir, QStringLiteral("c"), "4c2a61b9e3f04d7a8b5e1f0c9d3a7e27")), first);
}

TEST(ReadMachineGuidTest, MissingFileIsEmptyAndDamagedFileFails) {
  QTemporaryDir dir;
  EXPECT_EQ(ReadMachineGuid(dir.filePath(QStringLiteral("absent"))), QString());
  for (const QByteArray& bad :
       {QByteArray("not a machine id"), QByteArray(), QByteArray("4c2a61b9e3f04d7a")}) {
    EXPECT_THROW(ReadMachineGuid(WriteFile(dir, QStringLiteral("bad"), bad)), std::runtime_error)
        << bad.data();
  }
}

TEST(GetOSDescriptionTest, NamesDistributionKernelAndArchitecture) {
  const QString debian = QStringLiteral(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  struct Case {
    QString os_release;
    const char* release;
    const char* machine;
    const char* expected;
  };
  // PRETTY_NAME wins over NAME, and "Linux" stands in when there is neither. The build is the
  // third number of the release, 0 if absent: 5.15.7 gives Build 7, 6.8 gives Build 0.
  const Case cases[] = {
      {debian, "6.1.0-28-amd64", "x86_64",
       "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)"},
      {QStringLiteral("NAME='Alpine Linux'\n"), "5.15.7", "i686",
       "Alpine Linux (Version 5.15, Build 7, 32-bit Edition)"},
      {QString(), "6.8", "aarch64", "Linux (Version 6.8, Build 0, 64-bit Edition)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeOS(c.os_release, QString::fromLatin1(c.release), QString::fromLatin1(c.machine)),
              QString::fromLatin1(c.expected));
  }
  EXPECT_TRUE(GetOSDescription().contains(QStringLiteral(" (Version ")));
}

}  // namespace
}  // namespace tw::web
