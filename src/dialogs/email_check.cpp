#include "dialogs/email_check.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace tw::dialogs {
namespace {

constexpr char kPattern[] = R"(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$)";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled once; a compiled pattern may be shared between threads for matching.
const pcre2_code* EmailPattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeDeleter>(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr));
  }();
  return code.get();
}

}  // namespace

bool IsValidEmail(const QString& text) {
  const pcre2_code* code = EmailPattern();
  if (code == nullptr) return false;
  // The text goes in as UTF-8 bytes without UTF mode: every non-ASCII byte falls outside the classes.
  const QByteArray bytes = text.toUtf8();
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) return false;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(bytes.constData()),
                             static_cast<PCRE2_SIZE>(bytes.size()), 0, PCRE2_NOTEMPTY, data.get(), nullptr);
  return rc >= 0;
}

}  // namespace tw::dialogs
