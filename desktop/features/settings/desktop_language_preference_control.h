#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/settings/domain/app_language_preference.h"
#include "l10n/app_localizations.h"

class QComboBox;
class QLabel;

namespace quorvane::desktop {

// What stands beside a language's name: the globe for the system's language, else a country's flag.
struct LanguagePreferenceVisual {
  bool globe = false;
  std::string_view countryAlpha3;  // ISO 3166-1 alpha-3; empty for the globe
  std::string_view countryAlpha2;  // the artwork's file name, lower case
};

// The fifteen preferences in the order the list shows them, whatever the language.
const std::array<settings::AppLanguagePreference, 15>& languagePreferenceOptions();
LanguagePreferenceVisual languagePreferenceVisual(settings::AppLanguagePreference preference);
// The preference's name in the catalogue's language ("System default", "English", …).
std::string_view localizedLabel(settings::AppLanguagePreference preference, const l10n::AppLocalizations& texts);
// What the list shows: each language in its own words ("Deutsch", "العربية"), so a driver lost in a language
// finds theirs; the system's language in the catalogue's language.
std::string ownLanguageLabel(settings::AppLanguagePreference preference, const l10n::AppLocalizations& texts);

// The flag of a country by its alpha-3 code, drawn from the system's flag artwork in a 3:2 box with a thin
// frame; a null icon when the artwork is missing.
QIcon countryFlagIcon(std::string_view alpha3, int height);

// The language row's control: a drop-down of the fifteen preferences with their flags. It chooses nothing
// itself: a choice goes to the change handler. While the page saves it is disabled, shows a spinner in
// place of the arrow and keeps the keyboard focus on itself; a failed save shows the error text under it.
class DesktopLanguagePreferenceControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRoleKey = Qt::UserRole + 1;
  static constexpr int kRoleStorageValue = Qt::UserRole + 2;

  DesktopLanguagePreferenceControl(settings::AppLanguagePreference value, bool saving,
                                   std::function<void(settings::AppLanguagePreference)> onChanged,
                                   std::optional<QString> errorText, QWidget* parent = nullptr);

  // Rebuilds with new inputs; keeps the focus on the control across a save.
  void setInputs(settings::AppLanguagePreference value, bool saving, std::optional<QString> errorText);

  QComboBox* field() const { return field_; }
  QWidget* savingIndicator() const { return spinner_; }
  QLabel* errorLine() const { return error_; }
  QWidget* savingFocusHolder() const { return holder_; }
  bool saving() const { return saving_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void placeSpinner();
  void apply();
  void fill();

  settings::AppLanguagePreference value_;
  bool saving_;
  std::function<void(settings::AppLanguagePreference)> onChanged_;
  std::optional<QString> errorText_;
  QWidget* holder_;
  QComboBox* field_;
  QWidget* spinner_;
  QLabel* error_;
  bool filling_ = false;
};

}  // namespace quorvane::desktop
