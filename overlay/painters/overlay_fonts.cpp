/*
 * Registers the bundled font files once per process and turns a face name into the list of
 * families to ask Qt for. overlayFontFamilies triggers the registration itself, but the first call
 * of either public function has to come after the QGuiApplication exists: loadFaces otherwise
 * returns early, and the once-flag keeps it from running again.
 */
#include "overlay/painters/overlay_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <mutex>

#include "core/platform/logging/app_log.h"

namespace quorvane::video_overlay {
namespace {

// Families other scripts fall back to, in order.
const QStringList& overlayFallbackFamilies() {
  static const QStringList families{
      QStringLiteral("ScreenshotArabic"), QStringLiteral("ScreenshotCjk"),   QStringLiteral("ScreenshotThai"),
      QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans CJK"),   QStringLiteral("Noto Sans CJK JP"),
      QStringLiteral("Noto Sans Thai"),   QStringLiteral(".SF Pro Text"),    QStringLiteral("Roboto")};
  return families;
}

// The preset names remain when a file fails to load, so Qt can still pick an installed font of
// that name.
struct RegisteredFaces {
  QString valueFamily = QStringLiteral("JetBrains Mono");
  QString labelFamily = QStringLiteral("Chakra Petch");
  bool complete = false;
};

// Written once under the once-flag, read-only afterwards.
RegisteredFaces gFaces;
std::once_flag gFacesOnce;

QString addFont(const QString& resource) {
  const int id = QFontDatabase::addApplicationFont(resource);
  const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    AppLog::of("video_overlay").warning("Overlay font could not be loaded", {{"font", resource.toStdString()}});
    return {};
  }
  return families.front();
}

void loadFaces() {
  if (!QGuiApplication::instance()) return;
  const QString value = addFont(QStringLiteral(":/overlay/fonts/JetBrainsMono-Bold.ttf"));
  const QString label = addFont(QStringLiteral(":/overlay/fonts/ChakraPetch-SemiBold.ttf"));
  // This family name isn't kept; the file's loading only counts towards complete.
  const QString labelBold = addFont(QStringLiteral(":/overlay/fonts/ChakraPetch-Bold.ttf"));
  if (!value.isEmpty()) gFaces.valueFamily = value;
  if (!label.isEmpty()) gFaces.labelFamily = label;
  gFaces.complete = !value.isEmpty() && !label.isEmpty() && !labelBold.isEmpty();
}

}  // namespace

bool registerOverlayFonts() {
  // Later callers wait for the first to finish and see its writes, so gFaces can be read without a
  // lock.
  std::call_once(gFacesOnce, loadFaces);
  return gFaces.complete;
}

QStringList overlayFontFamilies(const QString& family) {
  registerOverlayFonts();
  QStringList families;
  if (family == kOverlayValueFamily) {
    families << gFaces.valueFamily;
  } else if (family == kOverlayLabelFamily) {
    families << gFaces.labelFamily;
  } else {
    // Any other name is passed on as it is, ahead of the same fallbacks.
    families << family;
  }
  families << overlayFallbackFamilies();
  return families;
}

}  // namespace quorvane::video_overlay
