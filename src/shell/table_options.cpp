// The Settings menu's table options: one header row, a source column, columns matched by header.
// They apply when the sheets are stacked, and are kept in settings.ini from one run to the next.
#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <exception>

#include "platform/app_identity.h"
#include "platform/file_io.h"
#include "shell/main_window.h"

namespace tw::shell {
namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kFirstHeaderOnly = "FirstHeaderOnly";
constexpr const char* kSourceColumn = "SourceColumn";
constexpr const char* kMatchHeaders = "MatchHeaders";

QAction* CheckItem(const char* name, const char* caption, QObject* parent) {
  auto* action = new QAction(caption, parent);
  action->setObjectName(name);
  action->setCheckable(true);
  return action;
}

bool Stored(const char* key) {
  if (!platform::SettingsFile) return false;
  return platform::SettingsFile->Value(kSection, key).value_or("0") == "1";
}

}  // namespace

void TAppForm::BuildTableOptions() {
  FirstHeaderOnly1 = CheckItem("FirstHeaderOnly1", "Keep First Header Row Only", this);
  SourceColumn1 = CheckItem("SourceColumn1", "Add Source Column", this);
  MatchHeaders1 = CheckItem("MatchHeaders1", "Match Columns by Header", this);
  Settings1->addAction(FirstHeaderOnly1);
  Settings1->addAction(SourceColumn1);
  Settings1->addAction(MatchHeaders1);
}

void TAppForm::LoadTableOptions() {
  firstHeaderChoice_ = Stored(kFirstHeaderOnly);
  SourceColumn1->setChecked(Stored(kSourceColumn));
  MatchHeaders1->setChecked(Stored(kMatchHeaders));
  ShowTableOptions();
}

void TAppForm::ShowTableOptions() {
  const bool stacked = RadioButton1->isChecked();
  const bool matching = MatchHeaders1->isChecked();
  // Matching headers keeps one header row: the item shows it, and the user's own choice comes back after.
  FirstHeaderOnly1->setChecked(matching || firstHeaderChoice_);
  FirstHeaderOnly1->setEnabled(stacked && !matching);
  SourceColumn1->setEnabled(stacked);
  MatchHeaders1->setEnabled(stacked);
}

void TAppForm::StoreTableOption(const char* key, bool on) {
  if (!platform::SettingsFile) return;
  platform::SettingsFile->SetValue(kSection, key, on ? "1" : "0");
  try {
    platform::WriteFileAtomically(platform::SettingsFile->path(), platform::SettingsFile->ToText());
  } catch (const std::exception&) {
    // A settings folder that cannot be written: the choice holds for this run.
  }
}

void TAppForm::FirstHeaderOnly1Click() {
  firstHeaderChoice_ = FirstHeaderOnly1->isChecked();
  StoreTableOption(kFirstHeaderOnly, firstHeaderChoice_);
}

void TAppForm::SourceColumn1Click() { StoreTableOption(kSourceColumn, SourceColumn1->isChecked()); }

void TAppForm::MatchHeaders1Click() {
  StoreTableOption(kMatchHeaders, MatchHeaders1->isChecked());
  ShowTableOptions();
}

void TAppForm::TableOptionsInto(combine::CombineJob& job) const {
  if (job.mode != combine::MergeMode::SingleSheet) return;
  job.matchHeaders = MatchHeaders1->isChecked();
  job.firstHeaderOnly = firstHeaderChoice_ || job.matchHeaders;
  job.sourceColumn = SourceColumn1->isChecked();
}

}  // namespace tw::shell
