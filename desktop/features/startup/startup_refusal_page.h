#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>

#include "core/features/settings/domain/app_language_preference.h"
#include "l10n/app_localizations.h"

class QPushButton;

namespace quorvane::desktop {

// The side of a refusal page's icon, in logical pixels.
inline constexpr int kStartupRefusalIconSize = 40;

// A catalogue text as Qt shows it.
inline QString startupRefusalText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The catalogue of the stored language, installed on `app` with its writing direction: the whole application
// of a process that refuses to start speaks the language the user chose.
std::shared_ptr<const l10n::AppLocalizations> installStartupRefusalLanguage(QWidget& app,
                                                                            settings::AppLanguagePreference preference);

// What the one page of a refused start shows. Its parts are named `<name>-page`, `-icon`, `-title`, `-body`
// and `-close`.
struct StartupRefusalPage {
  QString name;
  QPixmap icon;
  QString title;
  QString body;
  QString close;
  // The body can be selected and copied (a folder it names).
  bool selectableBody = false;
};

// Lays the page out on `app`: centred, at most 420 pixels wide, the icon, the title, the body and one button
// that calls `quit`. Returns the button.
QPushButton* buildStartupRefusalPage(QWidget& app, const StartupRefusalPage& page, std::function<void()> quit);

}  // namespace quorvane::desktop
