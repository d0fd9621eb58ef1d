#pragma once

#include <cstddef>

#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/obd_raw_record_table.h"

namespace quorvane::session {

struct ObdRawRebuildResult {
  std::size_t rawRecordCount = 0;
  samples::TelemetrySampleListPtr samples;
  std::size_t tickRowCount = 0;
};

// Rebuilds a session's OBD rows from its raw vehicle records. Wherever the tick rows run continuously
// (next tick within 1 s) rows are laid on a 50 ms grid anchored at the first tick; each channel the raw file
// carries is read there from its readings (interpolated, gear stepped, held up to 1 s after a last reading),
// and everything else comes from the tick row in force. Across longer pauses grid rows are made only where a
// raw record lies within the second before. With no tick rows or no raw record the tick rows come back
// unchanged (the same list).
samples::TelemetrySampleListPtr resampleObdSamplesFromRaw(const ObdRawRecordRows& rawRows,
                                                          const samples::TelemetrySampleListPtr& tickRows);

ObdRawRebuildResult rebuildObdSamplesFromRaw(const ObdRawRecordTable& raw,
                                             const samples::TelemetrySampleListPtr& tickRows);

}  // namespace quorvane::session
