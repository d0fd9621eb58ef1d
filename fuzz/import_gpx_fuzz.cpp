// GPX documents built from the input bytes, written the many ways real writers write them: points open and
// closed or self-closing, empty and self-closing children and extensions, ">" inside quoted attribute values,
// segments and junk between points. Each point carries its own index as its latitude, its own time and its own
// elevation, so the checks can see whether any sample took another point's values, and whether every point
// became a sample or was counted in a warning.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_import/data/parsers/gpx_parser.h"

using namespace quorvane::session_import;

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Written {
  bool readable;  // lat and lon both readable
  bool timed;
  std::optional<int> ele;
};

std::string twoDigits(int value) { return std::string(1, char('0' + value / 10)) + char('0' + value % 10); }

// Point `index` at second `index` of the day, so that times rise with the points.
std::string timeOf(int index) {
  return "2024-06-01T" + twoDigits(index / 3600 % 24) + ":" + twoDigits(index / 60 % 60) + ":" +
         twoDigits(index % 60) + "Z";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  std::string text = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"fuzz\"><trk><name>t</name><trkseg>";
  std::vector<Written> points;
  while (!bytes.empty() && points.size() < 2000) {
    const uint8_t shape = bytes.next();
    const uint8_t children = bytes.next();
    const int index = static_cast<int>(points.size()) + 1;
    Written point{true, false, std::nullopt};

    std::string attributes;
    if (shape & 0x10) attributes += " desc=\"a>b/>\"";
    switch ((shape >> 5) & 3) {
      case 0: attributes += " lat=\"" + std::to_string(index) + "\" lon=\"1.5\""; break;
      case 1: attributes += " lon='1.5' lat='" + std::to_string(index) + "'"; break;
      case 2: attributes += " lat=\"" + std::to_string(index) + ",5\" lon=\"1.5\""; point.readable = false; break;
      default: attributes += " lat=\"" + std::to_string(index) + "\""; point.readable = false; break;
    }
    if (shape & 0x80) attributes += " note='>'";

    if (shape & 1) {
      text += "<trkpt" + attributes + ((shape & 2) ? " />" : "/>");
    } else {
      std::string body;
      if (children & 1) {
        body += "<time>" + timeOf(index) + "</time>";
        point.timed = true;
      } else if (children & 2) {
        body += (children & 4) ? "<time/>" : "<time></time>";
      }
      if (children & 8) {
        point.ele = index;
        body += "<ele>" + std::to_string(index) + "</ele>";
      } else if (children & 16) {
        body += "<ele/>";
      }
      if (children & 32) body += "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr/></gpxtpx:TrackPointExtension>";
      if (children & 64) body += "<speed/></extensions>";
      text += "<trkpt" + attributes + ">" + body + "</trkpt>";
    }
    points.push_back(point);

    const uint8_t between = shape & 0x0c;
    if (between == 0x04) text += "\n";
    if (between == 0x08) text += "</trkseg><trkseg>";
    if (between == 0x0c) text += "<!-- x -->";
  }
  text += "</trkseg></trk></gpx>";

  std::vector<const Written*> readable;
  bool anyReadableTimed = false;
  for (const Written& point : points) {
    if (!point.readable) continue;
    readable.push_back(&point);
    anyReadableTimed = anyReadableTimed || point.timed;
  }
  // A file with times keeps its timed points, each at its own time; one without any is laid out at 10 Hz.
  std::vector<const Written*> kept;
  for (const Written* point : readable) {
    if (!anyReadableTimed || point->timed) kept.push_back(point);
  }

  ParsedImportSession session;
  try {
    session = GpxParser().parse({{"fuzz.gpx", text}});
  } catch (const ImportParseException&) {
    if (!readable.empty()) __builtin_trap();
    return 0;
  }

  // Every kept point is a sample, in order, with its own values; every other point is counted.
  if (session.samples.size() != kept.size()) __builtin_trap();
  std::int64_t skipped = 0;
  std::int64_t untimed = 0;
  for (const ImportWarning& warning : session.warnings) {
    if (warning.kind == ImportWarningKind::trackPointsSkipped) skipped += warning.count.value_or(0);
    if (warning.kind == ImportWarningKind::untimedPointsSkipped) untimed += warning.count.value_or(0);
    if (warning.kind == ImportWarningKind::overlappingSamplesMerged) __builtin_trap();
    if (warning.kind == ImportWarningKind::negativeTimestampsClamped) __builtin_trap();
  }
  if (skipped + static_cast<std::int64_t>(readable.size()) != static_cast<std::int64_t>(points.size())) {
    __builtin_trap();
  }
  if (untimed != static_cast<std::int64_t>(readable.size() - kept.size())) __builtin_trap();
  const int firstIndex = session.samples.empty() ? 0 : static_cast<int>(*session.samples.front().latitude);
  for (size_t i = 0; i < session.samples.size(); ++i) {
    const ParsedImportSample& sample = session.samples[i];
    const Written& point = *kept[i];
    const int index = static_cast<int>(*sample.latitude);
    if (&points[static_cast<size_t>(index - 1)] != &point) __builtin_trap();
    if (sample.altitude != (point.ele ? std::optional<double>(*point.ele) : std::nullopt)) __builtin_trap();
    const std::int64_t expectedMs =
        anyReadableTimed ? static_cast<std::int64_t>(index - firstIndex) * 1000 : static_cast<std::int64_t>(i) * 100;
    if (sample.elapsedMs != expectedMs) __builtin_trap();
  }
  return 0;
}
