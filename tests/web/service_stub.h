// Starts service_stub.py, a stand-in for the maker's web site on 127.0.0.1 (plain and TLS ports), for
// the length of one test.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace tw::web::testing {

// Window tests and QProcess want an application object; one serves the whole test program.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "web_tests";
  static char* argv[] = {name, nullptr};
  // Another test file of the program may have made it already.
  if (!QApplication::instance()) new QApplication(argc, argv);
  return *qApp;
}

// Lets the window thread run its events for `ms` milliseconds.
inline void Wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

class ServiceStub {
 public:
  // Empty when python3 or openssl is missing; the caller skips then.
  static QString MissingTool() {
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
      return QStringLiteral("/usr/bin/python3 is missing");
    if (!QFile::exists(QStringLiteral("/usr/bin/openssl")))
      return QStringLiteral("/usr/bin/openssl is missing");
    return {};
  }

  ServiceStub() {
    App();
    const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
    const QString key = dir_.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("/usr/bin/openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
    openssl.waitForFinished(30000);
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    ca_file_ = cert;
    server_.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(TW_SOURCE_DIR "/tests/web/service_stub.py"), dir_.path(), cert, key});
    EXPECT_TRUE(server_.waitForStarted(10000));
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    const QStringList ports = QString::fromLatin1(server_.readLine()).trimmed().split(u' ');
    EXPECT_EQ(ports.size(), 2) << server_.readAllStandardError().toStdString();
    plain_port_ = ports.value(0).toInt();
    tls_port_ = ports.value(1).toInt();
  }
  ~ServiceStub() {
    server_.closeWriteChannel();
    if (!server_.waitForFinished(3000)) {
      server_.kill();
      server_.waitForFinished(3000);
    }
  }

  // Host, port and path: a service address as the program passes it, reaching the plain or TLS port.
  QString PlainAddress(const QString& path = QStringLiteral("/php/check2.php")) const {
    return QStringLiteral("127.0.0.1:%1%2").arg(plain_port_).arg(path);
  }
  QString TlsAddress(const QString& path = QStringLiteral("/php/check2.php")) const {
    return QStringLiteral("127.0.0.1:%1%2").arg(tls_port_).arg(path);
  }
  const QString& CaFile() const { return ca_file_; }

  void Answer(const QJsonObject& response) {
    QFile file(dir_.filePath(QStringLiteral("response.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(response).toJson());
  }
  void Answer(const QString& body) { Answer(QJsonObject{{"body", body}}); }

  void Reset() {
    QFile::remove(dir_.filePath(QStringLiteral("requests.jsonl")));
    QFile::remove(dir_.filePath(QStringLiteral("response.json")));
  }

  // The requests received so far, oldest first.
  std::vector<QJsonObject> Requests() const {
    std::vector<QJsonObject> requests;
    QFile file(dir_.filePath(QStringLiteral("requests.jsonl")));
    if (!file.open(QIODevice::ReadOnly)) return requests;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.isEmpty()) requests.push_back(QJsonDocument::fromJson(line).object());
    }
    return requests;
  }

 private:
  QTemporaryDir dir_;
  QProcess server_;
  QString ca_file_;
  int plain_port_ = 0;
  int tls_port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// A test suite that shares one stub: started once per suite, reset before each test, and every test
// skipped (saying why) when a tool the stub needs is missing.
class ServiceStubSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (ServiceStub::MissingTool().isEmpty()) stub_ = new ServiceStub;
  }
  static void TearDownTestSuite() {
    delete stub_;
    stub_ = nullptr;
  }
  void SetUp() override {
    if (!stub_) GTEST_SKIP() << ServiceStub::MissingTool().toStdString();
    stub_->Reset();
  }
  static inline ServiceStub* stub_ = nullptr;
};

// Decodes an application/x-www-form-urlencoded body into its "name=value" lines.
inline QStringList DecodeForm(const QString& body) {
  QStringList lines;
  for (const QString& pair : body.split(u'&')) {
    QByteArray bytes = pair.toLatin1();
    bytes.replace('+', ' ');
    lines.append(QString::fromUtf8(QByteArray::fromPercentEncoding(bytes)));
  }
  return lines;
}

}  // namespace tw::web::testing
