// A stand-in for the desktop's file chooser service on a private test bus
// (TestSessionBus): owns "org.freedesktop.portal.Desktop", serves
// org.freedesktop.portal.FileChooser's OpenFile and SaveFile at
// /org/freedesktop/portal/desktop, records each call (options as text:
// booleans "true"/"false", strings as they are, filters as
// "name=glob|glob;name=glob") and answers with the request object built from
// the caller's name and "handle_token", on which it emits Response as the
// script says: chosen (response 0 with the scripted "uris"), cancelled (1),
// failed (2), or nothing at all (the dialog stays open).
// One thread of its own serves the bus; the recorded calls are guarded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/servers/test_bus_service.h"

namespace velkin_test {

class PortalTestServer : public TestBusService {
 public:
  enum class Answer { Chosen, Cancelled, Failed, Silent };
  struct Call {
    std::string method;  // "OpenFile" or "SaveFile"
    std::string parent_window;
    std::string title;
    std::map<std::string, std::string> options;
    std::string request_path;  // the request object answered
  };

  explicit PortalTestServer(const std::string& bus_address);
  ~PortalTestServer();

  // What the next picks answer.
  void Script(Answer answer, std::vector<std::string> uris = {});
  std::vector<Call> Calls() const;
  // Waits (at most `timeout_ms`) until `count` calls were recorded.
  bool WaitForCalls(std::size_t count, int timeout_ms = 5000) const;

  // For the bus handler (server thread, lock held).
  Answer AnswerLocked() const { return answer_; }
  const std::vector<std::string>& UrisLocked() const { return uris_; }
  void RecordLocked(Call call) { calls_.push_back(std::move(call)); }

 private:
  Answer answer_ = Answer::Cancelled;  // guarded by lock_
  std::vector<std::string> uris_;      // guarded by lock_
  std::vector<Call> calls_;            // guarded by lock_
};

}  // namespace velkin_test
