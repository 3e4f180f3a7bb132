// A Velkin session logged in to the loopback Velkin server, for the presence
// and contact-list suites: a dispatcher that records every report with its
// container, an in-memory settings store that keeps the cache files, and
// builders of packet bodies (little-endian words, 8-bit and UTF-16LE
// length-prefixed strings) for the server's scripts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher/call_engine_interface.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/ft/transfer_records.h"
#include "core/model/messages/base_im_message.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/containers/value_container.h"
#include "core/velkin/velkin_im.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"
#include "tests/servers/test_pki.h"
#include "tests/servers/velkin_test_server.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/require_tool.h"
#include "tests/support/root_queue.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/tlv_bytes.h"

namespace velkin_test {

using namespace std::chrono_literals;

// ---- container reading ----

inline platform::Ref<GUI::CValueContainer> Sub(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  return c ? platform::as<GUI::CValueContainer>(c->GetValue(platform::String(key))) : nullptr;
}
inline std::optional<std::int32_t> Int(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  return c ? platform::try_unbox<std::int32_t>(c->GetValue(platform::String(key))) : std::nullopt;
}
inline std::optional<std::uint32_t> UInt(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  return c ? platform::try_unbox<std::uint32_t>(c->GetValue(platform::String(key))) : std::nullopt;
}
inline std::optional<bool> Bool(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  return c ? platform::try_unbox<bool>(c->GetValue(platform::String(key))) : std::nullopt;
}
inline std::u16string Str(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  if (!c) return u"<none>";
  auto v = platform::try_unbox<platform::String>(c->GetValue(platform::String(key)));
  return v ? std::u16string(v->View()) : u"<none>";
}
// The items of a list value.
inline std::vector<platform::Ref<platform::Object>> Items(const platform::Ref<GUI::CValueContainer>& c,
                                                          const char16_t* key) {
  std::vector<platform::Ref<platform::Object>> out;
  auto list = c ? platform::as<GUI::CObjectsCustomList>(c->GetValue(platform::String(key))) : nullptr;
  if (!list) return out;
  for (auto item = list->First(); item; item = list->Next()) out.push_back(item);
  return out;
}
// The keys of a container, sorted.
inline std::vector<std::u16string> Keys(const platform::Ref<GUI::CValueContainer>& c) {
  std::vector<std::u16string> keys;
  if (!c) return keys;
  for (auto pair = c->First(); pair; pair = c->Next()) keys.emplace_back(pair->Key().View());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// ---- recording ----

struct Recorded {
  std::string kind;
  platform::Ref<GUI::CValueContainer> container;
};

class RecordingRootDispatcher : public NullRootDispatcher {
 public:
  std::int32_t OnSelfStatus(XOBRA_CIM*, const Container& c) override { return Add("self_status", c); }
  std::int32_t OnContactUpdate(XOBRA_CIM*, const Container& c) override { return Add("contact_update", c); }
  std::int32_t OnSelfInfo(XOBRA_CIM*, const Container& c) override { return Add("self_info", c); }
  std::int32_t OnSelfMicroblog(XOBRA_CIM*, const Container& c) override { return Add("self_microblog", c); }
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container& c) override { return Add("request_result", c); }
  std::int32_t OnContactListReceived(XOBRA_CIM*, const Container& c) override { return Add("contact_list", c); }
  std::int32_t OnLoggedOut(XOBRA_CIM*, const Container& c) override { return Add("logged_out", c); }
  std::int32_t OnIncomingMessage(const Container& c) override { return Add("incoming_message", c); }
  std::int32_t OnAuthorizationRequest(const Container& c) override { return Add("authorization_request", c); }
  std::int32_t OnMultichatSystemMessage(const Container& c) override { return Add("multichat_system", c); }
  std::int32_t OnMultichatContacts(const Container& c) override { return Add("multichat_contacts", c); }
  std::int32_t OnOperation(const Container& c) override { return Add("operation", c); }
  std::int32_t OnFileTransfer(const Container& c) override { return Add("file_transfer", c); }
  // The file-transfer engine's and the call engine's side: what reaches
  // them is kept with its contact.
  std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                   const std::shared_ptr<XOBRA_CFtTransferData>& record) override {
    ftEvents.push_back({contact, record});
    return Add("ft_event", nullptr);
  }
  std::int32_t OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>& message,
                                const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    signals.push_back({message, contact});
    return Add("call_signal", nullptr);
  }
  // Keeps the message and lets it deliver itself (history, then its own
  // report), as the root dispatcher does.
  std::int32_t InvokeCallback(XOBRA_CIM* session, const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override {
    messages.push_back(message);
    Add("message", nullptr);
    return message ? message->Deliver(this, session) : 0;
  }
  std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) override {
    loginUpdates.push_back(login);
    return Add("login_data", nullptr);
  }

  std::vector<platform::Ref<GUI::CValueContainer>> Of(const std::string& kind) const {
    std::vector<platform::Ref<GUI::CValueContainer>> out;
    for (const Recorded& r : reports) {
      if (r.kind == kind) out.push_back(r.container);
    }
    return out;
  }
  std::size_t Count(const std::string& kind) const { return Of(kind).size(); }

  // Accessed on the test thread only (it is the root thread).
  std::vector<Recorded> reports;
  std::vector<std::shared_ptr<XOBRA_CIMLoginData>> loginUpdates;
  std::vector<std::shared_ptr<XOBRA_CBaseIMMessage>> messages;
  std::vector<std::pair<std::shared_ptr<XOBRA_CCLContact>, std::shared_ptr<XOBRA_CFtTransferData>>> ftEvents;
  std::vector<std::pair<std::shared_ptr<p2p::SignallingMessage>, std::shared_ptr<XOBRA_CCLContact>>> signals;

 private:
  std::int32_t Add(const char* kind, const Container& c) {
    reports.push_back({kind, c});
    return 0;
  }
};

