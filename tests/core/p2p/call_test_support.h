// Shared pieces of the call-engine suites: a recording session (the call
// operations of a network session, answered from a script), contacts of
// it, a task queue that stands for the root queue (the test thread runs
// the tasks), and a fixture that installs the fake call library.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "platform/core/box.h"
#include "core/model/velkin_contact.h"
#include "core/p2p/base_call.h"
#include "core/p2p/call_engine.h"
#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "core/p2p/webrtc_call.h"
#include "core/p2p/webrtc_peer.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/support/fake_voip.h"
#include "tests/support/velkin_test_session.h"

namespace call_test {

// Tasks posted for the root thread; the test thread runs them.
class TaskQueue {
 public:
  // Takes the lock because tasks may be posted by library threads while the test thread drains the
  // queue.
  void Post(const p2p::ICallEngine::Task& task) {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(task);
  }
  // The returned function holds a plain pointer to this queue, so the queue must outlive the
  // engine it is given to.
  p2p::ICallEngine::TaskPoster Poster() {
    return [this](const p2p::ICallEngine::Task& task) { Post(task); };
  }
  // Runs the tasks queued now (not those they post); answers how many.
  int RunQueued() {
    // The queue is swapped out under the lock and the tasks run without it. A task that posts
    // another would otherwise block on the same mutex. If two tasks are queued and the first posts
    // a third, this returns 2 and the third waits for the next pass.
    std::deque<p2p::ICallEngine::Task> now;
    {
      std::lock_guard<std::mutex> guard(lock_);
      now.swap(tasks_);
    }
    for (auto& task : now) task();
    return static_cast<int>(now.size());
  }
  // Runs tasks (also new ones) until none is left.
  void RunAll() {
    // At most 1000 passes, so tasks that keep posting themselves cannot hang a test; in that case
    // some are still queued on return.
    for (int i = 0; i < 1000 && RunQueued() > 0; ++i) {
    }
  }
  // Runs tasks until `done()` or `timeout` (bounded); answers done().
  template <typename Pred>
  bool RunUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    // The predicate is tested before the clock, so a condition that already holds succeeds even
    // with a zero timeout. The limit is checked between passes only: a task that blocks is not
    // interrupted.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Sleeps only when nothing was queued, which gives other threads time to post without
      // slowing a busy queue.
      if (RunQueued() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.size();
  }

 private:
  std::mutex lock_;
  std::deque<p2p::ICallEngine::Task> tasks_;
};

// One NotifyCallState call as received. The two ids are those the call passed in, not those the
// session answered, so a new id shows up only in the next report.
struct StateReport {
  p2p::CallInfo info;
  std::int64_t historyMessageId;
  std::int64_t callRecordId;
};

// A session that records the call operations and answers from a script.
class RecordingCallSession : public velkin_test::VelkinTestSession {
 public:
  // The session has to live in a shared_ptr, since AddListedContact uses shared_from_this. The
  // constructor is private, which rules out make_shared and leaves this as the way to create one.
  static std::shared_ptr<RecordingCallSession> Make(const char16_t* ownLogin = u"alice") {
    auto session = std::shared_ptr<RecordingCallSession>(new RecordingCallSession());
    session->login_ = XOBRA_CIMLoginData::Create(XOBRA_CString(u"velkin"));
    session->login_->SetLogin(XOBRA_CString(ownLogin));
    return session;
  }

  // A contact of this session, in its contact list.
  std::shared_ptr<XOBRA_CCLContact> AddListedContact(const char16_t* login) {
    auto contact = std::make_shared<CVelkinContact>(shared_from_this());
    contact->SetLogin(XOBRA_CString(login));
    // The first contact creates the group and adds it to the tree; later contacts join the same
    // group.
    if (!group_) {
      group_ = std::make_shared<XOBRA_CCLGroup>();
      AddGroupToTree(group_);
    }
    AddContactToTree(contact, group_);
    return contact;
  }

  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return login_; }
  void SetLoginRecord(std::shared_ptr<XOBRA_CIMLoginData> record) { login_ = std::move(record); }

