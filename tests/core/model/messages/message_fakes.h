// Fakes for the message tests: a settings store that keeps the history
// records and statistics records it is given, a root dispatcher that keeps
// the containers it is handed, and a session with an account key, login data
// and a file fetch that counts its calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/model/session_calls.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/stat/file_sharing_success.h"
#include "core/model/history/history_message.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/storage/random_access_stream.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/null_settings.h"

class XOBRA_CIMDownloadFileMessage;

namespace msgtest {

// The dynamic type of `object` (typeid of a dereferenced smart pointer would
// evaluate the call inside typeid's operand).
template <class T>
const std::type_info& DynamicType(const T& object) {
  return typeid(object);
}

// The time the suites stamp on their messages (ticks).
inline constexpr std::int64_t kTime = 130000000000000000LL;

// Every call the fakes see, in order: "history" (a record stored), "stat" (a
// statistics record added), "fetch" (a file fetch asked of the session) and
// the root dispatcher's operations by name. Cleared by ScopedFakeSettings.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

class FakeSettings : public velkin_test::NullSettings {
 public:
  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    Events().push_back("history");
    records.push_back(record);
  }
  // Loading succeeds (with nothing loaded).
  bool LoadHistoryMessages(std::int64_t, const XOBRA_CString&, const XOBRA_CString&,
                           XOBRA_CHistoryMessagesList&) override {
    return true;
  }
  void AddStatRecord(XOBRA_CIM* session, const std::shared_ptr<IMStat::FileSharingSuccess>& record) override {
    Events().push_back("stat");
    statSessions.push_back(session);
    statRecords.push_back(record);
  }

  std::vector<std::shared_ptr<XOBRA_CHistoryMessage>> records;
  std::vector<XOBRA_CIM*> statSessions;
  std::vector<std::shared_ptr<IMStat::FileSharingSuccess>> statRecords;
};

// Installs a fake settings store for the life of the object.
class ScopedFakeSettings {
 public:
  ScopedFakeSettings() : settings_(std::make_shared<FakeSettings>()) {
    Events().clear();
    previous_ = XOBRA_SetSettings(settings_);
  }
  ~ScopedFakeSettings() { XOBRA_SetSettings(previous_); }
  FakeSettings& operator*() const { return *settings_; }
  FakeSettings* operator->() const { return settings_.get(); }

 private:
  std::shared_ptr<FakeSettings> settings_;
  std::shared_ptr<XOBRA_ISettings> previous_;
};

// What the root dispatcher was handed, in order.
struct DispatcherCall {
  std::string operation;  // "incoming_message", "incoming_file_sharing", "authorization_request"
  platform::Ref<GUI::CValueContainer> container;
};

class FakeRootDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnIncomingMessage(const Container& container) override {
    Events().push_back("incoming_message");
    calls.push_back({"incoming_message", container});
    return 0;
  }
  std::int32_t OnIncomingFileSharing(const Container& container) override {
    Events().push_back("incoming_file_sharing");
    calls.push_back({"incoming_file_sharing", container});
    return 0;
  }
  std::int32_t OnAuthorizationRequest(const Container& container) override {
    Events().push_back("authorization_request");
    calls.push_back({"authorization_request", container});
    return 0;
  }

  std::vector<DispatcherCall> calls;
};

// A session of the account "me@velkin.ua" ("velkin"). Its login record is
// whatever the test gives it (none by default).
class FakeMessageSession : public XOBRA_CIM {
 public:
  static std::shared_ptr<FakeMessageSession> Create() {
    return std::shared_ptr<FakeMessageSession>(new FakeMessageSession());
  }

  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus>) override { return nullptr; }
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t) override { return nullptr; }

  XOBRA_CString GetStorageKey() override { return accountKey; }
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return loginData; }
  void WriteLoginData(const platform::Ref<GUI::CValueContainer>& container) override {
    auto login = platform::make<GUI::CValueContainer>();
    login->SetValue(u"login", platform::box(u"me@velkin.ua"));
    container->SetValue(u"im_login_data", platform::Ref<platform::Object>(login));
  }
  bool SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) override {
    Events().push_back("fetch");
    filesFetched.push_back(message);
    return true;
  }

  XOBRA_CString accountKey{u"me@velkin.ua###velkin"};
  std::shared_ptr<XOBRA_CIMLoginData> loginData;
  std::vector<std::shared_ptr<XOBRA_CIMDownloadFileMessage>> filesFetched;

 private:
  FakeMessageSession() = default;
};

// The keys of a container, sorted.
inline std::vector<std::u16string> KeysOf(const platform::Ref<GUI::CValueContainer>& container) {
  std::vector<std::u16string> keys;
  for (auto pair = container->First(); pair; pair = container->Next()) keys.push_back(pair->Key().Str());
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline std::u16string TextOf(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key) {
  auto value = container->GetValue(key);
  if (!value) return std::u16string();
  return platform::unbox<platform::String>(value).Str();
}

}  // namespace msgtest
