/*
 * Offers the app's language in a drop-down with flags, and shows the saving state and any save
 * error. The control doesn't decide its own value: a choice is reported through the callback while
 * the field springs back, and the new value arrives from outside through setInputs(). fill()
 * rebuilds the rows when the catalogue or the parent changes, and apply() carries the value,
 * saving flag and error into the widgets. Both raise filling_ while they change the field. Rows
 * are selected by the numeric value of the preference, so the option list and the enum must keep
 * the same order.
 */
#include "desktop/features/settings/desktop_language_preference_control.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;

// Flag files are read from here at run time, named by the two-letter code, such as de.svg. If a
// file can't be loaded, the option has an empty icon.
constexpr const char* kFlagArtworkFolder = "/usr/share/iso-flags-svg/country-4x3/";
constexpr int kVisualHeight = 16;

// The three-letter code is the key callers pass to countryFlagIcon(), and the two-letter one names
// the artwork file. A preference without a row, such as the system default, gets the globe.
struct LanguageFlagRow {
  AppLanguagePreference preference;
  std::string_view alpha3;
  std::string_view alpha2;
};

// Portuguese shows Brazil's flag and Arabic that of Saudi Arabia.
constexpr LanguageFlagRow kLanguageFlags[] = {
    {AppLanguagePreference::english, "GBR", "gb"},    {AppLanguagePreference::german, "DEU", "de"},
    {AppLanguagePreference::french, "FRA", "fr"},     {AppLanguagePreference::spanish, "ESP", "es"},
    {AppLanguagePreference::italian, "ITA", "it"},    {AppLanguagePreference::portuguese, "BRA", "br"},
    {AppLanguagePreference::japanese, "JPN", "jp"},   {AppLanguagePreference::dutch, "NLD", "nl"},
    {AppLanguagePreference::chinese, "CHN", "cn"},    {AppLanguagePreference::arabic, "SAU", "sa"},
    {AppLanguagePreference::indonesian, "IDN", "id"}, {AppLanguagePreference::thai, "THA", "th"},
    {AppLanguagePreference::polish, "POL", "pl"},     {AppLanguagePreference::hungarian, "HUN", "hu"},
};

// The "language" globe: a circle with its equator, two meridians and two parallels.
QIcon globeIcon(int height) {
  // The icon is a square as wide as a 3:2 flag, so globe and flags line up. For height 16 it is 24
  // wide, and the circle, 14 across, starts at 5, 5 and so is centred on 12, 12.
  const int width = height * 3 / 2;
  const QColor color = desktopTheme().colors().mutedText;
  return desktopPaintedIcon(width, [height, width, color](QPainter& p) {
    const double d = height - 2;
    const QRectF circle((width - d) / 2, (width - height) / 2.0 + 1, d, d);
    p.setPen(QPen(color, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    // Inset by 28 percent on either side, the ellipse reads as a pair of curved meridians; the two
    // straight lines cross at the centre.
    p.drawEllipse(circle.adjusted(d * 0.28, 0, -d * 0.28, 0));
    p.drawLine(QPointF(circle.left(), circle.center().y()), QPointF(circle.right(), circle.center().y()));
    p.drawLine(QPointF(circle.center().x(), circle.top()), QPointF(circle.center().x(), circle.bottom()));
  });
}

// A small ring that turns while the language is being saved.
class SavingSpinner final : public QWidget {
 public:
  explicit SavingSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("desktop-settings-language-saving"));
    setFixedSize(16, 16);
    // The spinner lies on top of the field, so mouse events must pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* timer = new QTimer(this);
    timer->setInterval(60);
    connect(timer, &QTimer::timeout, this, [this] {
      // Twelve steps of 30 degrees at 60 ms make one turn in about 720 ms. The remainder keeps the
      // angle below 360.
      angle_ = (angle_ + 30) % 360;
      update();
    });
    timer->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(desktopTheme().colors().primary, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree and runs counter-clockwise, so the minus sign
    // makes the ring turn clockwise. Its span of 270 degrees leaves a quarter open, without which
    // no motion would be seen.
    p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
  }

 private:
  int angle_ = 0;
};

}  // namespace

