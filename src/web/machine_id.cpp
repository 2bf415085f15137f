/*
 * Derives a GUID-shaped identifier from the system's machine id and composes a one-line
 * description of the operating system. ReadMachineGuid validates the id file, hashes the id and
 * formats the result. GetOSDescription gathers the os-release text and the uname data and leaves
 * the wording to DescribeOS, which reads no files itself. Missing system data falls back to
 * defaults in the description, while an invalid id file raises an exception.
 */
#include "web/machine_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <stdexcept>

namespace tw::web {
namespace {

// Application key for deriving our identifier from the machine id; not a secret, it only makes the
// derived value differ from that of other programs (the systemd recommendation for machine-id).
constexpr std::array<unsigned char, 16> kApplicationKey = {0x5b, 0x2e, 0x91, 0xc4, 0x07, 0x6d, 0x4a, 0xf3,
                                                           0xb8, 0x1c, 0x62, 0x9e, 0xd5, 0x30, 0x4f, 0xa7};

QString OsReleaseValue(const QString& text, const QString& key) {
  for (const QString& raw : text.split(u'\n')) {
    const QString line = raw.trimmed();
    // The "=" is part of the match, so a key does not match a longer one that begins with it. The
    // first matching line wins.
    if (!line.startsWith(key + u'=')) continue;
    QString value = line.mid(key.size() + 1);
    // Only a matching pair of quotes is removed, and escapes are undone only inside one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
      value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
      value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return value;
  }
  return {};
}

}  // namespace

QString ReadMachineGuid(const QString& machine_id_path) {
  QFile file(machine_id_path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read " + machine_id_path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  const QByteArray text = file.read(256).trimmed();
  const QByteArray id = QByteArray::fromHex(text);
  // fromHex skips characters that are not hex digits, so the sizes alone prove little: 31 digits
  // and one "g" still give 16 bytes. Converting back and comparing catches that, and upper-case
  // digits are accepted.
  if (text.size() != 32 || id.size() != 16 || id.toHex() != text.toLower()) {
    throw std::runtime_error(machine_id_path.toStdString() + " does not hold a machine id");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  // The digest has 32 bytes; the first 16 become the GUID. The same id and key always give the
  // same value.
  if (!HMAC(EVP_sha256(), kApplicationKey.data(), static_cast<int>(kApplicationKey.size()),
            reinterpret_cast<const unsigned char*>(id.constData()), static_cast<size_t>(id.size()), digest,
            &digest_size)) {
    throw std::runtime_error("Cannot derive the machine identifier");
  }
  // Marked as a random (version 4) UUID, as systemd does for application-specific ids.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
  // Sets the two top bits to 10, the UUID variant: 0xC5 becomes 0x85, so the fourth group starts
  // with 8, 9, a or b.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 16).toHex());
  return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
         hex.mid(20, 12);
}

QString DescribeOS(const QString& os_release, const QString& kernel_release, const QString& machine) {
  QString name = OsReleaseValue(os_release, QStringLiteral("PRETTY_NAME"));
  if (name.isEmpty()) name = OsReleaseValue(os_release, QStringLiteral("NAME"));
  if (name.isEmpty()) name = QStringLiteral("Linux");
  // "6.1.0-28-amd64": major, minor and the third number as the build.
  const auto match =
      QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?")).match(kernel_release);
  // An unmatched group is empty and counts as 0: release "6" reads as version 6.0, build 0.
  auto number = [&match](int group) {
    const QString digits = match.captured(group);
    return digits.isEmpty() ? QStringLiteral("0") : QString::number(digits.toULongLong());
  };
  // "x86_64" and "aarch64" both contain "64"; an empty name gets the 32-bit text.
  const QString architecture = machine.contains(QStringLiteral("64")) ? QStringLiteral("64-bit Edition")
                                                                      : QStringLiteral("32-bit Edition");
  return name + QStringLiteral(" (Version ") + number(1) + u'.' + number(2) + QStringLiteral(", Build ") +
         number(3) + QStringLiteral(", ") + architecture + u')';
}

QString GetOSDescription() {
  QString os_release;
  // The first file that opens is used, so the one in /etc takes precedence. If neither opens, the
  // text stays empty and DescribeOS falls back to "Linux".
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly)) {
      os_release = QString::fromUtf8(file.read(64 * 1024));
      break;
    }
  }
  utsname system{};
  if (uname(&system) != 0) return DescribeOS(os_release, {}, {});
  return DescribeOS(os_release, QString::fromLocal8Bit(system.release),
                    QString::fromLocal8Bit(system.machine));
}

}  // namespace tw::web
