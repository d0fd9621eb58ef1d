// Destroying a Json value, counted and refused by this program's own operator new (replaced_allocator.h). The JSON
// library's destruction of an array or an object first moves its items into a vector of their count: in a server
// piece of work out of memory that allocation failed inside a destructor, which ended the process.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/platform/json/json_value.h"
#include "core/platform/memory/memory_reserve.h"
#include "tests/allocation/replaced_allocator.h"

namespace quorvane {
namespace {

using memory::MemoryReserve;
using quorvane::testing::capHeapLiveBytes;
using quorvane::testing::heapAllocations;
using quorvane::testing::heapCounting;
using quorvane::testing::heapLiveBytes;

// A document as the cloud routes hold one: `fields` members, texts past the small-string buffer, with a nested list
// of objects and an array of numbers.
Json document(int fields) {
  Json data = Json::object();
  for (int i = 0; i < fields; ++i) data["f" + std::to_string(i)] = std::string(40, 'x') + std::to_string(i);
  Json laps = Json::array();
  for (int i = 0; i < 200; ++i) laps.push_back({{"lap", i}, {"sectors", Json::array({31.2, 40.8, 29.9})}});
  data["laps"] = std::move(laps);
  return {{"path", "users/u/sessions/s"}, {"data", std::move(data)}};
}

// Arrays in objects in arrays, `levels` containers deep, each with a leaf beside the next level.
Json nested(int levels) {
  Json value = Json::array({1});
  for (int level = 1; level < levels; ++level) {
    value = level % 2 == 0 ? Json::array({std::move(value), "leaf"}) : Json({{"next", std::move(value)}, {"n", level}});
  }
  return value;
}

struct Shape {
  const char* label;
  std::function<Json()> made;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all{
      {"an array of 50,000 numbers", [] { return Json(std::vector<int>(50'000, 7)); }},
      {"an object of 5,000 texts", [] { return document(5'000)["data"]; }},
      {"a wide document with nested lists", [] { return document(2'000); }},
      {"containers 1,024 levels deep", [] { return nested(1024); }},
      {"an empty object", [] { return Json::object(); }},
  };
  return all;
}

// Every Json value, whatever its shape, is destroyed without taking any memory (to 1,024 levels of nesting, past
// any reader's), so no destructor of one can fail for want of it.
TEST(JsonDestructionAllocationTest, DestroyingAJsonValueOfAnyShapeTakesNoMemory) {
  for (const auto& shape : shapes()) {
    SCOPED_TRACE(shape.label);
    auto value = std::make_unique<Json>(shape.made());
    heapAllocations = 0;
    heapCounting = true;
    value.reset();
    heapCounting = false;
    EXPECT_EQ(heapAllocations.load(), 0);
  }
}

// A piece of work under the server's memory reserve whose every allocation now finds no memory (the live heap capped
// where it stands) destroys the wide values it holds on its normal path, and the process lives: each allocation of
// the work fails with std::bad_alloc, which a destructor cannot let out.
TEST(JsonDestructionAllocationTest, APieceOfWorkOutOfMemoryDestroysItsValuesAndTheProcessLives) {
  ASSERT_TRUE(MemoryReserve::install(1024 * 1024));
  {
    std::vector<Json> held;
    for (const auto& shape : shapes()) held.push_back(shape.made());
    const MemoryReserve::Work working;
    capHeapLiveBytes(heapLiveBytes.load());
    // The work's allocations fail now, as the reserve's rule says (kept, or the compiler drops the allocation).
    void* volatile taken = nullptr;
    EXPECT_THROW(taken = ::operator new(100), std::bad_alloc);
    for (auto& value : held) Json().swap(value);
    capHeapLiveBytes(0);
  }
  // The handler goes with the test; the reserve stays for the next.
  std::set_new_handler(nullptr);
}

}  // namespace
}  // namespace quorvane
