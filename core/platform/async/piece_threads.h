#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace quorvane {

// The cores this process may run on (its CPU affinity, which `taskset` and container limits narrow), at least 1.
int availableCores();

// `work(i)` for every i in [0, count): the first on the calling thread, each other on a thread of its own,
// the results in order. For plain work over shared read-only input (pieces of one mapped file): each call
// writes only its own result, handed over when its thread has ended. Every call finishes before a failure
// (the first piece's that failed) is thrown, so none is left running into a finished caller.
template <typename Result, typename Work>
std::vector<Result> runPiecesOnThreads(std::size_t count, const Work& work) {
  std::vector<std::optional<Result>> results(count);
  std::vector<std::exception_ptr> failures(count);
  const auto runPiece = [&results, &failures, &work](std::size_t index) {
    try {
      results[index].emplace(work(index));
    } catch (...) {
      failures[index] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count > 0 ? count - 1 : 0);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(runPiece, i);
    } catch (...) {
      // No thread to be had: this piece runs here after the first.
      runPiece(i);
    }
  }
  if (count > 0) runPiece(0);
  for (auto& thread : threads) thread.join();
  std::vector<Result> ordered;
  ordered.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    ordered.push_back(std::move(*results[i]));
  }
  return ordered;
}

}  // namespace quorvane