// Cache files in memory; counts the login statistics marks.
class MemorySettings : public NullSettings {
 public:
  bool SaveTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    files[std::u16string(path.View())] = TlvBytes(record);
    ++saves;
    return true;
  }
  bool LoadTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    auto it = files.find(std::u16string(path.View()));
    return it != files.end() && ReadTlvBytes(it->second, record);
  }
  void MarkStat(XOBRA_CIM*) override { ++marks; }
  void IncrementStatCounter(XOBRA_CIM*, const XOBRA_CString& name) override {
    counters.emplace_back(name.View());
  }

  std::map<std::u16string, std::vector<std::uint8_t>> files;
  int saves = 0;
  int marks = 0;
  std::vector<std::u16string> counters;
};

// ---- packet bodies ----

class Body {
 public:
  Body& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  // 8-bit text (ASCII in the tests).
  Body& Lps(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
    return *this;
  }
  // UTF-16LE text of ASCII characters.
  Body& LpsW(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size() * 2));
    for (char c : text) {
      bytes_.push_back(c);
      bytes_.push_back('\0');
    }
    return *this;
  }
  Body& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& Str() const { return bytes_; }
  operator std::string() const { return bytes_; }

 private:
  std::string bytes_;
};

// Hand-written hex (blanks allowed) as the bytes of a body.
inline std::string HexBytes(std::string_view text) {
  const Bytes bytes = Hex(text);
  return std::string(bytes.begin(), bytes.end());
}

