#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/async/async_context.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/log_level.h"

namespace quorvane::video_sync {

// The clip's name in sync logs: the text after the last "/" of its path.
std::string clipNameOf(std::string_view path);

// What a clip audio store counted while one reuse scope was open. Sample counts are at 16,000 Hz.
struct ClipAudioStoreCounters {
  std::int64_t requests = 0;
  std::int64_t decodes = 0;
  std::int64_t passThroughs = 0;
  std::int64_t servedSamples = 0;
  std::int64_t decodedSamples = 0;
  std::int64_t heldSamples = 0;
  std::int64_t decodeMs = 0;
  std::optional<std::int64_t> audioEndSamples{};  // known once a decode came back short
};

// The decoded audio of one clip for one reuse scope. The reusing clip audio extractor creates it on the first
// request inside the scope and serves the scope's requests from it; the scope reports and releases it on closing.
class ClipAudioStore {
 public:
  virtual ~ClipAudioStore() = default;
  virtual ClipAudioStoreCounters counters() const = 0;
  // Drops every held span of audio and sets the held-sample count to 0; the other counters keep their values.
  virtual void release() = 0;
};

// One open or closed reuse scope of one clip. Lives on the main loop; shared by the contexts that see it.
class ClipAudioScope {
 public:
  ClipAudioScope(std::string clipPath, LogLevel logLevel) : clipPath_(std::move(clipPath)), logLevel_(logLevel) {}

  const std::string& clipPath() const { return clipPath_; }
  // Debug for the outermost scope of a run, trace for a scope opened inside another.
  LogLevel logLevel() const { return logLevel_; }
  bool closed() const { return closed_; }
  const std::shared_ptr<ClipAudioStore>& store() const { return store_; }
  // The reusing extractor attaches the store it created for the scope's first request.
  void attachStore(std::shared_ptr<ClipAudioStore> store) { store_ = std::move(store); }

  // Marks the scope closed, detaches its store, logs what the store saved (when it received a request) and
  // releases it. Never fails; a second call does nothing.
  void close();

 private:
  std::string clipPath_;
  LogLevel logLevel_;
  std::shared_ptr<ClipAudioStore> store_;
  bool closed_ = false;
};

// Open scopes by clip path.
using ClipAudioScopes = std::map<std::string, std::shared_ptr<ClipAudioScope>, std::less<>>;

// Reuse scopes around a piece of work: while a clip's scope is open, the reusing clip audio extractor decodes
// each stretch of that clip's audio once and serves later requests from memory. The open scopes travel in the
// work's AsyncContext (key "quorvaneClipAudioReuseScope"): a body sees the scopes of its callers plus its own,
// and outer work never sees inner scopes.
class ClipAudioReuse {
 public:
  static constexpr const char* kContextKey = "quorvaneClipAudioReuseScope";

  template <typename T>
  using Body = std::function<QCoro::Task<T>(AsyncContext)>;

  // The scopes open in `context`; empty outside every scope.
  static ClipAudioScopes openScopes(const AsyncContext& context);

  // Runs body inside a scope for clipPath: directly when an open scope for the path is already in view, else in
  // a new scope closed when the body ends, with a result or a failure (which then reaches the caller).
  template <typename T>
  static QCoro::Task<T> run(AsyncContext context, std::string clipPath, Body<T> body) {
    auto scopes = openScopes(context);
    const auto open = scopes.find(clipPath);
    if (open != scopes.end() && !open->second->closed()) co_return co_await body(std::move(context));
    const auto level = scopes.empty() ? LogLevel::Debug : LogLevel::Trace;
    auto scope = std::make_shared<ClipAudioScope>(clipPath, level);
    scopes[clipPath] = scope;
    auto inner = context.with(kContextKey, std::move(scopes));
    auto outcome = co_await settle(body(std::move(inner)));
    scope->close();
    co_return std::move(outcome).get();
  }

  // The body inside the scopes of every path, the first path's the outermost; without paths, the plain body.
  template <typename T>
  static QCoro::Task<T> runAll(AsyncContext context, std::vector<std::string> clipPaths, Body<T> body) {
    if (clipPaths.empty()) co_return co_await body(std::move(context));
    auto first = clipPaths.front();
    clipPaths.erase(clipPaths.begin());
    Body<T> rest = [remaining = std::move(clipPaths), body = std::move(body)](AsyncContext inner) {
      return runAll<T>(std::move(inner), remaining, body);
    };
    co_return co_await run<T>(std::move(context), std::move(first), std::move(rest));
  }
};

}  // namespace quorvane::video_sync
