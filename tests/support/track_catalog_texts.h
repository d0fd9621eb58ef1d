#pragma once

#include <cstdint>
#include <string>

namespace quorvane::testing {

// A downloadable catalogue of one venue with one layout, at the given catalogue and schema versions.
inline std::string downloadedCatalogText(std::int64_t catalogVersion, std::int64_t schemaVersion = 1) {
  return R"({"catalogVersion":)" + std::to_string(catalogVersion) + R"(,"schemaVersion":)" +
         std::to_string(schemaVersion) +
         R"(,"tracks":[{"id":"downloaded-venue","name":"Downloaded","layouts":[)"
         R"({"id":"gp","isDefault":true,"startFinishLine":{"latitude":47.2,"longitude":8.6,"bearingDegrees":0,"widthMetres":20}}]}]})";
}

}  // namespace quorvane::testing