// The position of an entry must equal its enum value, because the control selects rows with
// static_cast<int>(value_). A new language therefore needs the same place here and in the enum,
// besides a flag row and a label.
const std::array<AppLanguagePreference, 15>& languagePreferenceOptions() {
  static const std::array<AppLanguagePreference, 15> options = {
      AppLanguagePreference::system,     AppLanguagePreference::english,    AppLanguagePreference::german,
      AppLanguagePreference::french,     AppLanguagePreference::spanish,    AppLanguagePreference::italian,
      AppLanguagePreference::portuguese, AppLanguagePreference::japanese,   AppLanguagePreference::dutch,
      AppLanguagePreference::chinese,    AppLanguagePreference::arabic,     AppLanguagePreference::indonesian,
      AppLanguagePreference::thai,       AppLanguagePreference::polish,     AppLanguagePreference::hungarian,
  };
  return options;
}

LanguagePreferenceVisual languagePreferenceVisual(AppLanguagePreference preference) {
  for (const auto& row : kLanguageFlags) {
    // The codes are views of string literals in a constant table, so they stay valid after the
    // return.
    if (row.preference == preference) return {false, row.alpha3, row.alpha2};
  }
  return {true, {}, {}};
}

std::string_view localizedLabel(AppLanguagePreference preference, const l10n::AppLocalizations& texts) {
  switch (preference) {
    case AppLanguagePreference::system: return texts.languageSystemDefault();
    case AppLanguagePreference::english: return texts.languageEnglish();
    case AppLanguagePreference::german: return texts.languageGerman();
    case AppLanguagePreference::french: return texts.languageFrench();
    case AppLanguagePreference::spanish: return texts.languageSpanish();
    case AppLanguagePreference::italian: return texts.languageItalian();
    case AppLanguagePreference::portuguese: return texts.languagePortuguese();
    case AppLanguagePreference::japanese: return texts.languageJapanese();
    case AppLanguagePreference::dutch: return texts.languageDutch();
    case AppLanguagePreference::chinese: return texts.languageChinese();
    case AppLanguagePreference::arabic: return texts.languageArabic();
    case AppLanguagePreference::indonesian: return texts.languageIndonesian();
    case AppLanguagePreference::thai: return texts.languageThai();
    case AppLanguagePreference::polish: return texts.languagePolish();
    case AppLanguagePreference::hungarian: return texts.languageHungarian();
  }
  // Reached just for a value outside the enumerators, which is then labelled as the system
  // default.
  return texts.languageSystemDefault();
}

// Names a language in that language, so that users find theirs whatever the app is set to: the
// German row takes its label from the German catalogue. The system default has no language code of
// its own and is named in the current catalogue.
std::string ownLanguageLabel(AppLanguagePreference preference, const l10n::AppLocalizations& texts) {
  const auto code = settings::languageCode(preference);
  if (!code) return std::string(localizedLabel(preference, texts));
  const auto own = l10n::lookupAppLocalizations(l10n::LocaleTag::language(std::string(*code)));
  // Copied into a string because the catalogue in own is released when the function returns.
  return std::string(localizedLabel(preference, *own));
}