  bool AllocateVoIPSession(const XOBRA_CString& login, bool isPhone) override {
    // The hook is copied under the lock and called after its release. It usually feeds a message
    // to the engine, which may call back into this session and need the same lock.
    std::function<void()> server;
    bool result;
    {
      std::lock_guard<std::mutex> guard(lock);
      allocations.emplace_back(p2p::CallUtf8(login), isPhone);
      result = allocateResult;
      server = onAllocate;
    }
    // The network's answer comes only for a request that was granted. It runs inside this call, so
    // the engine sees the reply before its request has returned.
    if (result && server) server();
    return result;
  }
  bool SendCallSignalling(const XOBRA_CString&, const p2p::SignallingMessage& message) override {
    std::function<void(const p2p::SignallingMessage&)> carrier;
    bool refuse;
    {
      std::lock_guard<std::mutex> guard(lock);
      // Recorded before the refusal is decided, so `sent` lists attempts, including those the
      // caller was told had failed.
      sent.push_back(message);
      refuse = refusedTypes.count(message.type) != 0 || refuseAll;
      carrier = onSend;
    }
    if (refuse) return false;
    // A refused message does not reach the carrier. The carrier runs without the lock, as it may
    // cause further sends on this session.
    if (carrier) carrier(message);
    return true;
  }
  bool SendCallFailure(const p2p::CallInfo& info) override {
    std::lock_guard<std::mutex> guard(lock);
    failures.push_back(info);
    return true;
  }
  bool NotifyIncomingCall(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t callType,
                          std::int32_t protocolVersion) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      incoming.emplace_back(p2p::CallUtf8(login), callId, callType, protocolVersion);
    }
    // The GUI report is made after the lock is released, since its receiver may come back to the
    // session. Without a receiver the call is only recorded.
    if (reportTo) {
      auto c = platform::make<GUI::CValueContainer>();
      c->SetValue(u"contact_login", platform::box(login.ToPlatformString()));
      c->SetValue(u"call_id", platform::box(callId.ToString()));
      c->SetValue(u"call_type", platform::box(CallTypeToString(callType).ToPlatformString()));
      reportTo->OnIncomingCall(c);
    }
    return true;
  }
  bool NotifyVideoState(const platform::Guid& callId, bool localOn, bool remoteOn) override {
    std::lock_guard<std::mutex> guard(lock);
    videoStates.emplace_back(callId, localOn, remoteOn);
    return true;
  }
  std::pair<std::int64_t, std::int64_t> NotifyCallState(const p2p::CallInfo& info, std::int64_t historyId,
                                                        std::int64_t recordId) override {
    std::pair<std::int64_t, std::int64_t> ids;
    {
      std::lock_guard<std::mutex> guard(lock);
      // Stored before the answer is worked out, so the record keeps the ids exactly as the call
      // passed them.
      states.push_back({info, historyId, recordId});
      // As a history store would: new records get the next ids.
      if (answerIds) {
        ids = {answerHistory, answerRecord};
      } else {
        // Only a negative id asks for a new record. A first report with (-1, -1) is answered (100,
        // 101); when the call passes those back it gets the same pair again and nextId stays at
        // 102.
        ids.first = historyId < 0 ? nextId++ : historyId;
        ids.second = recordId < 0 ? nextId++ : recordId;
      }
    }
    if (reportTo) {
      auto c = platform::make<GUI::CValueContainer>();
      c->SetValue(u"call_id", platform::box(info.localCallId.ToString()));
      c->SetValue(u"call_state", platform::box(CallStateToString(info.state).ToPlatformString()));
      c->SetValue(u"call_substate", platform::box(CallSubstateToString(info.substate).ToPlatformString()));
      c->SetValue(u"call_end_reason", platform::box(CallEndReasonToString(info.endReason).ToPlatformString()));
      reportTo->OnCallState(c);
    }
    return ids;
  }

  // Types of the sent messages, in order.
  std::vector<std::int32_t> SentTypes() {
    // Returns a copy made under the lock, so the caller can compare it while other threads may
    // still be sending.
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::int32_t> out;
    for (auto& m : sent) out.push_back(m.type);
    return out;
  }
  // States reported, in order.
  std::vector<std::int32_t> StateList() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::int32_t> out;
    for (auto& s : states) out.push_back(s.info.state);
    return out;
  }
  StateReport LastState() {
    std::lock_guard<std::mutex> guard(lock);
    // With no report yet this gives an empty StateReport instead of reading past the list, so a
    // test that needs a real report should check StateCount too.
    return states.empty() ? StateReport{} : states.back();
  }
  std::size_t StateCount() {
    std::lock_guard<std::mutex> guard(lock);
    return states.size();
  }

  // Guards the records and the scripted answers. It is not recursive, which is why the methods
  // above let go of it before they call a hook or a receiver.
  std::mutex lock;
  bool allocateResult = true;
  bool refuseAll = false;
  std::set<std::int32_t> refusedTypes;
  std::function<void(const p2p::SignallingMessage&)> onSend;
  // The network's answer to a VoIP-session request.
  std::function<void()> onAllocate;
  // Where the GUI reports go (as a session's shared operations send them).
  IIMRootDispatcher* reportTo = nullptr;
  // False numbers new records from nextId; true answers each report with answerHistory and
  // answerRecord, whatever ids came in.
  bool answerIds = false;
  std::int64_t answerHistory = -1;
  std::int64_t answerRecord = -1;
  // One counter serves both kinds of id, so a history id and a record id given by it do not
  // coincide.
  std::int64_t nextId = 100;
  std::vector<std::pair<std::string, bool>> allocations;
  std::vector<p2p::SignallingMessage> sent;
  std::vector<p2p::CallInfo> failures;
  std::vector<std::tuple<std::string, platform::Guid, std::int32_t, std::int32_t>> incoming;
  std::vector<std::tuple<platform::Guid, bool, bool>> videoStates;
  std::vector<StateReport> states;

 private:
  RecordingCallSession() = default;
  std::shared_ptr<XOBRA_CIMLoginData> login_;
  std::shared_ptr<XOBRA_CCLGroup> group_;
};