// The bytes as lower-case hex digits, and hand-written hex (blanks allowed)
// in that form, to compare bodies in readable failures.
inline std::string Hex(const std::string& bytes) {
  return ToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
inline std::string H(std::string_view text) { return ToHex(Hex(text)); }

// ---- the fixture ----

// The session reports to a `Dispatcher` (RecordingRootDispatcher unless a
// suite records its own way).
template <class Dispatcher = RecordingRootDispatcher>
class BasicVelkinSessionHarness : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = std::make_unique<TestPki>(); }
  static void TearDownTestSuite() { pki_.reset(); }

  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(pki_->Ok(), "the openssl command-line tool could not make the test certificates");
    platform::net::TlsSettings::SetAdditionalCaFile(pki_->CaFile());
    server_ = std::make_unique<VelkinTestServer>(pki_->ServerCert(), pki_->ServerKey());
    options_.balancerAddress = XOBRA_CString(platform::Utf8ToUtf16(server_->BalancerAddress()));
    options_.reconnectDelayMs = 300;
    options_.connectTimeoutMs = 2000;
    options_.balancerLineTimeoutMs = 2000;
    options_.loginTimeoutMs = 5000;
    options_.sweepPeriodMs = 50;
    options_.pingTickMs = 50;
    options_.logoutWriteMs = 2000;
    options_.photoServiceUrl = u"http://photos.test/";
    options_.tazuAccountSuffix = u"tazu.test";
  }
  void TearDown() override {
    if (session_) {
      // The session's timer posts to queue_, which goes with the fixture:
      // work still holding the session is waited for, so the session never
      // outlives the queue it posts to.
      std::weak_ptr<XOBRA_CVelkinIM> gone = session_;
      session_->Disconnect();
      session_.reset();
      EXPECT_TRUE(PumpUntil([&] { return gone.expired(); }, 10000ms)) << "the session outlived its test";
    }
    PumpFor(0ms);
    server_.reset();
    platform::net::TlsSettings::SetAdditionalCaFile("");
  }

  // The session (not connected), made by `make` when given.
  void MakeSession(std::function<std::shared_ptr<XOBRA_CVelkinIM>(std::shared_ptr<XOBRA_CIMLoginData>)> make = {}) {
    login_ = std::make_shared<XOBRA_CVelkinLogin>();
    login_->SetLogin(u"alice@velkin.net");
    login_->SetPassword(u"secret");
    session_ = make ? make(login_) : std::make_shared<XOBRA_CVelkinIM>(login_, &dispatcher_, queue_.get(), options_);
  }
  // Connects with `status` as the requested status.
  void Connect(std::int32_t status = XOBRA_CIMUserStatus::kOnline) {
    auto requested = std::make_shared<XOBRA_CIMUserStatus>(status, XOBRA_CString(), XOBRA_CString());
    session_->SetRequestedStatus(requested);
    session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(*requested));
  }
  // Script, session, login; true once the login has completed.
  bool StartOnline(const VelkinServerScript& script, std::int32_t status = XOBRA_CIMUserStatus::kOnline) {
    server_->SetScript(script);
    if (!session_) MakeSession();
    Connect(status);
    return PumpUntil([&] {
      for (const auto& c : dispatcher_.Of("self_status")) {
        if (Int(c, u"status_id") == status) return true;
      }
      return false;
    });
  }

  template <typename Pred>
  bool PumpUntil(Pred done, std::chrono::milliseconds timeout = 8000ms) {
    return velkin_test::PumpUntil(*queue_, done, timeout);
  }
  void PumpFor(std::chrono::milliseconds time) { velkin_test::PumpFor(*queue_, time); }
  bool WaitReports(const std::string& kind, std::size_t n, std::chrono::milliseconds timeout = 8000ms) {
    return PumpUntil([&] { return dispatcher_.Count(kind) >= n; }, timeout);
  }
  // `script` with the contact list `list` after the login ack; true once
  // online with the list reported.
  bool StartWithList(VelkinServerScript script, const std::string& list) {
    script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, list));
    return StartOnline(script) && WaitReports("contact_list", 1);
  }
  // Runs the session until the server has seen `n` packets of `code`.
  bool WaitServer(std::uint32_t code, int n, std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return server_->Count(code) >= n; }, timeout);
  }
  // Sends the header-only `code` and waits until the server saw it (after
  // everything the session sent before), then runs for `settle` what came
  // back.
  void RoundTrip(std::uint32_t code, std::chrono::milliseconds settle = 100ms) {
    const int before = server_->Count(code);
    Trigger(code);
    ASSERT_TRUE(WaitServer(code, before + 1, 5000ms));
    PumpFor(settle);
  }
  // Sends a header-only packet with `code`: the server's onPacket sees it
  // after everything the session sent before.
  void Trigger(std::uint32_t code) {
    session_->PostToConnection(std::make_shared<DwexMessage>(code, DwexMessage::NewSequenceNumber()));
  }
  std::vector<VelkinPacket> PacketsOf(std::uint32_t msg) const {
    std::vector<VelkinPacket> out;
    for (const VelkinPacket& p : server_->Packets()) {
      if (p.header.msg == msg) out.push_back(p);
    }
    return out;
  }

  static inline std::unique_ptr<TestPki> pki_;
  std::shared_ptr<MemorySettings> settings_ = std::make_shared<MemorySettings>();
  ScopedSettingsSlot settingsSlot_{settings_};
  std::unique_ptr<VelkinTestServer> server_;
  XOBRA_VelkinOptions options_;
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT stop_ = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> queue_ =
      std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, stop_);
  Dispatcher dispatcher_;
  std::shared_ptr<XOBRA_CVelkinLogin> login_;
  std::shared_ptr<XOBRA_CVelkinIM> session_;
};

using VelkinSessionHarness = BasicVelkinSessionHarness<>;

}  // namespace velkin_test

namespace velkin_test {

// One contact record of the contact list (mask "uussuussssusuuussss").
struct ListContact {
  std::uint32_t flags = 0;
  std::uint32_t group = 0;
  std::string login;
  std::string nick;
  std::uint32_t serverFlags = 0;
  std::uint32_t status = 1;
  std::string phones;
  std::string statusName;
  std::string title;
  std::string description;
  std::uint32_t features = 0;
  std::string client;
  std::uint64_t microblogId = 0;
  std::uint32_t microblogTime = 0;
  std::string microblog;
  std::string microblog2;
  std::string microblog3;
};

struct ListGroup {
  std::uint32_t flags = 0;
  std::string name;
};

// A contact-list body: status 0, the groups (numbered by position), the
// contacts, each with an empty extension list.
inline std::string ContactListBody(const std::vector<ListGroup>& groups, const std::vector<ListContact>& contacts) {
  Body b;
  b.U32(0).U32(static_cast<std::uint32_t>(groups.size())).Lps("us").Lps("uussuussssusuuussss");
  for (const ListGroup& g : groups) b.U32(g.flags).LpsW(g.name);
  for (const ListContact& c : contacts) {
    b.U32(c.flags).U32(c.group).Lps(c.login).LpsW(c.nick).U32(c.serverFlags).U32(c.status).Lps(c.phones);
    b.Lps(c.statusName).LpsW(c.title).LpsW(c.description).U32(c.features).Lps(c.client);
    b.U32(static_cast<std::uint32_t>(c.microblogId)).U32(static_cast<std::uint32_t>(c.microblogId >> 32));
    b.U32(c.microblogTime).LpsW(c.microblog).LpsW(c.microblog2).LpsW(c.microblog3);
    b.U32(0);  // extension list: an empty packed block
  }
  return b;
}

}  // namespace velkin_test
