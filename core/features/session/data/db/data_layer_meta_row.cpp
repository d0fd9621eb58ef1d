/*
 * Declares how DataLayerMetaRow maps to its table; the row's text, JSON and hash functions all go
 * through this one declaration.
 */
#include "core/features/session/data/db/data_layer_meta_row.h"

namespace quorvane::session {

const db::Table<DataLayerMetaRow>& DataLayerMetaRow::table() {
  // Built on the first call and once only, even when threads race for it.
  static const db::Table<DataLayerMetaRow> declaration("data_layer_meta", "DataLayerMetaRow",
                                                       {
                                                           db::column("key", "key", &DataLayerMetaRow::key),
                                                           db::column("value", "value", &DataLayerMetaRow::value),
                                                       },
                                                       {"key"});
  return declaration;
}

}  // namespace quorvane::session
