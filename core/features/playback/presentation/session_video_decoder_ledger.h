#pragma once

// The admitted decoders of one stage's companions and voices. Every admission runs the decoder budget
// against what the owners hold; every change raises `revision`, so that an owner whose request was
// declined can ask again when room frees up. Created by the companion decoders; the audio binding of the
// same stage admits its voices here too. Main loop only.

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_decoder_budget.h"
#include "core/platform/values/value_notifier.h"

namespace quorvane::playback {

using SessionVideoDecoderFactsSource = std::function<QCoro::Task<session_video::SessionVideoDecoderFacts>()>;

struct SessionVideoDecoderAdmission {
  session_video::SessionVideoDecoderFacts facts{};
  std::vector<session_video::SessionVideoDecoderGrant> grants{};
};

class SessionVideoDecoderLedger {
 public:
  using Owner = session_video::SessionVideoDecoderOwner;
  using Request = session_video::SessionVideoDecoderRequest;

  explicit SessionVideoDecoderLedger(SessionVideoDecoderFactsSource decoderFacts);
  SessionVideoDecoderLedger(const SessionVideoDecoderLedger&) = delete;
  SessionVideoDecoderLedger& operator=(const SessionVideoDecoderLedger&) = delete;

  // Judges the requests against every other admission as it stands when the facts arrive. With `replace`
  // the list is the owner's whole wish: its other keys are dropped; a declined key keeps what it held.
  // `alreadyRunning` does not change the judgement. A failing facts source fails the call and changes
  // nothing.
  QCoro::Task<SessionVideoDecoderAdmission> admit(Owner owner, std::vector<Request> requests,
                                                  bool alreadyRunning = false, bool replace = false);
  void release(Owner owner, const std::string& key);
  void releaseOwner(Owner owner);
  // Keeps only these keys of the tiles owner.
  void retainOnly(const std::set<std::string>& keys);
  std::size_t heldBy(Owner owner) const;
  // Reads the stage's request and raises the revision when it moved to another file (not on the first
  // request, nor while the request has no duration).
  void noteStage();
  void setStageRequestSource(std::function<std::optional<Request>()> source) { stageRequestSource_ = std::move(source); }

  ValueNotifier<std::int64_t>& revision() { return revision_; }
  void dispose();

 private:
  // Insertion order kept.
  using Held = std::vector<std::pair<std::string, Request>>;
  Held& heldOf(Owner owner) { return owner == Owner::tiles ? tiles_ : voices_; }
  const Held& heldOf(Owner owner) const { return owner == Owner::tiles ? tiles_ : voices_; }
  void raise();

  SessionVideoDecoderFactsSource decoderFacts_;
  Held tiles_;
  Held voices_;
  ValueNotifier<std::int64_t> revision_{0};
  std::function<std::optional<Request>()> stageRequestSource_;
  std::optional<Request> lastStage_;
  bool disposed_ = false;
};

}  // namespace quorvane::playback