// Makes a repeatable id that differs for each seed: seed 7 gives Data1 = 0x10000007 and 7 as the
// last byte. Even seed 0 is not an empty id, because Data1 has its high part set.
inline platform::Guid MakeGuid(std::uint8_t seed) {
  platform::Guid g;
  g.Data1 = 0x10000000u + seed;
  g.Data4[7] = seed;
  return g;
}

// The defaults leave the call id empty and the cookie 0; a message for a particular call has to be
// given the one it is matched by.
inline p2p::SignallingMessage Message(std::int32_t type, const platform::Guid& callId = {}, std::int32_t cookie = 0,
                                      std::int32_t callType = p2p::CallTypeVoice) {
  p2p::SignallingMessage m;
  m.type = type;
  m.callId = callId;
  m.cookie = cookie;
  m.callType = callType;
  return m;
}

// The network's reply to a VoIP-session request: the id becomes the call's remote id, and the
// server lists are fixed unless a test passes its own relays.
inline p2p::SignallingMessage VoipSession(const platform::Guid& id, const char16_t* udp = u"u1:1;u2:2",
                                          const char16_t* tcp = u"t1:3") {
  p2p::SignallingMessage m = Message(p2p::SignallingVoipSession, id);
  m.stunServers = XOBRA_CString(u"stun:5");
  m.udpRelays = XOBRA_CString(udp);
  m.tcpRelays = XOBRA_CString(tcp);
  return m;
}

// Installs the fake library (a new FakeVoIP per library engine, all on one
// journal) and the UI dispatcher the library needs; puts both back after.
class FakeLibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    p2p::CallSystemObjects::SetDispatcher(platform::ui::CoreDispatcher::Create());
    // The lambda uses `script`, `journal` and `refuseEngine` when the library engine is created,
    // not now, so a test can set them after SetUp as long as no engine exists yet. It captures the
    // fixture, so it must be removed before the fixture goes.
    previous_ = p2p::SetVoipCreator([this](voip::SystemObjects*, voip::VoIP::CreatePrms*) -> voip::VoIP* {
      std::lock_guard<std::mutex> guard(createdLock_);
      ++created;
      // A refused creation is still counted, so `created` gives the number of attempts.
      if (refuseEngine) return nullptr;
      auto* engine = new velkin_test::FakeVoIP(script, journal);
      // The engine belongs to whoever asked for it; the fixture keeps only a plain pointer, to be
      // used while that owner lives.
      lastEngine = engine;
      return engine;
    });
  }
  void TearDown() override {
    p2p::SetVoipCreator(previous_);
    p2p::CallSystemObjects::ResetForTest();
  }

  velkin_test::FakeVoipScript script;
  std::shared_ptr<velkin_test::FakeVoipJournal> journal = std::make_shared<velkin_test::FakeVoipJournal>();
  int created = 0;
  bool refuseEngine = false;
  velkin_test::FakeVoIP* lastEngine = nullptr;

 private:
  std::mutex createdLock_;
  p2p::VoipCreator previous_;
};

// The fake session object behind a call's library session.
inline velkin_test::FakeVoIPCall* FakeCallOf(const p2p::CWebRtcCall& call) {
  // Null while the call has no library session. The cast is valid only because the installed
  // creator supplies fake engines, so it must not be used with another library.
  return call.Peer() ? static_cast<velkin_test::FakeVoIPCall*>(call.Peer()->Call()) : nullptr;
}

