/*
 * Collects the GPS-only columns, row by row or from a whole built table, and hands them over as
 * one set of extras. The delivery lag is held as a single number until a different one arrives;
 * then a per-row column starts and the earlier rows are filled in. This needs rows in order, each
 * row index being the number of rows added before it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/sample_table_builder.h"

namespace quorvane::samples {

// Fills the columns only a GPS table has. A stream whose rows all carry one
// delivery lag keeps no per-row lag column.
class GpsExtraColumnsBuilder {
 public:
  explicit GpsExtraColumnsBuilder(std::size_t capacityHint)
      : freshPositionFix_(capacityHint), deliveryLags_(capacityHint) {}

  void add(const GpsSampleFields& row, std::int64_t, std::size_t rowIndex) {
    addShared(row, rowIndex);
    if (!row.customFields.empty()) customFieldsForAdding().emplace(rowIndex, row.customFields);
  }
  void add(GpsSampleFields&& row, std::int64_t, std::size_t rowIndex) {
    addShared(row, rowIndex);
    if (!row.customFields.empty()) customFieldsForAdding().emplace(rowIndex, std::move(row.customFields));
  }

  // One row's values of these columns, for column-direct filling.
  void addColumns(std::optional<bool> isFreshPositionFix, std::int64_t deliveryLagMs,
                  SampleCustomFields&& customFields, std::int64_t timestampMicros, std::size_t rowIndex) {
    addColumns(isFreshPositionFix, deliveryLagMs, timestampMicros, rowIndex);
    if (!customFields.empty()) customFieldsForAdding().emplace(rowIndex, std::move(customFields));
  }
  void addColumns(std::optional<bool> isFreshPositionFix, std::int64_t deliveryLagMs, std::int64_t,
                  std::size_t rowIndex) {
    freshPositionFix_.add(isFreshPositionFix);
    addDeliveryLag(deliveryLagMs, rowIndex);
  }

  // The extra columns of `rows` rows of a built table, placed from row `firstRow` on.
  void append(const GpsExtraColumns& extras, std::size_t firstRow, std::size_t rows) {
    freshPositionFix_.append(extras.freshPositionFix.get(), rows);
    if (extras.customFields) {
      for (const auto& [row, fields] : *extras.customFields) customFieldsForAdding().emplace(firstRow + row, fields);
    }
    // A table without rows must not set the first lag, or a later, different lag would start a
    // per-row column needlessly.
    if (rows == 0) return;
    // Rows that share the lag seen so far need no loop; a builder with no lag yet accepts the
    // table's lag as its first.
    if (!extras.deliveryLagColumn && !perRowLagStarted_ &&
        firstDeliveryLagMs_.value_or(extras.deliveryLagMs) == extras.deliveryLagMs) {
      firstDeliveryLagMs_ = extras.deliveryLagMs;
      return;
    }
    for (std::size_t i = 0; i < rows; ++i) {
      std::int64_t lag = extras.deliveryLagMs;
      // An empty cell takes the table's lag, just as deliveryLagMsAt reads it.
      if (extras.deliveryLagColumn) lag = (*extras.deliveryLagColumn)[i].value_or(lag);
      addDeliveryLag(lag, firstRow + i);
    }
  }

  GpsExtraColumns build() {
    GpsExtraColumns extras;
    extras.freshPositionFix = freshPositionFix_.build();
    // The map moves out, so the builder no longer holds the custom fields after this call.
    extras.customFields = std::move(customFields_);
    extras.deliveryLagMs = firstDeliveryLagMs_.value_or(0);
    extras.deliveryLagColumn = perRowLagStarted_ ? deliveryLags_.build() : nullptr;
    return extras;
  }

 private:
  void addShared(const GpsSampleFields& row, std::size_t rowIndex) {
    addColumns(row.isFreshPositionFix, row.deliveryLagMs, 0, rowIndex);
  }

  // For lags 20, 20 and 35, the third call has row index 2, so it first adds two cells of 20 and
  // then the 35. From there on each row adds its own cell, even when the lag returns to 20.
  void addDeliveryLag(std::int64_t deliveryLagMs, std::size_t rowIndex) {
    if (!firstDeliveryLagMs_) firstDeliveryLagMs_ = deliveryLagMs;
    if (!perRowLagStarted_ && deliveryLagMs != *firstDeliveryLagMs_) {
      perRowLagStarted_ = true;
      for (std::size_t i = 0; i < rowIndex; ++i) deliveryLags_.add(*firstDeliveryLagMs_);
    }
    if (perRowLagStarted_) deliveryLags_.add(deliveryLagMs);
  }

  // Creating the map on first use leaves it null for a table without custom fields.
  GpsCustomFieldsByRow& customFieldsForAdding() {
    if (!customFields_) customFields_ = std::make_shared<GpsCustomFieldsByRow>();
    return *customFields_;
  }

  SampleBoolColumnBuilder freshPositionFix_;
  SampleIntColumnBuilder deliveryLags_;
  std::shared_ptr<GpsCustomFieldsByRow> customFields_;
  std::optional<std::int64_t> firstDeliveryLagMs_;
  bool perRowLagStarted_ = false;
};

extern template class SampleTableBuilder<GpsSampleSchema>;

}  // namespace quorvane::samples
