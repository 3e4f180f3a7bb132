// Helpers of the session-base tests: a root dispatcher that records every
// report, a settings store of plain values, record files and history
// records, a root queue the test thread runs by hand, and a test session
// whose connection thread is a plain message-queue thread the test can watch
// and drive (work posted into its queue runs on the thread).
#pragma once

#include "tests/support/tlv_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher/im/im_connection_thread.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/history/history_message.h"
#include "core/model/operation/base_operation_data.h"
#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/core/box.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"
#include "tests/support/map_settings.h"
#include "tests/support/root_queue.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/velkin_test_session.h"

namespace session_test {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

// One call of the root dispatcher.
struct Report {
  std::string operation;
  // Null for the callbacks that have no session parameter. It does not keep the session alive, so
  // after a reset use it only for comparing, not for calls.
  XOBRA_CIM* session = nullptr;
  // The reference that was passed in, not a copy: a test can compare it by identity, and a later
  // change to the container shows here too. Null for callbacks that carry no container.
  ContainerRef container;
};

// Every override passes through Add, which stores its name, session and container under the lock,
// since reports may arrive on another thread than the test's. The answer is 0 except for
// OnCallMessage. Arguments that are neither a session nor a container are dropped, apart from the
// invite record. The readers hand out copies, so a test can loop over them while more reports come
// in.
class RecordingDispatcher : public IIMRootDispatcher {
 public:
  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }
  // Takes no lock of its own: Reports() locks and returns a copy, and locking again around it
  // would deadlock, as the mutex is not recursive. Matches keep the order in which they arrived.
  std::vector<Report> Reports(const std::string& operation) const {
    std::vector<Report> out;
    for (const Report& r : Reports()) {
      if (r.operation == operation) out.push_back(r);
    }
    return out;
  }
  // Drops the reports only; the recorded call messages stay.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.clear();
  }

  std::int32_t Reserved0(XOBRA_CIM* s, XOBRA_CONNECTION_STATE) override { return Add("Reserved0", s, nullptr); }
  std::int32_t OnContactListReceived(XOBRA_CIM* s, const Container& c) override {
    return Add("OnContactListReceived", s, c);
  }
  std::int32_t OnRequestResult(XOBRA_CIM* s, const Container& c) override { return Add("OnRequestResult", s, c); }
  std::int32_t OnLoginRequest(const Container& c) override { return Add("OnLoginRequest", nullptr, c); }
  std::int32_t AddLogin(const Container& c) override { return Add("AddLogin", nullptr, c); }
  std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>&) override {
    return Add("UpdateLoginData", nullptr, nullptr);
  }
  std::int32_t OnIncomingMessage(const Container& c) override { return Add("OnIncomingMessage", nullptr, c); }
  std::int32_t OnIncomingFileSharing(const Container& c) override { return Add("OnIncomingFileSharing", nullptr, c); }
  std::int32_t OnAuthorizationRequest(const Container& c) override {
    return Add("OnAuthorizationRequest", nullptr, c);
  }
  std::int32_t OnContactUpdate(XOBRA_CIM* s, const Container& c) override { return Add("OnContactUpdate", s, c); }
  std::int32_t OnContactsStatuses(XOBRA_CIM* s, const Container& c) override {
    return Add("OnContactsStatuses", s, c);
  }
  std::int32_t OnSelfInfo(XOBRA_CIM* s, const Container& c) override { return Add("OnSelfInfo", s, c); }
  std::int32_t OnSelfMicroblog(XOBRA_CIM* s, const Container& c) override { return Add("OnSelfMicroblog", s, c); }
  std::int32_t OnSelfStatus(XOBRA_CIM* s, const Container& c) override { return Add("OnSelfStatus", s, c); }
  std::int32_t InvokeCallback(XOBRA_CIM* s, const std::shared_ptr<XOBRA_CBaseIMMessage>&) override {
    return Add("InvokeCallback", s, nullptr);
  }
  std::int32_t OnLoggedOut(XOBRA_CIM* s, const Container& c) override { return Add("OnLoggedOut", s, c); }
  std::int32_t OnContactHistoryLoaded(const Container& c) override { return Add("OnContactHistoryLoaded", nullptr, c); }
  std::int32_t OnRecentCalls(const Container& c) override { return Add("OnRecentCalls", nullptr, c); }
  std::int32_t OnIMCreated(XOBRA_CIM* s, const Container& c) override { return Add("OnIMCreated", s, c); }
  std::int32_t OnTyping(XOBRA_CIM* s, const Container& c) override { return Add("OnTyping", s, c); }
  std::int32_t OnIncomingCall(const Container& c) override { return Add("OnIncomingCall", nullptr, c); }
  std::int32_t OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>&,
                                const std::shared_ptr<XOBRA_CCLContact>&) override {
    return Add("OnCallSignalling", nullptr, nullptr);
  }
  // Answers callMessageResult (the call engine took the signal when non-zero).
  std::int32_t OnCallMessage(const p2p::InviteRecord& message, const std::shared_ptr<XOBRA_CCLContact>&) override {
    // Add takes and releases the lock itself, so it has to come before the guard on the next line.
    // Called under the guard it would deadlock.
    Add("OnCallMessage", nullptr, nullptr);
    std::lock_guard<std::mutex> guard(lock_);
    callMessages_.push_back(message);
    return callMessageResult;
  }
  std::vector<p2p::InviteRecord> CallMessages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return callMessages_;
  }

  // Tests set this directly and without the lock, so set it before another thread can deliver a
  // call message.
  std::int32_t callMessageResult = 1;
  std::int32_t OnCallState(const Container& c) override { return Add("OnCallState", nullptr, c); }
  std::int32_t OnCallAux(const Container& c) override { return Add("OnCallAux", nullptr, c); }
  std::int32_t OnVideoState(const Container& c) override { return Add("OnVideoState", nullptr, c); }
  std::int32_t OnCallControl(const Container& c) override { return Add("OnCallControl", nullptr, c); }
  std::int32_t OnRequestResultEx(XOBRA_CIM* s, const Container& c) override {
    return Add("OnRequestResultEx", s, c);
  }
  std::int32_t OnOperation(const Container& c) override { return Add("OnOperation", nullptr, c); }
  std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>&,
                                   const std::shared_ptr<XOBRA_CFtTransferData>&) override {
    return Add("OnFileTransferEvent", nullptr, nullptr);
  }
  std::int32_t OnMultichatContacts(const Container& c) override { return Add("OnMultichatContacts", nullptr, c); }
  std::int32_t OnMultichatSystemMessage(const Container& c) override {
    return Add("OnMultichatSystemMessage", nullptr, c);
  }
  std::int32_t OnFileTransfer(const Container& c) override { return Add("OnFileTransfer", nullptr, c); }
  std::int32_t OnNewMail(const Container& c) override { return Add("OnNewMail", nullptr, c); }

 private:
  // The name given here is the string that tests pass to Reports(operation). It must match the
  // override's name exactly, or the filter finds nothing.
  std::int32_t Add(const char* operation, XOBRA_CIM* session, const Container& container) {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.push_back(Report{operation, session, container});
    return 0;
  }

  mutable std::mutex lock_;
  std::vector<Report> reports_;
  std::vector<p2p::InviteRecord> callMessages_;
};

