#include "core/features/media_import/data/media_import_defaults_repository.h"
