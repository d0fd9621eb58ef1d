/*
 * Provides the two steps that the refusal windows share. The first picks the catalogue for the
 * stored language and installs it with its writing direction on the window; the second themes the
 * application and lays out the page with texts the caller has already translated. The window owns
 * everything created here through Qt parenting.
 */
#include "desktop/features/startup/startup_refusal_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {
constexpr int kMaxColumnWidth = 420;
}  // namespace

std::shared_ptr<const l10n::AppLocalizations> installStartupRefusalLanguage(QWidget& app,
                                                                            settings::AppLanguagePreference preference) {
  std::shared_ptr<const l10n::AppLocalizations> catalogue =
      l10n::lookupAppLocalizations(l10n::resolveAppLocale(preference, l10n::systemPreferredLocales()));
  app.setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  // The window and the caller share the catalogue, so the caller can go on reading texts from the
  // returned pointer.
  l10n::LocalizationScope::install(&app, catalogue);
  return catalogue;
}

QPushButton* buildStartupRefusalPage(QWidget& app, const StartupRefusalPage& page, std::function<void()> quit) {
  const auto& theme = desktopTheme();
  if (qApp != nullptr) theme.applyTo(*qApp);
  // Builds the object names: "desktop-already-running" with "title" gives
  // "desktop-already-running-title".
  const auto named = [&](const char* part) { return page.name + QLatin1Char('-') + QLatin1String(part); };

  auto* column = new QWidget(&app);
  column->setObjectName(named("page"));
  column->setMaximumWidth(kMaxColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(16);

  auto* icon = new QLabel(column);
  icon->setObjectName(named("icon"));
  icon->setPixmap(page.icon);
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  auto* title = new QLabel(page.title, column);
  title->setObjectName(named("title"));
  title->setFont(theme.font(DesktopTextRole::headlineSmall));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  layout->addWidget(title);

  auto* body = new QLabel(page.body, column);
  body->setObjectName(named("body"));
  body->setFont(theme.font(DesktopTextRole::bodyMedium));
  body->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  body->setAlignment(Qt::AlignCenter);
  body->setWordWrap(true);
  // Plain text keeps Qt from reading markup into the body, so a folder name with "<" or "&" in it
  // appears as written.
  body->setTextFormat(Qt::PlainText);
  if (page.selectableBody) body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(body);

  auto* close = new QPushButton(page.close, column);
  close->setObjectName(named("close"));
  close->setDefault(true);
  close->setAutoDefault(true);
  close->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                     " padding: 8px 24px; }")
          .arg(cssColor(theme.colors().primary), cssColor(theme.colors().onPrimary)));
  layout->addWidget(close, 0, Qt::AlignCenter);
  // The callback moves into the connection and lives as long as it does. With the window as
  // context, the connection ends when the window is destroyed; an empty callback makes the click
  // do nothing.
  QObject::connect(close, &QPushButton::clicked, &app, [quit = std::move(quit)] {
    if (quit) quit();
  });

  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The column's stretch of 100 against 1 on either side gives it nearly all the width until it
  // reaches its maximum; the side stretches then share the rest. In a window 1000 wide, about 290
  // is left on each side.
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(column, 100);
  row->addStretch(1);
  // This becomes the window's own layout, and a widget holds just one, so build the page once per
  // window.
  auto* outer = new QVBoxLayout(&app);
  outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  return close;
}

}  // namespace quorvane::desktop