// Plain values by key (every write kept in order), history ids and record
// files.
class ValueStore : public velkin_test::MapSettings {
 public:
  // Gives the record the next id (1, 2, ...) and keeps its conversation key.
  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Counted up before use, so the first record gets 1. The id is written into the caller's own
    // record, which is how the caller learns it.
    record->m_header.m_messageId = ++lastHistoryId_;
    appended_.push_back(std::u16string(record->m_header.m_contact.View()));
  }
  std::vector<std::u16string> Appended() {
    std::lock_guard<std::mutex> guard(lock_);
    return appended_;
  }
  // Record files, kept as the bytes of their record tree.
  bool SaveTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    // The record is turned into bytes at once, so later changes to it do not reach the stored
    // file. Saving to a path that is already there replaces its bytes.
    std::vector<std::uint8_t> bytes = velkin_test::TlvBytes(record);
    std::lock_guard<std::mutex> guard(lock_);
    files_[std::u16string(path.View())] = std::move(bytes);
    return true;
  }
  // A path that was never saved gives false and leaves the record untouched. The bytes are copied
  // under the lock and parsed after it is released, so the lock covers only the map lookup.
  bool LoadTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    std::vector<std::uint8_t> bytes;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = files_.find(std::u16string(path.View()));
      if (it == files_.end()) return false;
      bytes = it->second;
    }
    return velkin_test::ReadTlvBytes(bytes, record);
  }
  bool HasFile(const std::u16string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    return files_.count(path) != 0;
  }

 private:
  std::mutex lock_;
  std::map<std::u16string, std::vector<std::uint8_t>> files_;
  std::int64_t lastHistoryId_ = 0;
  std::vector<std::u16string> appended_;
};

