// The maker's web site, fixed when the program is built.
#pragma once

#include <QString>

namespace tw::web {
inline constexpr const char* ServiceHost = TW_SERVICE_HOST;
// Whether a failed https request is retried over plain http. Off by default: the retry would carry the
// machine identifier, feedback and e-mail address in clear text, and take the download address from an
// unauthenticated answer.
inline constexpr bool kHttpFallback = TW_HTTP_FALLBACK != 0;

inline constexpr int kUpdateTimeoutMs = 10000;
inline constexpr int kFeedbackTimeoutMs = 3000;

// Service addresses are host and path without a scheme; the request puts the scheme in front.
inline QString UpdateServiceAddress() {
  return QString::fromLatin1(ServiceHost) + QStringLiteral("/php/check2.php");
}
inline QString FeedbackServiceAddress() {
  return QString::fromLatin1(ServiceHost) + QStringLiteral("/php/feedback.php");
}
// The home page, opened when the popup has no download address.
inline QString HomePage() {
  return QStringLiteral("http://") + QString::fromLatin1(ServiceHost);
}
}  // namespace tw::web
