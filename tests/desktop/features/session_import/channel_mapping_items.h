#pragma once
// Review items built by hand for the channel mapping dialog: a few samples with or without an rpm channel, and
// extra channels whose readings suit some targets and not others.

#include <memory>
#include <string>
#include <vector>

#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/presentation/session_import_controller.h"

namespace quorvane::testing {

inline session_import::SessionImportItemPtr mappingItemOf(session_import::ParsedImportSession parsed) {
  auto item = std::make_shared<session_import::SessionImportItem>();
  item->parsed = std::move(parsed);
  item->channels = session_import::describeImportChannels(item->parsed);
  return item;
}

// Five samples, 1 s apart; with `rpm` each carries engine speed from the file's "Engine Speed" column.
inline session_import::ParsedImportSession mappingDrive(bool rpm) {
  session_import::ParsedImportSession parsed;
  parsed.source = session_import::ImportSourceApp::raceChrono;
  for (int i = 0; i < 5; ++i) {
    session_import::ParsedImportSample sample;
    sample.elapsedMs = i * 1000;
    if (rpm) sample.rpm = 1000 + 1000 * i;
    parsed.samples.push_back(sample);
  }
  if (rpm) parsed.canonicalSourceNames["rpm"] = "Engine Speed";
  return parsed;
}

// "oil_p" reads 150 … 300: three readings lie above the oil temperature range (215 °C), one above the heart
// rate range (250 bpm), none outside the fuel rate range.
inline session_import::ParsedImportExtraChannel oilPressureChannel() {
  return session_import::ParsedImportExtraChannel::timeOrdered("oil_p", {0, 1000, 2000, 3000, 4000}, "kPa",
                                                              {150, 200, 230, 250, 300});
}

inline session_import::SessionImportItemPtr rpmAndOilPressureItem() {
  auto parsed = mappingDrive(true);
  parsed.extraChannels.push_back(oilPressureChannel());
  return mappingItemOf(std::move(parsed));
}
inline session_import::SessionImportItemPtr rpmOnlyItem() { return mappingItemOf(mappingDrive(true)); }
inline session_import::SessionImportItemPtr noChannelItem() { return mappingItemOf(mappingDrive(false)); }

// The rpm channel and as many extra channels as an import keeps: any own channel pushed off its target has to
// be kept as one more extra channel, and that one is dropped.
inline session_import::SessionImportItemPtr fullOfExtraChannelsItem() {
  auto parsed = mappingDrive(true);
  for (size_t i = 0; i < session_import::kMaxImportExtraChannels; ++i) {
    parsed.extraChannels.push_back(session_import::ParsedImportExtraChannel::timeOrdered(
        "aux_" + std::to_string(i), {0, 1000}, "", {1.0, 2.0}));
  }
  return mappingItemOf(std::move(parsed));
}

}  // namespace quorvane::testing
