// Fakes for the session-part tests: a settings store that keeps record
// files and history records in memory, a root dispatcher that records what
// it is handed, and a Velkin session of "me@velkin.ua".
#pragma once

#include "tests/support/tlv_bytes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dispatcher/im/incompleted_operation.h"
#include "core/dispatcher/im/session_parts_host.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/contacts_tree.h"
#include "core/model/history/history_messages.h"
#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/core/box.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/velkin_test_session.h"
#include "tests/support/hex_bytes.h"

namespace session_test {

using velkin_test::Bytes;

// --- hand-written TLV bytes ---
inline void PutHeader(Bytes& out, std::int16_t tag, std::uint32_t length) {
  // A header is six bytes, high byte first: two for the tag and four for the payload length, which
  // does not include the header. Tag 25 with length 8 gives 00 19 00 00 00 08. The cast to
  // unsigned keeps the shift well defined for a negative tag.
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(tag) >> 8));
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(tag) & 0xFF));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>((length >> s) & 0xFF));
}
// Ten bytes in all, value high byte first. I32(55, 19900101) ends in 01 2F A6 C5.
inline Bytes I32(std::int16_t tag, std::uint32_t v) {
  Bytes out;
  PutHeader(out, tag, 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>((v >> s) & 0xFF));
  return out;
}
// Fourteen bytes in all. For kNow the payload is 01 D8 82 CB 9B 20 80 00.
inline Bytes I64(std::int16_t tag, std::uint64_t v) {
  Bytes out;
  PutHeader(out, tag, 8);
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>((v >> s) & 0xFF));
  return out;
}
// The length is in bytes, two for each UTF-16 unit, and the units are stored low byte first,
// unlike the header and the numbers. Tag 27 with "hi" gives 00 1B 00 00 00 04 68 00 69 00.
inline Bytes Str(std::int16_t tag, std::u16string_view text) {
  Bytes out;
  PutHeader(out, tag, static_cast<std::uint32_t>(text.size() * 2));
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}
// The payload is joined first because the header needs its size. With no parts the result is a
// header of length zero, the form of an empty list.
inline Bytes Nest(std::int16_t tag, std::initializer_list<Bytes> parts) {
  Bytes payload;
  for (const auto& p : parts) payload.insert(payload.end(), p.begin(), p.end());
  Bytes out;
  PutHeader(out, tag, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
// Joins records without a header around them, for building a field list in steps.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One stored call record, as the history holds it.
struct StoredCall {
  XOBRA_CString account;
  XOBRA_CString contact;
  // Identifies a record only together with the contact; RewriteHistoryMessage compares both.
  std::int64_t id = -1;
  std::int32_t state = 0;
  std::int32_t endReason = 0;
  std::uint32_t duration = 0;
  std::int32_t direction = 0;
  bool initiator = false;
  std::int64_t time = 0;
  std::int32_t type = 0;
  XOBRA_CString from;
  platform::Guid callId;
};

// Record files and history in memory.
class FakeSettings : public velkin_test::NullSettings {
 public:
  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    // Counts each call before anything can fail, so calls that throw and records that are not call
    // records are included.
    ++appends;
    // Throws before the record is touched: it gets no id and the history stays as it was. With
    // throwOnAppend at 2 just the second append fails and the third goes through.
    if (throwOnAppend == appends) throw std::runtime_error("disk full");
    auto cdr = std::dynamic_pointer_cast<XOBRA_CHistoryMessageCDR>(record);
    if (!cdr) return;
    // The id is written back into the caller's record, which lets a later rewrite find the entry,
    // and it must be set before the snapshot so that the stored copy has it too. Ids run 0, 100,
    // 200 by default.
    record->m_header.m_messageId = nextId;
    nextId += 100;
    history.push_back(Snapshot(*cdr));
  }
  // Replaces the first entry with the same contact and id, keeping its place in the history.
  // Returns false when nothing matches or the record is not a call; the attempt is counted either
  // way.
  bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    ++rewrites;
    auto cdr = std::dynamic_pointer_cast<XOBRA_CHistoryMessageCDR>(record);
    if (!cdr) return false;
    for (auto& stored : history) {
      if (stored.contact == record->m_header.m_contact && stored.id == record->m_header.m_messageId) {
        stored = Snapshot(*cdr);
        return true;
      }
    }
    return false;
  }

  // The plain record, as the store would compress it.
  bool SaveTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    // Count and order are noted before the outcome is known, so both include failed saves.
    ++saves[path.ToPlatformString().Str()];
    saveOrder.push_back(path.ToPlatformString().Str());
    Bytes bytes = velkin_test::TlvBytes(record);
    // An empty result leaves a file saved earlier under this path unchanged.
    if (bytes.empty()) return false;
    files[path.ToPlatformString().Str()] = std::move(bytes);
    // With failSaves set the bytes are stored all the same; just the result reports failure.
    return !failSaves;
  }
  bool LoadTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    auto it = files.find(path.ToPlatformString().Str());
    // A missing file returns false without touching the record. Otherwise the result is that of
    // parsing the bytes, so damaged content also ends in false.
    if (it == files.end()) return false;
    return velkin_test::ReadTlvBytes(it->second, record);
  }

  // Returns copies in the order in which the calls were appended.
  std::vector<StoredCall> CallsIn(const XOBRA_CString& contact) const {
    std::vector<StoredCall> out;
    for (const auto& s : history)
      if (s.contact == contact) out.push_back(s);
    return out;
  }

  // Keyed by the full path. Tests also fill it directly to offer a session a prepared file.
  std::map<std::u16string, Bytes> files;
  std::map<std::u16string, int> saves;
  std::vector<std::u16string> saveOrder;
  bool failSaves = false;
  std::vector<StoredCall> history;
  std::int64_t nextId = 0;
  int appends = 0;
  int rewrites = 0;
  int throwOnAppend = 0;  // the n-th append throws (0: none)

 private:
  // Copies the record field by field, so changes the caller makes afterwards do not reach the
  // history until a rewrite.
  static StoredCall Snapshot(const XOBRA_CHistoryMessageCDR& r) {
    StoredCall s;
    s.account = r.m_header.m_account;
    s.contact = r.m_header.m_contact;
    s.id = r.m_header.m_messageId;
    s.state = static_cast<std::int32_t>(r.m_callState);
    s.endReason = static_cast<std::int32_t>(r.m_callEndReason);
    s.duration = r.m_callDuration;
    s.direction = r.m_header.m_direction;
    s.initiator = r.m_callInitiator;
    s.time = r.m_time;
    s.type = r.m_header.m_type;
    s.from = r.m_header.m_from;
    s.callId = r.m_callId;
    return s;
  }
};

