/*
 * Registers the overlay's font files with Qt and remembers the family name each role received. A
 * request takes the font lock, returns the stored name when there is one, and otherwise resolves,
 * reads and registers the asset. A failure is logged through a second lock and leaves the role
 * empty. Where both locks are held, the font lock is taken first.
 */
#include "exportkit/painter/track_video_overlay_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <mutex>
#include <set>
#include <string>

#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/render/track_video_export_renderer.h"

namespace quorvane::exportkit {
namespace {

struct CachedFontNames {
  std::optional<QString> value;
  std::optional<QString> label;
  std::optional<QString> wordmark;
};

// fontLock: guards the three names; a load runs while it is held, so one asset never loads twice at once.
std::mutex& fontLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a reference to shared state, so callers hold fontLock for as long as they use it.
CachedFontNames& cachedNames() {
  static CachedFontNames names;
  return names;
}

// The asset keys whose failure was already written, under their own lock (registerBundledFont may run
// without fontLock).
std::mutex& reportedFailuresLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& reportedFailures() {
  static std::set<std::string> keys;
  return keys;
}

void reportLoadFailure(std::string_view asset) {
  {
    std::lock_guard lock(reportedFailuresLock());
    // The insert fails when the asset was reported before. The lock covers just this check and is
    // released before the line is written.
    if (!reportedFailures().insert(std::string(asset)).second) return;
  }
  qCInfo(exportKitLog).noquote() << QStringLiteral("[Quorvane VideoExport] overlay font load failed: %1 (using system fallback)")
                                        .arg(QString::fromUtf8(asset.data(), static_cast<qsizetype>(asset.size())));
}

std::string_view assetOf(TrackVideoOverlayFontRole role) {
  switch (role) {
    case TrackVideoOverlayFontRole::value: return kOverlayValueFontAsset;
    case TrackVideoOverlayFontRole::label: return kOverlayLabelFontAsset;
    case TrackVideoOverlayFontRole::wordmark: return kOverlayWordmarkFontAsset;
  }
  return kOverlayValueFontAsset;
}

// Returns the stored slot itself, so fontName can fill it in place. Its cases must pair up with
// those of assetOf, or one role would keep another's family.
std::optional<QString>& cachedNameOf(TrackVideoOverlayFontRole role) {
  switch (role) {
    case TrackVideoOverlayFontRole::value: return cachedNames().value;
    case TrackVideoOverlayFontRole::label: return cachedNames().label;
    case TrackVideoOverlayFontRole::wordmark: return cachedNames().wordmark;
  }
  return cachedNames().value;
}

}  // namespace

std::optional<QString> TrackVideoOverlayFonts::registerBundledFont(std::string_view asset) {
  const auto path = QuorvaneExportKit::resolveAssetPath(asset);
  if (!path) {
    reportLoadFailure(asset);
    return std::nullopt;
  }
  QFile file(QString::fromStdString(path->string()));
  if (!file.open(QIODevice::ReadOnly)) {
    reportLoadFailure(asset);
    return std::nullopt;
  }
  // Qt returns -1 for data it cannot use as a font. Nothing here looks for an earlier
  // registration: it is the cache in fontName that keeps a loaded role from being added again.
  const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
  const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    reportLoadFailure(asset);
    return std::nullopt;
  }
  return families.front();
}

std::optional<QString> TrackVideoOverlayFonts::fontName(TrackVideoOverlayFontRole role) {
  std::lock_guard lock(fontLock());
  auto& cached = cachedNameOf(role);
  if (!cached) cached = registerBundledFont(assetOf(role));
  return cached;
}

std::optional<QString> TrackVideoOverlayFonts::valueFontName() { return fontName(TrackVideoOverlayFontRole::value); }
std::optional<QString> TrackVideoOverlayFonts::labelFontName() { return fontName(TrackVideoOverlayFontRole::label); }
std::optional<QString> TrackVideoOverlayFonts::wordmarkFontName() {
  return fontName(TrackVideoOverlayFontRole::wordmark);
}

// Once the three names are known this costs three short locks and no file access; a role that
// failed before is tried again here.
void TrackVideoOverlayFonts::loadAll() {
  for (auto role : {TrackVideoOverlayFontRole::value, TrackVideoOverlayFontRole::label,
                    TrackVideoOverlayFontRole::wordmark}) {
    fontName(role);
  }
}

void TrackVideoOverlayFonts::resetForTesting() {
  {
    std::lock_guard lock(fontLock());
    // Forgets just the names. The fonts stay registered with Qt, and the next request registers
    // them once more.
    cachedNames() = {};
  }
  std::lock_guard lock(reportedFailuresLock());
  reportedFailures().clear();
}

}  // namespace quorvane::exportkit
