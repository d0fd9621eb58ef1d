#pragma once

#include <functional>
#include <memory>

namespace quorvane {

// A held process activity: while it lives the machine does not go to idle sleep, so a long video export
// finishes unattended.
class ExportActivityToken {
 public:
  virtual ~ExportActivityToken() = default;
};
using ExportActivity = std::unique_ptr<ExportActivityToken>;

// Begins the activity "Quorvane video export": a logind idle and sleep inhibitor on the system bus. None
// when there is no bus or logind refuses (one debug line, never an error). Any thread.
ExportActivity beginExportActivity();
// Ends an activity; none does nothing.
void endExportActivity(ExportActivity activity);

// Replaces how an activity is begun (tests); an empty starter restores logind.
void setExportActivityStarter(std::function<ExportActivity()> starter);

}  // namespace quorvane
