// The maker's web site, fixed when the program is built.
#pragma once

namespace tw::web {
inline constexpr const char* ServiceHost = TW_SERVICE_HOST;
inline constexpr bool kHttpFallback = TW_HTTP_FALLBACK != 0;
}  // namespace tw::web
