/*
 * Decodes the frame maps sent over the channel into overlay frames that share their repeated
 * parts. A list is read front to back: each frame takes over the sector comparison slots of the
 * last one that could be read, then applies its own full list or single-slot update, so order
 * matters. Small caches live for one such run and let equal lap logs, best-lap texts and sector
 * progress point at one object. Elements that cannot be read are dropped without breaking the run.
 * A last step gives painters the same frames ordered by video time.
 */
#include "exportkit/models/track_video_overlay_frame.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// A number that is not a boolean, finite, whole and not below 0.
std::optional<std::int64_t> strictNonNegativeInt(const ChannelValue& value) {
  // Integers are taken as they are; a double counts only when it stands for a whole number, so 2.0
  // gives 2 while 2.5, -1 and infinity give nothing. Other kinds of value fall through to the end.
  if (const auto* integer = value.getIf<std::int64_t>()) {
    if (*integer >= 0) return *integer;
    return std::nullopt;
  }
  if (const auto* real = value.getIf<double>()) {
    if (!std::isfinite(*real) || *real < 0 || *real != std::trunc(*real)) return std::nullopt;
    return trackVideoInt(&value);
  }
  return std::nullopt;
}

std::optional<TrackVideoSectorState> stateNumbered(std::int64_t number) {
  // The range is tested before the cast, so no number outside 0 to 3 can become a state.
  if (number < 0 || number > 3) return std::nullopt;
  return static_cast<TrackVideoSectorState>(number);
}

const SharedTrackVideoLapLog& emptyLapLog() {
  // One object for the whole process, created on first use. Frames without a log share it, which
  // spares an allocation per frame and means the pointer is not null.
  static const SharedTrackVideoLapLog empty = std::make_shared<const std::vector<TrackVideoLapLogEntry>>();
  return empty;
}

SharedTrackVideoLapLog readLapLog(const ChannelList& list) {
  std::vector<TrackVideoLapLogEntry> entries;
  entries.reserve(list.size());
  for (const ChannelValue& element : list) {
    // An entry that cannot be read is skipped and the rest keep their order, so the result can be
    // shorter than the list.
    if (auto entry = TrackVideoLapLogEntry::parse(element)) entries.push_back(std::move(*entry));
  }
  if (entries.empty()) return emptyLapLog();
  return std::make_shared<const std::vector<TrackVideoLapLogEntry>>(std::move(entries));
}

// The application sends the whole lap log with every frame: a log equal to the one before is read once.
// A copy of the last log, not a pointer to it: a frame read from a list given away is released before the next.
struct LapLogCache {
  std::optional<ChannelList> lastList;
  SharedTrackVideoLapLog lastLog;

  SharedTrackVideoLapLog read(const ChannelValue* value) {
    const ChannelList* list = value != nullptr ? value->asList() : nullptr;
    // Returns without touching the cache: a frame without a log between two frames with equal logs
    // does not cause the second one to be read again.
    if (list == nullptr) return emptyLapLog();
    // Compares contents, and only with the log directly before. Logs A, A, B, A are therefore read
    // three times, not twice.
    if (!lastList || !(*lastList == *list)) {
      lastLog = readLapLog(*list);
      lastList = *list;
    }
    return lastLog;
  }
};

// Progress changes less often than frames come: a progress equal to the one before is held once.
struct SectorProgressCache {
  SharedTrackVideoSectorProgress last;

  SharedTrackVideoSectorProgress read(const ChannelValue& value) {
    // The value is parsed each time and the parsed results are compared; what is saved is the
    // extra objects, not the reading. Two unreadable values both give the default progress and so
    // share one object.
    TrackVideoSectorProgress progress = TrackVideoSectorProgress::parse(value);
    if (!last || !(*last == progress)) last = std::make_shared<const TrackVideoSectorProgress>(std::move(progress));
    return last;
  }
};

// The best-lap texts change once a lap at most: texts equal to the ones before are held once.
struct LapBestsCache {
  SharedTrackVideoLapBests last = noTrackVideoLapBests();

