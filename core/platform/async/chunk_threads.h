#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace quorvane {

// The cores this process may run on (its CPU affinity, which `taskset` and container limits narrow), at least 1.
int availableCores();

// `work(i)` for every i in [0, count) on up to `threads` threads (the calling thread one of them), the results
// in order. Each thread takes the next chunk not yet taken, so a thread on a slower or busier core takes fewer
// chunks. For plain work over shared read-only input (chunks of one mapped file): each call writes only its
// own result, handed over when every thread has ended. Every call finishes before a failure (the first
// chunk's that failed) is thrown, so none is left running into a finished caller.
template <typename Result, typename Work>
std::vector<Result> runChunksOnThreads(std::size_t count, std::size_t threads, const Work& work) {
  std::vector<std::optional<Result>> results(count);
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  const auto takePieces = [&results, &failures, &next, &work, count] {
    for (std::size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
      try {
        results[index].emplace(work(index));
      } catch (...) {
        failures[index] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t helperCount = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
  helpers.reserve(helperCount);
  for (std::size_t i = 0; i < helperCount; ++i) {
    try {
      helpers.emplace_back(takePieces);
    } catch (...) {
      break;  // no thread to be had: the calling thread takes what is left
    }
  }
  takePieces();
  for (auto& helper : helpers) helper.join();
  std::vector<Result> ordered;
  ordered.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    ordered.push_back(std::move(*results[i]));
  }
  return ordered;
}

}  // namespace quorvane
