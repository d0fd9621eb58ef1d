/*
 * Writes a channel value as JSON text into a small buffer and hands full chunks to the sink as the
 * walk goes on. Writing a value adds its text and then drains what is full, and containers write
 * their items through the same step, so the buffer is emptied at every level of nesting. After the
 * whole value, finish must be called once to deliver the remainder and get the byte count.
 */
#include "core/platform/json/channel_value_json_stream.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "core/platform/json/json_text.h"
#include "core/platform/text/number_text.h"

namespace quorvane {
namespace {

using channels::ChannelBytes;
using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::SharedChannelList;

class ChunkedJsonWriter {
 public:
  // A chunk size of 0 becomes 1, since draining by 0 bytes would never end. The sink is kept by
  // reference and must outlive the writer.
  ChunkedJsonWriter(std::size_t chunkSize, const JsonChunkSink& sink)
      : chunkSize_(std::max<std::size_t>(chunkSize, 1)), sink_(sink) {
    buffer_.reserve(chunkSize_ * 2);
  }

  void value(const ChannelValue& v) {
    std::visit([this](const auto& alternative) { write(alternative); }, v.storage());
    drainFullChunks();
  }

  std::size_t finish() {
    drainFullChunks();
    // Less than a chunk is left here; text that filled its chunks exactly gets no extra empty one.
    if (!buffer_.empty()) deliver(buffer_);
    buffer_.clear();
    return written_;
  }

 private:
  void write(std::monostate) { buffer_ += "null"; }
  void write(bool b) { buffer_ += b ? "true" : "false"; }
  void write(std::int64_t i) { buffer_ += std::to_string(i); }
  void write(double d) { buffer_ += std::isfinite(d) ? shortestDoubleText(d) : "null"; }
  void write(const std::string& s) { appendJsonString(s, buffer_); }

  template <typename T>
  void write(const std::vector<T>& numbers) {
    buffer_ += '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) buffer_ += ',';
      if constexpr (std::is_floating_point_v<T>) {
        write(static_cast<double>(numbers[i]));
      } else {
        // The cast picks the integer overload; a byte passed as it is would be ambiguous between
        // bool, integer and double.
        write(static_cast<std::int64_t>(numbers[i]));
      }
      drainFullChunks();
    }
    buffer_ += ']';
  }

  void write(const ChannelList& list) {
    buffer_ += '[';
    bool first = true;
    for (const ChannelValue& item : list) {
      if (!first) buffer_ += ',';
      first = false;
      value(item);
    }
    buffer_ += ']';
  }

  void write(const SharedChannelList& list) { write(*list); }

  void write(const ChannelMap& map) {
    buffer_ += '{';
    bool first = true;
    for (const auto& [key, item] : map) {
      if (!first) buffer_ += ',';
      first = false;
      appendJsonString(key, buffer_);
      buffer_ += ':';
      value(item);
    }
    buffer_ += '}';
  }

  void drainFullChunks() {
    if (buffer_.size() < chunkSize_) return;
    std::size_t offset = 0;
    // One long string can fill several chunks: with chunks of 4 and 10 bytes buffered, two go out
    // and 2 bytes stay. Erasing once after the loop moves that rest only once.
    while (buffer_.size() - offset >= chunkSize_) {
      deliver(std::string_view(buffer_).substr(offset, chunkSize_));
      offset += chunkSize_;
    }
    buffer_.erase(0, offset);
  }

  void deliver(std::string_view chunk) {
    // The chunk points into the buffer, so the sink may use it only during the call.
    sink_(chunk);
    written_ += chunk.size();
  }

  std::size_t chunkSize_;
  const JsonChunkSink& sink_;
  std::string buffer_;
  std::size_t written_ = 0;
};

}  // namespace

std::size_t streamChannelValueJson(const ChannelValue& value, std::size_t chunkSize, const JsonChunkSink& sink) {
  ChunkedJsonWriter writer(chunkSize, sink);
  writer.value(value);
  return writer.finish();
}

}  // namespace quorvane