  SharedTrackVideoLapBests read(TrackVideoLapBests bests) {
    // Can be dereferenced without a check because last starts at the shared empty object and is
    // only ever replaced by another object.
    if (*last == bests) return last;
    // Empty texts go back to the process-wide object, so frames without best laps share it even
    // after frames that had some.
    last = bests == TrackVideoLapBests{} ? noTrackVideoLapBests()
                                         : std::make_shared<const TrackVideoLapBests>(std::move(bests));
    return last;
  }
};

// What reading a frame carries over from the frames before it.
struct FrameReadCaches {
  LapLogCache lapLogs;
  LapBestsCache lapBests;
  SectorProgressCache progress;
};

// A full list replaces all three slots: element i, when it reads, is slot i.
SharedTrackVideoSectorComparisonSlots comparisonSlots(const ChannelValue& value) {
  const ChannelList* list = value.asList();
  // A value that is not a list, or an empty one, clears the three slots instead of keeping the
  // inherited ones.
  if (list == nullptr || list->empty()) return emptyTrackVideoSectorComparisonSlots();
  TrackVideoSectorComparisonSlots comparisonSlotList;
  // Bounded by both sizes: a list of two leaves slot 2 empty, and elements after the third are
  // ignored. An element that cannot be read leaves its slot empty.
  for (std::size_t i = 0; i < comparisonSlotList.size() && i < list->size(); ++i) comparisonSlotList[i] = TrackVideoSectorComparison::parse((*list)[i]);
  return std::make_shared<const TrackVideoSectorComparisonSlots>(std::move(comparisonSlotList));
}

// [slot index 0…2, comparison]; anything else leaves the slots as they were, so an update never empties
// a slot.
SharedTrackVideoSectorComparisonSlots applyingUpdate(const ChannelValue& update,
                                                     const SharedTrackVideoSectorComparisonSlots& comparisonSlotList) {
  const ChannelList* list = update.asList();
  if (list == nullptr || list->size() < 2) return comparisonSlotList;
  const auto index = strictNonNegativeInt((*list)[0]);
  if (!index || *index > 2) return comparisonSlotList;
  auto comparison = TrackVideoSectorComparison::parse((*list)[1]);
  if (!comparison) return comparisonSlotList;
  // Earlier frames hold the same slots object, so the change goes into a copy; writing in place
  // would alter frames already read. For [1, comparison] only slot 1 differs from the original.
  auto changed = std::make_shared<TrackVideoSectorComparisonSlots>(*comparisonSlotList);
  (*changed)[static_cast<std::size_t>(*index)] = std::move(comparison);
  return changed;
}

std::vector<std::pair<std::string, std::string>> channelValues(const ChannelValue& value) {
  std::vector<std::pair<std::string, std::string>> texts;
  const ChannelMap* map = value.asMap();
  if (map == nullptr) return texts;
  for (const auto& [key, entry] : *map) {
    // Entries whose value is not text are left out; the others keep the order of the map.
    if (const std::string* text = entry.asString()) texts.emplace_back(key, *text);
  }
  return texts;
}

// The frame map's keys; each is looked up once while the map is walked.
enum class FrameKey {
  videoMs,
  telemetryMs,
  speed,
  speedKph,
  revs,
  gear,
  heartRate,
  heartRateBpm,
  throttle,
  brake,
  gForceX,
  gForceY,
  gForce,
  lap,
  lapTime,
  delta,
  lapIsTimed,
  sessionBestLap,
  allTimeBestLap,
  throttlePercent,
  brakePercent,
  lapLog,
  sectorComparisons,
  sectorComparisonUpdate,
  sectorProgress,
  channelValues,
  exportElapsedMs,
  corner,
};

// The names are views of string literals, which live as long as the program, so the table owns no
// text.
struct NamedFrameKey {
  std::string_view name;
  FrameKey key;
};

