// The background update check: once per run, on its own thread, against the maker's update service.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "web/form_post.h"

class QMessageBox;

namespace tw::web {

// Process-wide results. The check thread writes them and raises CheckerDone last (release); the window
// thread reads the others only after it has seen CheckerDone raised (acquire).
struct UpdateCheckState {
  std::atomic<bool> CheckerStarted{false};
  std::atomic<bool> CheckerDone{false};
  bool NewVersionFound = false;
  QString LatestVersion;
  QString DownloadURL;
  int ShowUpdate = 0;
  QString CheckErrors;  // kept in memory only, never shown
  bool CheckFailed = false;
};

// Never destroyed, so that a check still running while the program exits finds it intact.
UpdateCheckState& Checker();

// The operations the check needs of the per-user store's section "Settings". Each may throw; the
// check treats a failed read as the default and ignores a failed write.
struct CheckStore {
  std::function<QString(const QString& key, const QString& fallback)> read_text;
  std::function<int(const QString& key, int fallback)> read_integer;
  std::function<void(const QString& key, const QString& value)> write_text;
  std::function<void(const QString& key, int value)> write_integer;
};

// What the check reads of the program and the system; the defaults are the real services.
struct CheckEnvironment {
  QString app_name;     // "KELMORA - Tallyweave"
  QString app_version;  // "1.2"
  QString service_address = UpdateServiceAddress();
  PostOptions post_options;
  std::function<CheckStore()> open_store;  // throws when the store cannot be opened
  std::function<QString()> read_machine_guid;
  std::function<QString()> os_description;
  std::function<QString()> locale_name;
  std::function<QString()> today;  // the current date as the user's short date text
  // Shows the service's notice and returns when the user has closed it.
  std::function<void(const QString& text, const QString& caption)> show_notice;
};

// Fills the unset services of `env` with the real ones.
CheckEnvironment WithDefaultServices(CheckEnvironment env);

// One check, start to end; always raises CheckerDone last.
void RunUpdateCheck(const CheckEnvironment& env);

// The thread of the check: starts at once, nobody joins it, it ends by itself.
struct TChecker {
  static void Start(CheckEnvironment env);
};

// Shows the notice box on the window thread and waits there until it is closed; called directly when
// already on that thread.
void ShowNoticeOnWindowThread(const QString& text, const QString& caption);
// The box that shows: the notice as plain text, cut to kMaxNoticeChars so that the box fits a screen.
inline constexpr qsizetype kMaxNoticeChars = 2000;
void PrepareNoticeBox(QMessageBox& box, const QString& text, const QString& caption);

void AddCheckError(const QString& text);
void ClearCheckErrors();

// The value of "<tag>value</tag>" when the whole line is exactly that (tag in lower case); else empty.
QString ExtractTagValue(const QString& line, const QString& tag);

// The stored form of the download address: its UTF-8 bytes run through a 16-bit running-key scrambler,
// as upper-case hexadecimal. UnscrambleText gives empty text for a pair that is not hexadecimal.
QString ScrambleText(const QString& text);
QString UnscrambleText(const QString& text);

// Today as short date text in the user's date format at the start of the program.
QString TodayText();

}  // namespace tw::web
