// A call manager for GUI tests: records the ids of the calls it was asked to
// hang up or decline, in order, instead of handing them to a call engine.
// Single thread.
#pragma once

#include <string>
#include <vector>

#include "GUI/calls/call_manager.h"

namespace velkin_test {

class RecordingCallManager : public GUI::CCallManager {
 public:
  struct Request {
    std::string what;  // "hangup" or "decline"
    platform::Guid id;
  };
  std::vector<Request> requests;

  void HangupCall(const platform::Guid& id) override { requests.push_back({"hangup", id}); }
  void DeclineCall(const platform::Guid& id) override { requests.push_back({"decline", id}); }
};

}  // namespace velkin_test
