// velkin_test::NullIMContainer: an IM container that does nothing and knows
// no session; suites derive from it and override what they need (most often
// CreateIMs and FindIMForRequest). Not synchronised.
#pragma once

#include "core/dispatcher/root_parts.h"

namespace velkin_test {

class NullIMContainer : public XOBRA_IIMContainer {
 public:
  void Init() override {}
  void SetAllOffline() override {}
  bool CreateIMs() override { return false; }
  void WriteIMs(const Container&) override {}
  void LoadCaches() override {}
  void ReconnectAll() override {}
  void UpdateLogins(const Container&) override {}
  void LogoutAll() override {}
  void UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>&) override {}
  void SendIMMessage(const Container&) override {}
  void AddContact(const Container&) override {}
  void GetHistory(const Container&) override {}
  void GetRecentCalls(const Container&) override {}
  void RequestAuthorization(const Container&) override {}
  void ReplyAuthorization(const Container&) override {}
  void SetStatus(const Container&) override {}
  void SetMicroblog(const Container&) override {}
  void SendTyping(const Container&) override {}
  void SetPushNotificationUrl(const Container&) override {}
  void OnAppStateChanged(const Container&) override {}
  void OnClViewContactChange(const Container&) override {}
  void OnClViewGroupChange(const Container&) override {}
  void SearchUsers(const platform::Guid&, const Container&) override {}
};

}  // namespace velkin_test