using ScopedStore = velkin_test::ScopedSettingsSlot;

// The root thread's queue, run by the test thread.
using velkin_test::RootQueue;

// A connection thread that only serves its queue until it is stopped.
class TestConnectionThread : public XOBRA_CIMConnectionThread {
 public:
  using XOBRA_CIMConnectionThread::XOBRA_CIMConnectionThread;
  // A thread counts as started once it has an action.
  bool IsStarted() const { return GetAction() != nullptr; }
  // Stop closes the events.
  bool IsStopped() const { return !GetStopEvent(); }
};

// A Velkin-like session that records what the base asks of the network.
class TestSession : public velkin_test::VelkinTestSession {
 public:
  // The constructor is private, so every session ends up owned by a shared_ptr.
  // CreateConnectionThread needs that: weak_from_this() would be empty for an object that no
  // shared_ptr owns. make_shared cannot reach the private constructor, hence the plain new.
  static std::shared_ptr<TestSession> Create(XOBRA_CMessageQueue* queue, IIMRootDispatcher* dispatcher,
                                             bool withLogin = true) {
    return std::shared_ptr<TestSession>(new TestSession(queue, dispatcher, withLogin));
  }

  // Null when the session was created with withLogin false; the base has to cope with that.
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return record; }
  void SetLoginData(std::shared_ptr<XOBRA_CIMLoginData> r) override { record = std::move(r); }

  void CreateConnectionThread() override {
    // The thread gets a weak reference, so session and thread do not keep each other alive. The
    // current error detail goes along with it: after a break with detail 9, the second thread
    // starts with 9.
    auto thread = std::make_shared<TestConnectionThread>(weak_from_this(), GetRootQueue(), m_errorDetail);
    // Kept here as well, so that a test can still look at a thread after the session has replaced
    // or dropped it.
    threads.push_back(thread);
    m_connectionThread = thread;
  }
  void ResetConnection() override { ++resets; }
  void SendLogout() override { ++logouts; }
  bool OnConnectionStopped() override {
    ++stops;
    return true;
  }
  bool ApplyStatus(const StatusPtr& status) override {
    // A null status is recorded as -1, so the call still leaves a trace in the list.
    applied.push_back(status ? status->GetCode() : -1);
    return true;
  }
  void RefreshContactList() override { ++refreshes; }
  // Recorded; written to the cache files only when writeCaches is set.
  bool SaveContactList(std::int32_t mode) override {
    // The mode is recorded in either case. With writeCaches off nothing is written, yet the answer
    // is true, so the caller goes on as after a good save.
    saves.push_back(mode);
    return writeCaches ? XOBRA_CIM::SaveContactList(mode) : true;
  }
  bool SendCallFailure(const p2p::CallInfo& info) override {
    // Keeps the id of the call and answers false, so the base sees a failure notice that was not
    // sent.
    failures.push_back(info.localCallId);
    return false;
  }
  XOBRA_CString GetAvatarUrl(const XOBRA_CString& login, bool big) override {
    // The prefix shows which size was asked for: "buddy" becomes "small:buddy" or "big:buddy".
    return XOBRA_CString(big ? u"big:" : u"small:") + login;
  }
  std::int32_t GetNotInListGroupService() override { return 1; }

  // Puts a contact with `code` into the group "Friends" of the contact list.
  std::shared_ptr<XOBRA_CCLContact> AddListedContact(const char16_t* login, std::int32_t code) {
    // The group is made on the first call and found by its login on later ones, so all the
    // contacts added here share it. Each contact gets its login before it enters the tree, where
    // FindContact looks for it by that login.
    auto group = FindGroup(XOBRA_CString(u"Friends"));
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(XOBRA_CString(u"Friends"));
      AddGroupToTree(group);
    }
    auto contact = CreateContact(CreateUserStatus(code));
    contact->SetLogin(XOBRA_CString(login));
    AddContactToTree(contact, group);
    return contact;
  }

  std::shared_ptr<XOBRA_CIMLoginData> record;
  // In order of creation: index 0 is the first connection, index 1 the one made by the first
  // reconnect.
  std::vector<std::shared_ptr<TestConnectionThread>> threads;
  int resets = 0;
  int logouts = 0;
  int stops = 0;
  int refreshes = 0;
  std::vector<std::int32_t> applied;
  std::vector<std::int32_t> saves;
  // Off by default, so that tests which only watch the calls leave no files in the store.
  bool writeCaches = false;
  std::vector<platform::Guid> failures;

 private:
  TestSession(XOBRA_CMessageQueue* queue, IIMRootDispatcher* dispatcher, bool withLogin)
      : VelkinTestSession(queue, dispatcher) {
    // The protocol name selects a Velkin record. The login "user" is the value that the tests look
    // for in im_login_data and in the record given to the bug report sender.
    if (withLogin) {
      record = XOBRA_CIMLoginData::Create(XOBRA_CString(u"velkin"));
      record->SetLogin(XOBRA_CString(u"user"));
    }
  }
};

