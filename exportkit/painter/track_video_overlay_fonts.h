#pragma once

// The export overlay's three faces, loaded from the application's font assets through the resolver the host
// installs (QuorvaneExportKit::setAssetPathResolver). Each role keeps one process-wide family name, filled the
// first time its asset loads; all three are read and filled under one lock. A role whose asset does not load
// stays empty and is tried again on the next request; meanwhile the drawing core sets its texts in the
// fallback faces it names and then the system's font.

#include <QString>

#include <optional>
#include <string_view>

namespace quorvane::exportkit {

inline constexpr std::string_view kOverlayValueFontAsset = "fonts/JetBrainsMono-Bold.ttf";
inline constexpr std::string_view kOverlayLabelFontAsset = "fonts/ChakraPetch-SemiBold.ttf";
inline constexpr std::string_view kOverlayWordmarkFontAsset = "fonts/ChakraPetch-Bold.ttf";

enum class TrackVideoOverlayFontRole { value, label, wordmark };

class TrackVideoOverlayFonts {
 public:
  // The family of the role's face, or none while its asset cannot be loaded.
  static std::optional<QString> valueFontName();
  static std::optional<QString> labelFontName();
  static std::optional<QString> wordmarkFontName();
  static std::optional<QString> fontName(TrackVideoOverlayFontRole role);

  // Reads the asset the resolver names and adds it to the application's fonts; the family Qt gives it.
  // A failed load writes "overlay font load failed: …" once per asset key for the life of the process.
  static std::optional<QString> registerBundledFont(std::string_view asset);

  // Asks for every role's name once; the painter calls it at the start of each pass.
  static void loadAll();

  // Forgets the names and the failures already reported (tests only).
  static void resetForTesting();
};

}  // namespace quorvane::exportkit
