// Documents of many fields through every step that builds or looks up their keys: read from the wire (a body, a
// stored row of the server, a watch frame), from the embedded store's bytes and from JSON, and a merge and an
// update of as many fields into a stored document. Each once cost the square of its fields; now each is linear.
#include <benchmark/benchmark.h>

#include <string>

#include "core/features/cloud/data/cloud_value_codec.h"
#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/cloud_write_application.h"

namespace {

using namespace quorvane::cloud;

CloudMap mapOfKeys(std::int64_t count) {
  CloudMap map;
  for (std::int64_t i = 0; i < count; ++i) map.set("field" + std::to_string(i), i);
  return map;
}

void countFields(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WireMapDecode(benchmark::State& state) {
  const auto wire = cloudMapToWire(mapOfKeys(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cloudMapFromWire(wire, kDocumentStoreClient));
  countFields(state);
}
BENCHMARK(BM_WireMapDecode)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StoredMapDecode(benchmark::State& state) {
  const auto bytes = encodeCloudMap(mapOfKeys(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(decodeCloudMap(bytes));
  countFields(state);
}
BENCHMARK(BM_StoredMapDecode)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_JsonMapRoundTrip(benchmark::State& state) {
  const CloudValue value(mapOfKeys(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cloudValueFromJson(cloudValueToJson(value)));
  countFields(state);
}
BENCHMARK(BM_JsonMapRoundTrip)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Half the written fields are new to the stored document, half replace its own.
void BM_MergeWrite(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  CloudDocumentState stored{true, mapOfKeys(count)};
  CloudMap written;
  for (std::int64_t i = count / 2; i < count + count / 2; ++i) written.set("field" + std::to_string(i), -i);
  const CloudWrite write{CloudWrite::Kind::merge, "c/d", std::move(written)};
  for (auto _ : state) {
    auto merged = stored;
    applyCloudWrite(merged, write, CloudTimestamp{1}, kDocumentStoreClient);
    benchmark::DoNotOptimize(merged);
  }
  countFields(state);
}
BENCHMARK(BM_MergeWrite)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same as dotted fields into one map field of the document.
void BM_UpdateDottedFields(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  CloudDocumentState stored{true, CloudMap{{"map", mapOfKeys(count)}}};
  CloudMap written;
  for (std::int64_t i = count / 2; i < count + count / 2; ++i) written.set("map.field" + std::to_string(i), -i);
  const CloudWrite write{CloudWrite::Kind::update, "c/d", std::move(written)};
  for (auto _ : state) {
    auto updated = stored;
    applyCloudWrite(updated, write, CloudTimestamp{1}, kDocumentStoreClient);
    benchmark::DoNotOptimize(updated);
  }
  countFields(state);
}
BENCHMARK(BM_UpdateDottedFields)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
