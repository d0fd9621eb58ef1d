// The depth-bounded JSON parse that every body, frame and file from outside goes through, on the shapes that
// once cost the square of their size: an array of empty objects and an object of many keys, 1 MiB and 8 MiB.
#include <benchmark/benchmark.h>

#include <string>

#include "core/platform/json/json_text.h"

namespace {

std::string arrayOfObjects(std::size_t bytes) {
  std::string text = "[{}";
  while (text.size() + 4 <= bytes) text += ",{}";
  return text + "]";
}

std::string objectOfKeys(std::size_t bytes) {
  std::string text = "{";
  for (int i = 0; text.size() + 16 <= bytes; ++i) text += "\"" + std::to_string(i) + "\":0,";
  return text + "\"end\":1}";
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = quorvane::parseJsonText(text, 64);
    if (!parsed) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_BoundedParseArrayOfObjects(benchmark::State& state) {
  parse(state, arrayOfObjects(static_cast<std::size_t>(state.range(0)) << 20));
}
BENCHMARK(BM_BoundedParseArrayOfObjects)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_BoundedParseObjectOfKeys(benchmark::State& state) {
  parse(state, objectOfKeys(static_cast<std::size_t>(state.range(0)) << 20));
}
BENCHMARK(BM_BoundedParseObjectOfKeys)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
