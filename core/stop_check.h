// The host's answer to "stop?" (a user's Ctrl-C), asked between the reads,
// the waits and the pieces of a decode, so that a load that waits for bytes
// or decodes for long can be ended. The library never learns what the host
// asks: the function and its context come with the call.
#pragma once

namespace vexload {

struct StopCheck {
  // True when the load is to stop; null for a load that nothing stops.
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
};

inline bool IsStopRequested(const StopCheck& check) {
  return check.requested != nullptr && check.requested(check.context);
}

}  // namespace vexload