// ---- reading reports ----

inline std::shared_ptr<XOBRA_CIMUserStatus> Status(std::int32_t code) {
  return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
}

inline std::u16string Str(const XOBRA_CString& s) { return std::u16string(s.View()); }

// Walks the pairs instead of asking GetValue, which answers null both for a missing key and for a
// key holding null. The position of the walk is kept in the container, so do not call this inside
// another walk over the same one.
inline bool Has(const ContainerRef& c, const char16_t* key) {
  for (auto pair = c->First(); pair; pair = c->Next()) {
    if (pair->Key().Str() == key) return true;
  }
  return false;
}

// Has no fallback for a missing key, unlike Text. Use it where the key must be there and hold
// exactly a T.
template <class T>
T Value(const ContainerRef& c, const char16_t* key) {
  return platform::unbox<T>(c->GetValue(key));
}

// A missing key and a null value both read as empty text; use Has where the difference matters.
inline std::u16string Text(const ContainerRef& c, const char16_t* key) {
  auto value = c->GetValue(key);
  return value ? platform::unbox<platform::String>(value).Str() : std::u16string();
}

// Gives back the nested object itself, not a copy, so tests can compare it by pointer.
inline ContainerRef Nested(const ContainerRef& c, const char16_t* key) {
  return platform::as<GUI::CValueContainer>(c->GetValue(key));
}

// The status codes of the OnSelfStatus reports, in order.
inline std::vector<std::int32_t> SelfStatusCodes(const RecordingDispatcher& d) {
  std::vector<std::int32_t> codes;
  for (const Report& r : d.Reports("OnSelfStatus")) codes.push_back(Value<std::int32_t>(r.container, u"status_id"));
  return codes;
}

}  // namespace session_test