// Installs a fresh fake store for one test and removes it afterwards.
class SettingsScope {
 public:
  // The slot is initialised from settings, so settings must stay declared above slot_: members are
  // built in the order of declaration, not of this list.
  SettingsScope() : settings(std::make_shared<FakeSettings>()), slot_(settings) {}
  std::shared_ptr<FakeSettings> settings;

 private:
  velkin_test::ScopedSettingsSlot slot_;
};

// One notification: the name its handler passes to Record, and the container that came with it.
struct Report {
  std::string operation;
  platform::Ref<GUI::CValueContainer> container;
};

// The container handlers share one reports list, which keeps the order between different kinds of
// notification. Call messages have a list of their own and a result that the test can choose.
class FakeRootDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnContactListReceived(XOBRA_CIM*, const Container& c) override { return Record("contact_list", c); }
  std::int32_t OnIncomingCall(const Container& c) override { return Record("incoming_call", c); }
  std::int32_t OnCallMessage(const p2p::InviteRecord& message,
                             const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    // Stored before the hook runs, so the hook already finds the message in the list. If a hook is
    // set, its result is used and callMessageResult is ignored.
    messages.push_back(message);
    if (onCallMessage) return onCallMessage(message, contact);
    return callMessageResult;
  }
  std::int32_t OnCallState(const Container& c) override { return Record("call_state", c); }
  std::int32_t OnCallAux(const Container& c) override { return Record("call_aux", c); }
  std::int32_t OnVideoState(const Container& c) override { return Record("video_state", c); }

  std::vector<Report> reports;
  std::vector<p2p::InviteRecord> messages;
  std::int32_t callMessageResult = 1;
  std::function<std::int32_t(const p2p::InviteRecord&, const std::shared_ptr<XOBRA_CCLContact>&)> onCallMessage;

 private:
  std::int32_t Record(const char* op, const Container& c) {
    reports.push_back({op, c});
    return 0;
  }
};

