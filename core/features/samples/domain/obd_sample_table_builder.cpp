/*
 * Instantiates the OBD table builder that its header declares extern.
 */
#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::samples {

template class SampleTableBuilder<ObdSampleSchema>;

}  // namespace quorvane::samples
