// The update check's timer and the "Update Notifications" menu item.
#include <QAction>
#include <QTimer>

#include "platform/app_identity.h"
#include "platform/user_store.h"
#include "shell/main_window.h"
#include "web/new_version_popup.h"
#include "web/update_check.h"

namespace tw::shell {
namespace {

const char* const kSection = "Settings";

platform::UserStore UpdateStore() {
  return platform::UserStore(platform::UserStore::DefaultPath(platform::AppCompanyName.toStdString(),
                                                              platform::AppProductName.toStdString()));
}

web::CheckStore CheckStoreOf(platform::UserStore store) {
  web::CheckStore view;
  view.read_text = [store](const QString& key, const QString& fallback) {
    return QString::fromStdString(store.ReadString(kSection, key.toStdString(), fallback.toStdString()));
  };
  view.read_integer = [store](const QString& key, int fallback) {
    return store.ReadInteger(kSection, key.toStdString(), fallback);
  };
  view.write_text = [store](const QString& key, const QString& value) mutable {
    store.WriteString(kSection, key.toStdString(), value.toStdString());
  };
  view.write_integer = [store](const QString& key, int value) mutable {
    store.WriteInteger(kSection, key.toStdString(), value);
  };
  return view;
}

}  // namespace

void TAppForm::TimerCheckerTimer() {
  web::UpdateCheckState& check = web::Checker();
  if (!check.CheckerStarted.exchange(true)) {
    web::CheckEnvironment env;
    env.app_name = platform::AppName;
    env.app_version = platform::AppVersion;
    env.open_store = [] { return CheckStoreOf(UpdateStore()); };
    web::TChecker::Start(std::move(env));
    return;
  }
  if (!check.CheckerDone.load(std::memory_order_acquire)) return;
  TimerChecker->stop();
  UpdateNotifications1->setEnabled(true);
  if (check.ShowUpdate == 0) UpdateNotifications1->setChecked(false);
  if (check.NewVersionFound) {
    // Once per run; the window keeps it (hidden after it closes) until the program ends.
    new web::TNewVer(check.LatestVersion, check.DownloadURL, this);
  }
}

void TAppForm::UpdateNotifications1Click() {
  // The action has already toggled its mark; the stored choice follows it and counts from the next start.
  UpdateStore().WriteInteger(kSection, "ShowUpdate", UpdateNotifications1->isChecked() ? 1 : 0);
}

}  // namespace tw::shell