using p2p::CallStateAlerting;
using p2p::CallStateConnected;
using p2p::CallStateIncoming;
using p2p::CallStateProgressing;
using p2p::CallStateTerminated;

// An engine on the fake library, its tasks run by the test thread, and a
// session with the contacts bob and carol.
class EngineFixture : public FakeLibraryFixture {
 protected:
  // Suites override this to shorten or change the timers. It is called from SetUp rather than from
  // a constructor, so the override takes effect.
  virtual p2p::CallTimings Timings() { return {}; }
  void SetUp() override {
    // The fake library goes in first, and the task poster is set before any call is made, so no
    // call runs without either.
    FakeLibraryFixture::SetUp();
    engine = std::make_unique<p2p::CCallEngine>(Timings());
    engine->SetTaskPoster(tasks.Poster());
    bob = session->AddListedContact(u"bob");
    carol = session->AddListedContact(u"carol");
  }
  void TearDown() override {
    // The engine goes before the creator is restored and while the queue and the session still
    // exist, as it may use them on its way out.
    engine.reset();
    FakeLibraryFixture::TearDown();
  }

  p2p::CWebRtcCall* Call(const platform::Guid& id) {
    // The pointer is not an owner: it is good only while the engine lists the call. It is null for
    // an unknown id, or for an ended call once its removal task has run.
    return static_cast<p2p::CWebRtcCall*>(engine->FindCall(id).get());
  }
  // An outgoing call of `contact` taken to `state` (alerting .. connected).
  platform::Guid Outgoing(const std::shared_ptr<XOBRA_CCLContact>& contact, std::int32_t state,
                          std::uint8_t seed, std::int32_t type = p2p::CallTypeVoice) {
    const platform::Guid id = MakeGuid(seed);
    EXPECT_TRUE(engine->CreateCall(contact, type, id));
    // The remote id is 100 above the local seed, so the two cannot be mixed up unnoticed: seed 10
    // gives 110. Seeds above 155 wrap in eight bits, so 200 would give 44.
    const platform::Guid remote = MakeGuid(static_cast<std::uint8_t>(seed + 100));
    // The comparisons rely on the order alerting, progressing, connected in the state values;
    // other states are not meant to be passed here.
    if (state >= CallStateProgressing) {
      EXPECT_TRUE(engine->OnSignallingMessage(contact, VoipSession(remote)));
      // Sent with cookie 0, so the ACCEPT is matched by the remote id that the VoIP session has
      // just set; the order of the two messages matters.
      EXPECT_TRUE(engine->OnSignallingMessage(contact, Message(p2p::SignallingAccept, remote, 0, type)));
    }
    if (state >= CallStateConnected) Connect(*Call(id));
    EXPECT_EQ(Call(id)->State(), state);
    return id;
  }
  // An incoming call from `contact` (ringing).
  platform::Guid Incoming(const std::shared_ptr<XOBRA_CCLContact>& contact, std::uint8_t seed,
                          std::int32_t cookie = 0x1234) {
    EXPECT_TRUE(engine->OnSignallingMessage(contact, Message(p2p::SignallingInvite, MakeGuid(seed), cookie)));
    // The engine picks the local id itself, so it is read from the newest entry of the list. The
    // seed gives only the remote id, which later messages for this call must use.
    const platform::Guid id = engine->Calls().back()->LocalCallId();
    EXPECT_EQ(engine->Calls().back()->State(), CallStateIncoming);
    return id;
  }
  void Connect(p2p::CWebRtcCall& call) {
    auto* fake = FakeCallOf(call);
    // This assertion leaves Connect but not the test that called it, which then goes on with a
    // call that is not connected.
    ASSERT_NE(fake, nullptr);
    fake->RaisePeerState(call.Peer()->PeerId(), voip::VOIP_MEDIA_DIRECT_UDP, 0);
    // Draining the library comes before running the tasks, so that tasks posted by the state event
    // are run as well. RunAll also carries out removals still waiting from earlier calls.
    lastEngine->Drain();
    tasks.RunAll();
  }

  // Declared before the engine, so it is destroyed after it; the engine's poster points at this
  // queue.
  TaskQueue tasks;
  std::shared_ptr<RecordingCallSession> session = RecordingCallSession::Make();
  std::shared_ptr<XOBRA_CCLContact> bob;
  std::shared_ptr<XOBRA_CCLContact> carol;
  std::unique_ptr<p2p::CCallEngine> engine;
};

}  // namespace call_test
