#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <system_error>

#include "core/features/settings/domain/app_language_preference.h"

class QPushButton;

namespace quorvane::desktop {

// The whole application of a process whose data folder cannot be written (a read-only drive, a folder of
// another user, a full drive): one page naming the folder and why, in the stored language, with a button that
// ends the process. Like the already-running page it opens nothing, so ending needs no clean-up.
class DataFolderNotWritableApp : public QWidget {
  Q_OBJECT

 public:
  // `quit` ends the process.
  DataFolderNotWritableApp(settings::AppLanguagePreference languagePreference, const std::filesystem::path& folder,
                           std::error_code reason, std::function<void()> quit, QWidget* parent = nullptr);

  QPushButton* closeButton() const { return closeButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* closeButton_ = nullptr;
};

}  // namespace quorvane::desktop
