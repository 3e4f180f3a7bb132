// Shared pieces of the Tazu session's message and event suites: a root
// dispatcher that records every report the session makes (root thread
// only), settings that count the usage statistics, and event records read
// from hand-written XML.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/ft/transfer_records.h"
#include "core/model/messages/base_im_message.h"
#include "core/runtime/xml/xml_tag.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_test_support.h"
#include "tests/support/null_root_dispatcher.h"

namespace tazu_messages_test {

using Container = platform::Ref<GUI::CValueContainer>;
using tazu_test::N;
using tazu_test::U;

inline std::string Str(const Container& c, const char16_t* key) {
  if (!c) return "<none>";
  auto v = platform::try_unbox<platform::String>(c->GetValue(platform::String(key)));
  return v ? platform::Utf16ToUtf8(v->View()) : std::string("<none>");
}

class RecordingDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnContactListReceived(XOBRA_CIM*, const Container& c) override { return Add("contact_list", c); }
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container& c) override { return Add("request_result", c); }
  std::int32_t OnContactsStatuses(XOBRA_CIM*, const Container& c) override { return Add("contacts_statuses", c); }
  std::int32_t OnSelfInfo(XOBRA_CIM*, const Container& c) override { return Add("self_info", c); }
  std::int32_t OnSelfMicroblog(XOBRA_CIM*, const Container& c) override { return Add("self_microblog", c); }
  std::int32_t OnSelfStatus(XOBRA_CIM*, const Container& c) override { return Add("self_status", c); }
  std::int32_t OnTyping(XOBRA_CIM*, const Container& c) override { return Add("typing", c); }
  std::int32_t OnOperation(const Container& c) override { return Add("operation", c); }
  std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) override {
    logins.push_back(std::dynamic_pointer_cast<XOBRA_CTazuLogin>(login));
    return Add("login_data", nullptr);
  }
  std::int32_t InvokeCallback(XOBRA_CIM*, const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override {
    messages.push_back(message);
    return Add("message", nullptr);
  }
  std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                   const std::shared_ptr<XOBRA_CFtTransferData>& record) override {
    transfers.emplace_back(contact, record);
    return Add("transfer", nullptr);
  }

  std::vector<Container> Of(const std::string& kind) const {
    std::vector<Container> out;
    for (const auto& [k, c] : reports)
      if (k == kind) out.push_back(c);
    return out;
  }
  std::size_t Count(const std::string& kind) const {
    std::size_t n = 0;
    for (const auto& entry : reports)
      if (entry.first == kind) ++n;
    return n;
  }

  std::vector<std::pair<std::string, Container>> reports;
  std::vector<std::shared_ptr<XOBRA_CTazuLogin>> logins;
  std::vector<std::shared_ptr<XOBRA_CBaseIMMessage>> messages;
  std::vector<std::pair<std::shared_ptr<XOBRA_CCLContact>, std::shared_ptr<XOBRA_CFtTransferData>>> transfers;

 private:
  std::int32_t Add(const char* kind, const Container& c) {
    reports.emplace_back(kind, c);
    return 0;
  }
};

// Settings in memory with the usage counters.
class CountingSettings : public velkin_test::MapSettings {
 public:
  void IncrementStatCounter(XOBRA_CIM*, const XOBRA_CString& name) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters[N(name)];
  }
  void SetStatValue(XOBRA_CIM*, const XOBRA_CString& name, std::int32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    values[N(name)] = value;
  }
  void MarkStat(XOBRA_CIM*) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++marks;
  }
  void AddStatEvent(XOBRA_CIM*, const std::shared_ptr<IMStat::QaroError>& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    errors.push_back(record);
  }
  int Counter(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return counters[name];
  }
  std::optional<std::int32_t> Value(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
  }

  std::map<std::string, int> counters;
  std::map<std::string, std::int32_t> values;
  int marks = 0;
  std::vector<std::shared_ptr<IMStat::QaroError>> errors;

 private:
  std::mutex lock_;
};

// An event record read from XML as the event stream reads it.
template <class R>
std::shared_ptr<R> ReadEvent(const std::string& xml) {
  XMLTag root(nullptr);
  auto record = std::make_shared<R>();
  if (root.Parse(U(xml))) (void)record->Parse(&root);
  return record;
}

inline std::string Buddy(const std::string& aimId, const std::string& more = "") {
  return "<buddy><aimId>" + aimId + "</aimId>" + more + "</buddy>";
}
inline std::string Group(const std::string& name, const std::string& buddies, const std::string& service = "") {
  return "<group><name>" + name + "</name><service>" + service + "</service><buddies>" + buddies +
         "</buddies></group>";
}
inline std::string BuddyListXml(const std::string& groups) {
  return "<event><type>buddylist</type><eventData><groups>" + groups + "</groups></eventData></event>";
}

}  // namespace tazu_messages_test
