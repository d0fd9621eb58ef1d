#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the data_layer_meta table: one marker of the data layer.
struct DataLayerMetaRow {
  std::string key{};
  std::optional<std::string> value;

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<DataLayerMetaRow>& table();

  bool operator==(const DataLayerMetaRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

using DataLayerMetaCompanion = db::Companion<DataLayerMetaRow>;

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::DataLayerMetaRow> {
  std::size_t operator()(const quorvane::session::DataLayerMetaRow& row) const { return row.table().hash(row); }
};