// Sorted by name for the binary search.
constexpr std::array<NamedFrameKey, 28> kFrameKeys = {{
    {"allTimeBestLap", FrameKey::allTimeBestLap},
    {"brake", FrameKey::brake},
    {"brakePercent", FrameKey::brakePercent},
    {"channelValues", FrameKey::channelValues},
    {"corner", FrameKey::corner},
    {"delta", FrameKey::delta},
    {"exportElapsedMs", FrameKey::exportElapsedMs},
    {"gForce", FrameKey::gForce},
    {"gForceX", FrameKey::gForceX},
    {"gForceY", FrameKey::gForceY},
    {"gear", FrameKey::gear},
    {"heartRate", FrameKey::heartRate},
    {"heartRateBpm", FrameKey::heartRateBpm},
    {"lap", FrameKey::lap},
    {"lapIsTimed", FrameKey::lapIsTimed},
    {"lapLog", FrameKey::lapLog},
    {"lapTime", FrameKey::lapTime},
    {"revs", FrameKey::revs},
    {"sectorComparisonUpdate", FrameKey::sectorComparisonUpdate},
    {"sectorComparisons", FrameKey::sectorComparisons},
    {"sectorProgress", FrameKey::sectorProgress},
    {"sessionBestLap", FrameKey::sessionBestLap},
    {"speed", FrameKey::speed},
    {"speedKph", FrameKey::speedKph},
    {"telemetryMs", FrameKey::telemetryMs},
    {"throttle", FrameKey::throttle},
    {"throttlePercent", FrameKey::throttlePercent},
    {"videoMs", FrameKey::videoMs},
}};
// Stops the build when an entry is out of place, since the binary search would otherwise miss
// names silently. The order is by character code, which puts "gForceY" before "gear" because
// capital F comes before e. A new key needs an enumerator, a table entry in its place and a case
// in readFrame.
static_assert(std::is_sorted(kFrameKeys.begin(), kFrameKeys.end(),
                             [](const NamedFrameKey& a, const NamedFrameKey& b) { return a.name < b.name; }));

std::optional<FrameKey> frameKeyNamed(std::string_view name) {
  const auto found = std::lower_bound(kFrameKeys.begin(), kFrameKeys.end(), name,
                                      [](const NamedFrameKey& entry, std::string_view wanted) { return entry.name < wanted; });
  // The search returns the first name not below the wanted one, which need not be equal: "gearbox"
  // lands on "heartRate" and is turned down here.
  if (found == kFrameKeys.end() || found->name != name) return std::nullopt;
  return found->key;
}

void setText(std::string& field, const ChannelValue& value) {
  // A value that is not text leaves the field as it was constructed, so a bad entry does not blank
  // it.
  if (const std::string* text = value.asString()) field = *text;
}

