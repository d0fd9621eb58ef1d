#pragma once

#include <QWidget>
#include <functional>

#include "core/features/settings/domain/app_language_preference.h"

class QPushButton;

namespace quorvane::desktop {

// The whole application of a process that found another copy using the data
// folder: one page saying so, in the stored language, with a button that ends
// the process. It opens nothing, so ending it needs no clean-up.
class AlreadyRunningApp : public QWidget {
  Q_OBJECT

 public:
  // `quit` ends the process with status 0.
  AlreadyRunningApp(settings::AppLanguagePreference languagePreference, std::function<void()> quit,
                    QWidget* parent = nullptr);

  QPushButton* closeButton() const { return closeButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* closeButton_ = nullptr;
};

}  // namespace quorvane::desktop
