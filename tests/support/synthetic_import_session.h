/*
 * Hands import tests a finished parsed session without a file or a parser: parsedSessionOf labels
 * the drive with a source and takes its samples from parsedSamplesOf, which copies the drive's
 * rows in their order.
 */
#pragma once

// A generated drive (synthetic_track.h) as a logger import would give it: one parsed sample per GPS row.

#include "core/features/session_import/domain/parsed_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

inline std::vector<session_import::ParsedImportSample> parsedSamplesOf(const SyntheticSession& drive) {
  std::vector<session_import::ParsedImportSample> samples;
  const auto rows = drive.rows();
  samples.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto row = (*rows)[i];
    session_import::ParsedImportSample sample;
    // Optional readings pass through unchanged, so a row that kept its time but lost its position
    // in a dropout still gives a sample.
    sample.elapsedMs = row.elapsedMs();
    sample.latitude = row.latitude();
    sample.longitude = row.longitude();
    sample.speedKph = row.speedKph();
    sample.accuracy = row.horizontalAccuracyMetres();
    samples.push_back(sample);
  }
  return samples;
}

inline session_import::ParsedImportSession parsedSessionOf(const SyntheticSession& drive,
                                                           session_import::ImportSourceApp source =
                                                               session_import::ImportSourceApp::gpx) {
  // Fields other than the source and the samples keep their defaults.
  session_import::ParsedImportSession session;
  session.source = source;
  session.samples = parsedSamplesOf(drive);
  return session;
}

}  // namespace quorvane::testing