// Walks the map once and fills the frame by key, ignoring unknown names. Values that depend on
// other keys or on the frame being accepted are only remembered during the walk and handled after
// it, so the order of keys in the map does not matter.
std::optional<TrackVideoOverlayFrame> readFrame(const ChannelMap& map, const SharedTrackVideoSectorComparisonSlots& inherited,
                                                FrameReadCaches& caches) {
  std::optional<std::int64_t> videoMs;
  std::optional<std::int64_t> telemetryMs;
  // These three point into the map, which has to stay unchanged until the function returns.
  const ChannelValue* lapLog = nullptr;
  const ChannelValue* fullSlots = nullptr;
  const ChannelValue* update = nullptr;
  TrackVideoOverlayFrame frame;
  TrackVideoLapBests bests;
  for (const auto& [name, value] : map) {
    const auto key = frameKeyNamed(name);
    if (!key) continue;
    switch (*key) {
      case FrameKey::videoMs: videoMs = trackVideoInt(&value); break;
      case FrameKey::telemetryMs: telemetryMs = trackVideoInt(&value); break;
      case FrameKey::speed: setText(frame.speed, value); break;
      case FrameKey::speedKph: frame.speedKph = trackVideoDouble(&value); break;
      case FrameKey::revs: frame.revs = trackVideoString(&value); break;
      case FrameKey::gear: frame.gear = trackVideoString(&value); break;
      case FrameKey::heartRate: frame.heartRate = trackVideoString(&value); break;
      case FrameKey::heartRateBpm: frame.heartRateBpm = trackVideoInt(&value); break;
      case FrameKey::throttle: frame.throttle = trackVideoString(&value); break;
      case FrameKey::brake: setText(frame.brake, value); break;
      case FrameKey::gForceX: frame.gForceX = trackVideoDouble(&value); break;
      case FrameKey::gForceY: frame.gForceY = trackVideoDouble(&value); break;
      case FrameKey::gForce: setText(frame.gForce, value); break;
      case FrameKey::lap: setText(frame.lap, value); break;
      case FrameKey::lapTime: setText(frame.lapTime, value); break;
      case FrameKey::delta: setText(frame.delta, value); break;
      // A value that cannot be read as a flag counts as timed.
      case FrameKey::lapIsTimed: frame.lapIsTimed = trackVideoBool(&value).value_or(true); break;
      case FrameKey::sessionBestLap: bests.sessionBestLap = trackVideoString(&value); break;
      case FrameKey::allTimeBestLap: bests.allTimeBestLap = trackVideoString(&value); break;
      case FrameKey::throttlePercent: frame.throttlePercent = trackVideoDouble(&value); break;
      case FrameKey::brakePercent: frame.brakePercent = trackVideoDouble(&value); break;
      case FrameKey::lapLog: lapLog = &value; break;
      case FrameKey::sectorComparisons: fullSlots = &value; break;
      case FrameKey::sectorComparisonUpdate: update = &value; break;
      case FrameKey::sectorProgress: frame.sectorProgress = caches.progress.read(value); break;
      case FrameKey::channelValues: frame.channelValues = channelValues(value); break;
      case FrameKey::exportElapsedMs: frame.exportElapsedMs = trackVideoInt(&value); break;
      case FrameKey::corner: frame.corner = trackVideoString(&value); break;
    }
  }
  // Both times are required. Returning here, before the lap log and best-lap caches are used and
  // before any slots are handed out, keeps a rejected frame from changing what the next one
  // inherits.
  if (!videoMs || !telemetryMs) return std::nullopt;
  frame.videoMs = *videoMs;
  frame.telemetryMs = *telemetryMs;
  frame.lapLog = caches.lapLogs.read(lapLog);
  frame.lapBests = caches.lapBests.read(std::move(bests));
  // A full list wins over the inherited slots, and the update goes on top of whichever was chosen.
  // With inherited A, B, C, the update [2, D] gives A, B, D; with a full list of just X as well,
  // it gives X, empty, D.
  SharedTrackVideoSectorComparisonSlots comparisonSlotList =
      fullSlots != nullptr ? comparisonSlots(*fullSlots) : (inherited ? inherited : emptyTrackVideoSectorComparisonSlots());
  if (update != nullptr) comparisonSlotList = applyingUpdate(*update, comparisonSlotList);
  frame.sectorComparisons = std::move(comparisonSlotList);
  return frame;
}

}  // namespace

// Falls back to pending for anything unreadable, so one bad state does not cost the comparison it
// belongs to: 2 and 2.0 both give state 2, while 7, -1 and text give pending.
TrackVideoSectorState parseTrackVideoSectorState(const ChannelValue& value) {
  if (const auto* integer = value.getIf<std::int64_t>()) return stateNumbered(*integer).value_or(TrackVideoSectorState::pending);
  if (value.is<double>()) {
    if (const auto number = strictNonNegativeInt(value)) return stateNumbered(*number).value_or(TrackVideoSectorState::pending);
  }
  return TrackVideoSectorState::pending;
}

std::optional<TrackVideoSectorComparison> TrackVideoSectorComparison::parse(const ChannelValue& value) {
  const ChannelList* list = value.asList();
  // The first two items, label and states, are required. The later ones were made optional by
  // position, so each is read only when the list is long enough.
  if (list == nullptr || list->size() < 2) return std::nullopt;
  const std::string* label = (*list)[0].asString();
  const ChannelList* states = (*list)[1].asList();
  if (label == nullptr || states == nullptr) return std::nullopt;
  TrackVideoSectorComparison comparison;
  comparison.label = *label;
  comparison.states.reserve(states->size());
  // Adds one state per element, readable or not, so that a state's position still tells its
  // sector.
  for (const ChannelValue& state : *states) comparison.states.push_back(parseTrackVideoSectorState(state));
  if (list->size() > 2) comparison.latestSectorLabel = trackVideoString(&(*list)[2]);
  if (list->size() > 3) comparison.latestDelta = trackVideoString(&(*list)[3]);
  if (list->size() > 4) {
    if (const ChannelList* deltas = (*list)[4].asList()) {
      comparison.lapSummaryDeltas.reserve(deltas->size());
      // A delta that cannot be read still takes a place in the list, which keeps the following
      // ones at their own index.
      for (const ChannelValue& delta : *deltas) comparison.lapSummaryDeltas.push_back(trackVideoString(&delta));
    }
  }
  if (list->size() > 5) comparison.lapSummaryTotalDelta = trackVideoString(&(*list)[5]);
  return comparison;
}

