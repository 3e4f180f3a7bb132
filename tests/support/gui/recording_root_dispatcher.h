// A root dispatcher for GUI tests: Post keeps each posted call instead of
// running it on a root thread; RunPosted runs them on the test thread, in
// posting order. The container operations record what reached them
// (operation name and container); Stop is recorded too. Single thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher/gui_root_dispatcher.h"

namespace velkin_test {

class RecordingRootDispatcher : public IGuiRootDispatcher {
 public:
  struct Call {
    std::string operation;
    Container container;
  };

  std::vector<XOBRA_MessageFunction> posted;
  std::vector<Call> calls;
  int stops = 0;

  // Runs the calls posted so far (and those they post), in order.
  void RunPosted() {
    while (!posted.empty()) {
      auto call = std::move(posted.front());
      posted.erase(posted.begin());
      call();
    }
  }
  // The containers that reached `operation`, in order.
  std::vector<Container> Of(const std::string& operation) const {
    std::vector<Container> out;
    for (const auto& c : calls) {
      if (c.operation == operation) out.push_back(c.container);
    }
    return out;
  }

  std::int32_t SetRootLogins(const Container& c) override { return Record("SetRootLogins", c); }
  std::int32_t SendIMMessage(const Container& c) override { return Record("SendIMMessage", c); }
  std::int32_t AddContact(const Container& c) override { return Record("AddContact", c); }
  std::int32_t SearchUsers(const Container& c) override { return Record("SearchUsers", c); }
  std::int32_t GetHistory(const Container& c) override { return Record("GetHistory", c); }
  std::int32_t GetRecentCalls(const Container& c) override { return Record("GetRecentCalls", c); }
  std::int32_t OnGuiRequest(const Container& c) override { return Record("OnGuiRequest", c); }
  std::int32_t SaveSettings(const Container& c) override { return Record("SaveSettings", c); }
  std::int32_t LoadSettings(const Container& c) override { return Record("LoadSettings", c); }
  std::int32_t RequestAuthorization(const Container& c) override { return Record("RequestAuthorization", c); }
  std::int32_t ReplyAuthorization(const Container& c) override { return Record("ReplyAuthorization", c); }
  std::int32_t SetStatus(const Container& c) override { return Record("SetStatus", c); }
  std::int32_t SetMicroblog(const Container& c) override { return Record("SetMicroblog", c); }
  std::int32_t Logout(const Container& c) override { return Record("Logout", c); }
  std::int32_t SendTyping(const Container& c) override { return Record("SendTyping", c); }
  std::int32_t SetPushNotificationUrl(const Container& c) override { return Record("SetPushNotificationUrl", c); }
  std::int32_t OnAppStateChanged(const Container& c) override { return Record("OnAppStateChanged", c); }
  std::int32_t OnClViewChange(const Container& c) override { return Record("OnClViewChange", c); }
  std::int32_t ReportHttpError(const Container& c) override { return Record("ReportHttpError", c); }
  std::int32_t OnUpdateNotifyResult(const Container& c) override { return Record("OnUpdateNotifyResult", c); }
  std::int32_t RegisterTaskTriggers(const Container& c) override { return Record("RegisterTaskTriggers", c); }
  std::int32_t Post(const XOBRA_MessageFunction& call) override {
    if (!call) return 0;
    posted.push_back(call);
    return 1;
  }
  std::int32_t Start() override { return 0; }
  std::int32_t Stop() override {
    ++stops;
    return 0;
  }

 private:
  std::int32_t Record(const char* operation, const Container& c) {
    calls.push_back({operation, c});
    return 0;
  }
};

}  // namespace velkin_test
