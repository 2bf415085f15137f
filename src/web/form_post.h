// The one request operation of the program: an HTML form posted to the maker's web site.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "web/service_host.h"

namespace tw::web {

// Ordered "name=value" lines; the value is raw, the transport encodes it.
using FormFields = QStringList;

// A request that got no answer; the message comes from the HTTP client.
struct PostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PostOptions {
  bool http_fallback = kHttpFallback;
  // Trust anchors used instead of the system's (the tests' own certificate); verification stays on.
  QString ca_file;
};

// Posts `fields` to `url` and returns the answer's body, decoded by its charset. "https://" (any case)
// takes the secure path with "Connection: close"; connect and response each get `timeout_ms`.
// Throws PostError when no answer comes: no route, refused, time-out, TLS or certificate failure, or an
// HTTP error status.
QString PostForm(const QString& url, const FormFields& fields, int timeout_ms,
                 const PostOptions& options = {});

struct ServiceReply {
  std::optional<QString> answer;         // empty when no attempt answered
  std::optional<QString> https_failure;  // message of the failed secure attempt
  std::optional<QString> http_failure;   // message of the failed plain attempt
};

// Posts to "https://" + `address` (host and path); only when the build allows the fallback, a failed
// secure attempt is retried once over "http://".
ServiceReply PostToService(const QString& address, const FormFields& fields, int timeout_ms,
                           const PostOptions& options = {});

// The form body: each line split at its first "=", name and value percent-encoded as UTF-8 by the
// HTML form rules (blank as "+"), the pairs joined by "&".
QByteArray EncodeForm(const FormFields& fields);

}  // namespace tw::web