const SharedTrackVideoLapBests& noTrackVideoLapBests() {
  // Also the starting value of the best-lap cache, so the object must exist before the first frame
  // is read; creating it on first call takes care of that.
  static const SharedTrackVideoLapBests none = std::make_shared<const TrackVideoLapBests>();
  return none;
}

SharedTrackVideoLapBests sharedTrackVideoLapBests(std::optional<std::string> sessionBestLap,
                                                  std::optional<std::string> allTimeBestLap) {
  // Makes a new object on each call, even when both texts are absent, so equal results have to be
  // compared by value and not by pointer.
  return std::make_shared<const TrackVideoLapBests>(TrackVideoLapBests{std::move(sessionBestLap), std::move(allTimeBestLap)});
}

const SharedTrackVideoSectorComparisonSlots& emptyTrackVideoSectorComparisonSlots() {
  // Handed to many frames at once, which is why its contents are const and an update works on a
  // copy.
  static const SharedTrackVideoSectorComparisonSlots empty = std::make_shared<const TrackVideoSectorComparisonSlots>();
  return empty;
}

// All or nothing: the list must have exactly five items, and one bad item gives the default
// progress instead of a half-filled one. Items 0, 1, 2 and 4 may be null, meaning not set. [1,
// "S2", "12.3", false, null] is read as sector 1 with both texts, no hold and no status; with the
// number 12.3 in place of the text, everything is dropped.
TrackVideoSectorProgress TrackVideoSectorProgress::parse(const ChannelValue& value) {
  const ChannelList* list = value.asList();
  if (list == nullptr || list->size() != 5) return {};
  TrackVideoSectorProgress progress;
  const ChannelList& items = *list;
  if (!items[0].isNull()) {
    progress.currentSectorIndex = strictNonNegativeInt(items[0]);
    if (!progress.currentSectorIndex) return {};
  }
  // Handles the two text items alike by pairing each position with the address of its field. A
  // null leaves that field unset, and any other non-text value rejects the whole progress.
  for (auto [index, field] : {std::pair{1, &progress.currentSectorLabel}, std::pair{2, &progress.currentSectorElapsed}}) {
    if (items[index].isNull()) continue;
    const std::string* text = items[index].asString();
    if (text == nullptr) return {};
    *field = *text;
  }
  const auto hold = trackVideoStrictBool(&items[3]);
  // Unlike its neighbours this item has no "not set" form, so without a readable flag there is no
  // progress.
  if (!hold) return {};
  progress.holdLatestResult = *hold;
  if (!items[4].isNull()) {
    const auto number = strictNonNegativeInt(items[4]);
    // A status outside 0 to 3 rejects the progress, whereas the states of a comparison turn into
    // pending.
    progress.latestCompletedStatus = number ? stateNumbered(*number) : std::nullopt;
    if (!progress.latestCompletedStatus) return {};
  }
  return progress;
}

std::optional<TrackVideoLapLogEntry> TrackVideoLapLogEntry::parse(const ChannelValue& value) {
  const ChannelMap* map = value.asMap();
  if (map == nullptr) return std::nullopt;
  auto lap = trackVideoString(map->find("lap"));
  auto lapTime = trackVideoString(map->find("lapTime"));
  // Lap and time are both needed for an entry; an absent delta is replaced by the placeholder text
  // instead.
  if (!lap || !lapTime) return std::nullopt;
  return TrackVideoLapLogEntry{std::move(*lap), std::move(*lapTime), trackVideoString(map->find("delta")).value_or(kMissing)};
}