QIcon countryFlagIcon(std::string_view alpha3, int height) {
  std::string_view alpha2;
  for (const auto& row : kLanguageFlags) {
    if (row.alpha3 == alpha3) alpha2 = row.alpha2;
  }
  // An unknown code gives an empty icon, not the globe; choosing the globe is up to the caller.
  if (alpha2.empty()) return {};
  const QString file = QString::fromLatin1(kFlagArtworkFolder) + settingsText(alpha2) + QStringLiteral(".svg");
  // Shared because the paint function below holds on to the renderer after this function returns,
  // and a QSvgRenderer can't be copied into it.
  auto renderer = std::make_shared<QSvgRenderer>(file);
  if (!renderer->isValid()) return {};
  const int width = height * 3 / 2;
  const QColor frame = desktopTheme().colors().outline;
  return desktopPaintedIcon(width, [renderer, width, height, frame](QPainter& p) {
    // The icon is square; the flag stands in a 3:2 box in its middle.
    const QRectF box(0, (width - height) / 2.0, width, height);
    renderer->render(&p, box);
    p.setPen(QPen(frame, 1));
    p.setBrush(Qt::NoBrush);
    // Moved in by half a pixel, so that the one-pixel frame falls within the box and isn't cut at
    // the icon's edge.
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  });
}

DesktopLanguagePreferenceControl::DesktopLanguagePreferenceControl(
    AppLanguagePreference value, bool saving, std::function<void(AppLanguagePreference)> onChanged,
    std::optional<QString> errorText, QWidget* parent)
    : QWidget(parent), value_(value), saving_(saving), onChanged_(std::move(onChanged)), errorText_(std::move(errorText)) {
  setObjectName(QStringLiteral("desktop-settings-language-selector"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // Holds the keyboard focus while the drop-down is disabled; never reached by Tab.
  holder_ = new QWidget(this);
  holder_->setObjectName(QStringLiteral("desktop-settings-language-saving-holder"));
  holder_->setFocusPolicy(Qt::ClickFocus);
  auto* holderLayout = new QVBoxLayout(holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  field_ = new QComboBox(holder_);
  field_->setObjectName(QStringLiteral("desktop-settings-language-field"));
  // A square of 24, the width of a 3:2 flag 16 high, to match the icons made in fill().
  field_->setIconSize(QSize(kVisualHeight * 3 / 2, kVisualHeight * 3 / 2));
  // The width follows the minimum length of 8 characters plus the icon, so the longest language
  // name doesn't stretch the field.
  field_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  field_->setMinimumContentsLength(8);
  holderLayout->addWidget(field_);
  column->addWidget(holder_);
  // Child of the field but in no layout, so placeSpinner() has to position it by hand.
  spinner_ = new SavingSpinner(field_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("desktop-settings-language-save-error"));
  error_->setWordWrap(true);
  error_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().error)));
  column->addWidget(error_);
  // Fills the rows before the signal is connected and before apply(), which selects one of them.
  fill();
  connect(field_, &QComboBox::activated, this, [this](int index) {
    if (filling_ || saving_) return;
    const QVariant data = field_->itemData(index, kRoleStorageValue);
    if (!data.isValid()) return;
    // Read from the row before the selection is put back below.
    const auto chosen = settings::appLanguagePreferenceFromStorageValue(data.toString().toStdString());
    // The field shows the page's value until the page says otherwise.
    filling_ = true;
    field_->setCurrentIndex(static_cast<int>(value_));
    filling_ = false;
    // The callback comes last, with the field and filling_ already restored, so it may call
    // setInputs() at once.
    if (onChanged_) onChanged_(chosen);
  });
  if (auto* scope = l10n::LocalizationScope::of(this)) {
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] { fill(); });
  }
  apply();
}

void DesktopLanguagePreferenceControl::fill() {
  const auto shared = l10n::appLocalizationsOrSystem(this);
  const auto& catalogue = *shared;
  // Clearing and adding rows moves the current index; the flag keeps the activated handler from
  // taking any of that as a choice.
  filling_ = true;
  field_->clear();
  for (const auto preference : languagePreferenceOptions()) {
    const auto visual = languagePreferenceVisual(preference);
    const QIcon icon = visual.globe ? globeIcon(kVisualHeight) : countryFlagIcon(visual.countryAlpha3, kVisualHeight);
    const QString storage = settingsText(settings::storageValue(preference));
    field_->addItem(icon, settingsText(ownLanguageLabel(preference, catalogue)));
    const int index = field_->count() - 1;
    field_->setItemData(index, QStringLiteral("desktop-language-option-") + storage, kRoleKey);
    field_->setItemData(index, storage, kRoleStorageValue);
  }
  // clear() lost the selection, so the row of the current value is picked again.
  field_->setCurrentIndex(static_cast<int>(value_));
  setAccessibleName(settingsText(catalogue.language()));
  filling_ = false;
}

