/*
 * Instantiates the heart-rate table builder that its header declares extern.
 */
#include "core/features/samples/domain/heart_rate_sample_table_builder.h"

namespace quorvane::samples {

template class SampleTableBuilder<HeartRateSampleSchema>;

}  // namespace quorvane::samples