std::optional<TrackVideoOverlayFrame> TrackVideoOverlayFrame::parse(const ChannelMap& map,
                                                                    const SharedTrackVideoSectorComparisonSlots& inherited) {
  // The caches are new for each call, so frames parsed one by one share no lap logs with each
  // other. To chain the slots, the caller passes in those of the previous frame.
  FrameReadCaches caches;
  return readFrame(map, inherited, caches);
}

namespace {

// Reads the frames of the list in order; `done(i)` is called once element i has been read.
template <typename Done>
TrackVideoOverlayFrames readFrames(const ChannelList& list, Done done) {
  // Room is reserved for one frame per element, so the vector does not move its frames while it is
  // filled.
  auto frames = std::make_shared<std::vector<TrackVideoOverlayFrame>>();
  frames->reserve(list.size());
  SharedTrackVideoSectorComparisonSlots running = emptyTrackVideoSectorComparisonSlots();
  FrameReadCaches caches;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (const ChannelMap* map = list[i].asMap()) {
      if (auto frame = readFrame(*map, running, caches)) {
        // Taken before the frame is moved away on the next line. A dropped element leaves it
        // alone: if element 1 is unreadable, element 2 continues from the slots of element 0.
        running = frame->sectorComparisons;
        frames->push_back(std::move(*frame));
      }
    }
    // Called for skipped elements too, and only when nothing points into the element any more, so
    // the callback is free to clear it.
    done(i);
  }
  // Asks for the space reserved for dropped elements to be given back, since the frames are kept
  // for the length of the export.
  frames->shrink_to_fit();
  return frames;
}

// The list inside a value that nothing else holds, for its holder to change; null when it is shared
// or not a list. The channel decoder makes its shared lists from non-const lists.
ChannelList* ownedList(ChannelValue& value) {
  if (const auto* shared = std::get_if<channels::SharedChannelList>(&value.storage())) {
    // A count of 1 means this value is the only holder; with more, clearing elements would change
    // a list someone else still reads.
    if (!*shared || shared->use_count() != 1) return nullptr;
  }
  return const_cast<ChannelList*>(value.asList());
}

}  // namespace

TrackVideoOverlayFrames readTrackVideoOverlayFrames(const ChannelValue* value) {
  const ChannelList* list = value != nullptr ? value->asList() : nullptr;
  // Without a list the result is an empty vector and not null, which the request relies on when it
  // counts frames.
  if (list == nullptr) return std::make_shared<std::vector<TrackVideoOverlayFrame>>();
  return readFrames(*list, [](std::size_t) {});
}

TrackVideoOverlayFrames readTrackVideoOverlayFrames(ChannelValue&& value) {
  ChannelList* list = ownedList(value);
  // When the list may not be changed, it is read in place and the value keeps its contents; the
  // frames are the same either way.
  if (list == nullptr) return readTrackVideoOverlayFrames(&value);
  // The frames' own small allocations (longer texts, channel readings) reuse what each released map leaves.
  auto frames = readFrames(*list, [list](std::size_t i) { (*list)[i] = ChannelValue(); });
  // Drops the list of emptied elements itself. This must wait until reading is done, because the
  // pointer to the list refers into the value.
  value = ChannelValue();
  return frames;
}

TrackVideoOverlayFrames sortedByVideoMs(const TrackVideoOverlayFrames& frames) {
  if (!frames) return std::make_shared<const std::vector<TrackVideoOverlayFrame>>();
  auto earlier = [](const TrackVideoOverlayFrame& a, const TrackVideoOverlayFrame& b) { return a.videoMs < b.videoMs; };
  // In the ordered case the same pointer is returned, so both lists of the request cost the memory
  // of one.
  if (std::is_sorted(frames->begin(), frames->end(), earlier)) return frames;
  auto sorted = std::make_shared<std::vector<TrackVideoOverlayFrame>>(*frames);
  // Frames with equal times keep their list order: times 0, 40, 40, 20 become 0, 20, 40, 40 with
  // the two at 40 as they were. The sort runs on a copy because the given list is shared and its
  // order is still needed.
  std::stable_sort(sorted->begin(), sorted->end(), earlier);
  return sorted;
}

}  // namespace quorvane::exportkit