// The page reports its state here. The focus has to be followed by hand because a disabled field
// can't keep it: it waits on the holder during the save and returns to the field afterwards, so a
// keyboard user doesn't lose the place.
void DesktopLanguagePreferenceControl::setInputs(AppLanguagePreference value, bool saving,
                                                 std::optional<QString> errorText) {
  const bool wasSaving = saving_;
  // Read before the field is disabled, which moves the focus away from it.
  const bool fieldHadFocus = field_->hasFocus();
  value_ = value;
  saving_ = saving;
  errorText_ = std::move(errorText);
  apply();
  QPointer<DesktopLanguagePreferenceControl> self(this);
  if (!wasSaving && saving_ && fieldHadFocus) {
    // The drop-down is about to lose the focus with its enabled state; the holder keeps it on the control.
    holder_->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [self] {
      // Runs after events already queued, which may have moved the focus once more. The saving
      // flag is tested again because the save can have ended by then.
      if (self && self->saving_ && !self->holder_->hasFocus()) self->holder_->setFocus(Qt::OtherFocusReason);
    });
  } else if (wasSaving && !saving_ && holder_->hasFocus()) {
    QTimer::singleShot(0, this, [self] {
      // Gives the focus back just if the holder still has it; a user who moved on to another
      // control meanwhile is left there.
      if (self && !self->saving_ && self->holder_->hasFocus()) self->field_->setFocus(Qt::OtherFocusReason);
    });
  }
}

void DesktopLanguagePreferenceControl::placeSpinner() {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Keeps 10 pixels from the trailing edge: in a field 200 wide the 16-pixel spinner stands at x
  // 174, or at 10 when the layout runs right to left. A field 32 high puts it at y 8.
  spinner_->move(rtl ? 10 : field_->width() - spinner_->width() - 10, (field_->height() - spinner_->height()) / 2);
}

void DesktopLanguagePreferenceControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The position is computed from the field's size, so it has to be renewed when the control is
  // resized.
  placeSpinner();
}

void DesktopLanguagePreferenceControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The labels follow the catalogue of the page the control was put on.
  if (event->type() == QEvent::ParentChange) fill();
}

// Brings the widgets in line with value_, saving_ and errorText_. The constructor and setInputs()
// call it after storing those fields, and it reports nothing back to the page.
void DesktopLanguagePreferenceControl::apply() {
  const auto fallback = l10n::appLocalizationsOrSystem(this);
  filling_ = true;
  field_->setCurrentIndex(static_cast<int>(value_));
  filling_ = false;
  field_->setEnabled(!saving_);
  // The spinner takes the arrow's place at the trailing end of the field.
  field_->setStyleSheet(saving_ ? QStringLiteral("QComboBox::down-arrow { image: none; width: 0px; }") : QString());
  spinner_->setVisible(saving_);
  placeSpinner();
  error_->setVisible(errorText_.has_value());
  // Without an error the label is hidden and its text and accessible name are emptied, so no old
  // message lingers.
  error_->setText(errorText_.value_or(QString()));
  error_->setAccessibleName(errorText_.value_or(QString()));
  // Assistive technology hears the saving state, else the error, as the control's hint.
  if (saving_) {
    setAccessibleDescription(settingsText(fallback->savingStatus()));
  } else {
    setAccessibleDescription(errorText_.value_or(QString()));
  }
}

}  // namespace quorvane::desktop