// A Velkin session of "me@velkin.ua".
class TestSession : public velkin_test::VelkinTestSession, public XOBRA_ISessionPartsHost {
 public:
  // The constructor is private, which std::make_shared could not call, hence the plain new.
  static std::shared_ptr<TestSession> Create() { return std::shared_ptr<TestSession>(new TestSession()); }

  XOBRA_CIM* GetSessionObject() override { return this; }
  IIMRootDispatcher* GetRootDispatcher() override { return &root; }
  XOBRA_CString GetStorageKey() override { return XOBRA_CString(u"me@velkin.ua###velkin"); }
  // Clearing hasLogin is how a test gets a session without an account folder.
  XOBRA_CString GetAccountFolder() override { return hasLogin ? XOBRA_CString(u"velkin/me@velkin.ua") : XOBRA_CString(); }
  // Adds the key im_login_data to the container, which tests look for in a report to see that the
  // session was asked for its login.
  void WriteLoginData(const platform::Ref<GUI::CValueContainer>& container) override {
    auto login = platform::make<GUI::CValueContainer>();
    login->SetValue(u"login", platform::box(platform::String(u"me@velkin.ua")));
    container->SetValue(u"im_login_data", platform::Ref<platform::Object>(login));
  }
  XOBRA_CContactsTree& GetContactListTree() override { return m_contactList; }
  XOBRA_CContactsTree& GetServiceListTree() override { return serviceList; }
  std::shared_ptr<XOBRA_CCLContact> FindCallContact(const XOBRA_CString& login) override { return FindContact(login); }
  CIncompletedOperationStore& GetIncompletedOperations() override { return store; }
  bool SendCallFailure(const p2p::CallInfo& info) override {
    failures.push_back(info);
    // Only the fake store counts its history; a real store answers -1.
    auto fake = std::dynamic_pointer_cast<FakeSettings>(XOBRA_GetSettings());
    // Remembers how many calls the history held at this moment, so a test can tell whether the
    // call was recorded before or after the failure was sent.
    historyAtFailure = fake ? static_cast<int>(fake->history.size()) : -1;
    return false;
  }

  // A contact "login" in a group "Friends" of the contact list.
  std::shared_ptr<XOBRA_CCLContact> AddFriend(const XOBRA_CString& login) {
    // The group is created on the first call and reused afterwards, so all friends end up in one
    // group. The login is not checked for duplicates here.
    auto group = m_contactList.FindGroup(u"Friends");
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(u"Friends");
      group->SetNick(u"Friends");
      m_contactList.InsertItem(group);
    }
    auto contact = CreateContact(CreateUserStatus(1));
    contact->SetLogin(login);
    contact->SetNick(login);
    m_contactList.AddContact(contact, group);
    return contact;
  }

  FakeRootDispatcher root;
  // This tree and the store below are declared after root, so they are destroyed before it.
  XOBRA_CContactsTree serviceList{this};
  CIncompletedOperationStore store{this};
  std::vector<p2p::CallInfo> failures;
  // Stays -1 until a failure has been sent.
  int historyAtFailure = -1;
  bool hasLogin = true;

 private:
  TestSession() = default;
};

// A missing key and an empty text both give an empty string; check GetValue where the difference
// matters. A value that is present has to be a boxed string.
inline std::u16string TextOf(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key) {
  auto value = container->GetValue(key);
  if (!value) return std::u16string();
  return platform::unbox<platform::String>(value).Str();
}

}  // namespace session_test

// The name the fuzz targets still use.
namespace sessiontest = session_test;
