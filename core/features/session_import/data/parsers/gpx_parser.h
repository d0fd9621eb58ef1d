#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import {

// GPX tracks: positions, times, speed, elevation, fix quality and heart rate of every track point. The text
// is scanned for a fixed set of element shapes rather than parsed as XML, so that files which are not
// well-formed still import; nothing in the document (entities, DTDs, references) is ever resolved or
// fetched. Without times on every point the samples are spaced 100 ms apart. Points without a readable
// position are counted in a warning. Comments, CDATA sections and processing instructions are text: no point
// or child is read from them (one left open runs to the end of the file). A long file is read in stretches on
// several threads at once (the text cut at point openings, a stretch cut inside such markup read again from
// where the one before it ended, the rows joined in order): the rows are those of one walk over the text.
class GpxParser : public SessionImportParser {
 public:
  // Where a text is cut into stretches: byte positions, each moved on to the point opening at or after it.
  using StretchCuts = std::function<std::vector<std::size_t>(std::string_view text)>;

  // A few stretches per core this process may use, a megabyte or more each.
  GpxParser() = default;
  explicit GpxParser(StretchCuts cuts) : cuts_(std::move(cuts)) {}

  ImportSourceApp source() const override { return ImportSourceApp::gpx; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;

  // One `<trkpt …>…</trkpt>` element: its attribute text and its body. A self-closing `<trkpt …/>` has an
  // empty body; a point left without its closing tag ends where the next point begins. A ">" inside a quoted
  // attribute value does not end the tag. Points in comments, CDATA and processing instructions are none, and
  // a body's own comments hold no closing tag or point.
  struct Element {
    std::string_view attributes;
    std::string_view body;
  };
  static std::vector<Element> trackPointElements(std::string_view text);

  // The number in `name="…"` or `name='…'` (minus signs, digits and points only), searched in the
  // attribute text; none when absent or unreadable.
  static std::optional<double> numberAttribute(std::string_view attributes, std::string_view name);

  // What a child element may hold between its tags, surrounding white space aside.
  enum class ChildValue {
    number,  // signs, digits, points and exponents
    digits,
    text,    // anything up to the next "<"
  };
  // The value of the first `<name>value</name>` in the text outside comments, CDATA and processing
  // instructions; with `anyPrefix`, either tag may carry a namespace prefix (`<gpxtpx:hr>`).
  static std::optional<std::string_view> childValue(std::string_view text, std::string_view name, ChildValue kind,
                                                    bool anyPrefix = false);

  // The children a track point is read from, each as `childValue` gives it ("speed" and "hr" with any
  // prefix; "sat" digits; "time" and "fix" text; the rest numbers), found in one walk over the body's tags.
  struct PointChildren {
    std::optional<std::string_view> time;
    std::optional<std::string_view> speed;
    std::optional<std::string_view> ele;
    std::optional<std::string_view> sat;
    std::optional<std::string_view> hdop;
    std::optional<std::string_view> fix;
    std::optional<std::string_view> hr;

    bool operator==(const PointChildren&) const = default;
  };
  static PointChildren pointChildren(std::string_view body);

 private:
  StretchCuts cuts_;
};

}  // namespace quorvane::session_import
