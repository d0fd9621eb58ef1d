/*
 * Forward-declares the table templates and the per-stream schemas, then names each pairing with an
 * alias. Naming a specialisation does not instantiate it, so incomplete schemas are enough here;
 * code that calls members or needs a size must include the defining header.
 */
#pragma once

// Names of the sample tables, for headers that only pass them around.

namespace quorvane::samples {

template <typename Schema>
class SampleTable;
template <typename Schema>
class SampleTableRows;
template <typename Schema>
class SampleTableBuilder;

struct GpsSampleSchema;
struct ObdSampleSchema;
struct HeartRateSampleSchema;

using GpsSampleTable = SampleTable<GpsSampleSchema>;
using ObdSampleTable = SampleTable<ObdSampleSchema>;
using HeartRateSampleTable = SampleTable<HeartRateSampleSchema>;

using GpsTableRows = SampleTableRows<GpsSampleSchema>;
using ObdTableRows = SampleTableRows<ObdSampleSchema>;
using HeartRateTableRows = SampleTableRows<HeartRateSampleSchema>;

using GpsSampleTableBuilder = SampleTableBuilder<GpsSampleSchema>;
using ObdSampleTableBuilder = SampleTableBuilder<ObdSampleSchema>;
using HeartRateSampleTableBuilder = SampleTableBuilder<HeartRateSampleSchema>;

}  // namespace quorvane::samples
