/*
 * Instantiates the GPS table builder that its header declares extern.
 */
#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::samples {

template class SampleTableBuilder<GpsSampleSchema>;

}  // namespace quorvane::samples
