/*
 * Swaps the one installed Qt catalogue when the language changes, keeping it and its language in
 * function-local statics. The old catalogue is taken out first, so a failed load leaves Qt's
 * built-in English, not the former language.
 */
#include "desktop/platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <string>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

bool applyQtOwnTranslations(std::string_view language) {
  static std::unique_ptr<QTranslator> installed;
  static std::string installedLanguage;
  // Asking for "de" twice loads it once; the second call still answers true.
  if (installed && installedLanguage == language) return true;
  if (installed) {
    // Removed from the application before it is destroyed, while the pointer is still valid.
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
    installedLanguage.clear();
  }
  if (language.empty() || language == "en") return false;
  // QLocale gives the region Qt's catalogues are named after where the bare code has none of its own
  // ("pt" finds qtbase_pt_BR, "zh" qtbase_zh_CN).
  const QLocale locale(QString::fromLatin1(language.data(), static_cast<qsizetype>(language.size())));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    AppLog::of("desktop.locale")
        .info("Qt has no translation of its own texts for this language.", {{"language", std::string(language)}});
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  // The application does not take ownership of a translator, so the static keeps it alive while
  // installed.
  installed = std::move(translator);
  installedLanguage = std::string(language);
  return true;
}

}  // namespace quorvane::desktop
