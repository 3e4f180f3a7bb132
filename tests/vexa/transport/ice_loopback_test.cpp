// Two transports in one process connect to each other over 127.0.0.1; a
// bridge carries each side's candidate texts to the other. Waits are bounded
// and wait for what the other side received.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/vexa/transport/turn_server.h"
#include "vexa/transport/candidate_text.h"
#include "vexa/transport/transport.h"

namespace vexa::transport {
namespace {

using namespace std::chrono_literals;
// A wait that succeeds ends as soon as its condition holds, so this value just sets how long a
// failing test polls before it gives up.
constexpr auto kBound = 30s;
// The tests loop over this list, and fixed numbers such as the expected recorder count of 4 and 4
// * kPerThread rely on it having four entries. Change them together.
const char* const kChannels[] = {"audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp"};

// Everything one side's call peer sees.
class Peer final : public IReceivePkt, public IReceiveNtf, public ISendMsg {
 public:
  // Stores a copy of the packet under the lock, then calls the hook after the inner block has
  // released it. The hook may therefore call SendPkt, or read this peer's counts, without locking
  // the non-recursive mutex a second time.
  void ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string& channel) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      packets_[channel].emplace_back(reinterpret_cast<const char*>(data), length);
      cv_.notify_all();
    }
    if (onPacket) onPacket(channel, std::string(reinterpret_cast<const char*>(data), length));
  }
  // Called on the delivering thread after each packet; set before Connect.
  std::function<void(const std::string& channel, const std::string& packet)> onPacket;
  // Keeps the present state, not a history: a channel that turns writable and then not writable is
  // absent from the set again. Its route stays recorded after writability is lost.
  void ReceiveNtf(int code, const Notification& data) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (code == kNtfWritable) writable_.insert(data.channel);
    if (code == kNtfNotWritable) writable_.erase(data.channel);
    // A writable notification with an empty localType leaves the known route alone. Tests can thus
    // wait until Route().first is non-empty and then trust both halves of the pair.
    if (code == kNtfWritable && !data.localType.empty()) routes_[data.channel] = {data.localType, data.remoteType};
    cv_.notify_all();
  }
  // Each text goes into two lists: Pump drains outbox_ to feed the other side, while texts_ keeps
  // the full history for later checks. A wrong flag fails the test but the text is still passed
  // on.
  void SendMsg(const std::string&, const std::string& text, int flags) override {
    std::lock_guard<std::mutex> hold(lock_);
    EXPECT_EQ(flags, 0);
    outbox_.push_back(text);
    texts_.push_back(text);
    cv_.notify_all();
  }
  // Swapping under the lock hands out each text once. A text that arrives while the caller is
  // delivering lands in the emptied outbox_ and is picked up by the next call, and ReceiveMsg runs
  // without this lock held.
  std::deque<std::string> TakeOutbox() {
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<std::string> out;
    out.swap(outbox_);
    return out;
  }
  // Runs pred under the lock and returns its result by value, since the deduced return types drop
  // references; callers get a copy that stays valid after unlocking. pred must not call another
  // locking method of this class, or it would deadlock.
  template <class Pred>
  auto Has(Pred pred) {
    std::lock_guard<std::mutex> hold(lock_);
    return pred();
  }
  bool Writable(const std::string& c) {
    return Has([&] { return writable_.count(c) != 0; });
  }
  // Indexing the map creates an empty entry for a channel without packets, so such a channel
  // counts as 0.
  std::size_t PacketCount(const std::string& c) {
    return Has([&] { return packets_[c].size(); });
  }
  std::vector<std::string> Packets(const std::string& c) {
    return Has([&] { return packets_[c]; });
  }
  std::pair<std::string, std::string> Route(const std::string& c) {
    return Has([&] { return routes_[c]; });
  }
  std::vector<std::string> Texts() {
    return Has([&] { return texts_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::string>> packets_;
  std::set<std::string> writable_;
  std::map<std::string, std::pair<std::string, std::string>> routes_;
  std::deque<std::string> outbox_;
  std::vector<std::string> texts_;
};

// Common starting point for the tests. It is returned by value, so a test can alter its own copy
// without touching the settings of another side.
TransportParams LoopbackParams() {
  TransportParams p;
  p.stunServer.clear();
  p.testLoopbackOnly = true;
  p.rtpDumpMode = 0;
  p.logMode = 0;
  p.relayKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  // The tests that start a TurnServer pass this same password to it, and the log test searches for
  // it, so a change here must be made in those places too.
  p.settings.relayPassword = "turn-secret-91";
  return p;
}

// This is relayKey from LoopbackParams written as lowercase hex, two digits a byte: 0x01 gives
// "01" and the last byte 0xfe gives "fe". The two must stay in step, as the test server is started
// with this user name.
constexpr const char* kRelayUser = "0123456789abcdef1032547698badcfe";

// The member order matters. Members are destroyed in reverse, so the transport goes first, while
// the peer it was given a pointer to is still alive.
struct Side {
  // p is moved into params first, so the transport is built from the member and not from the
  // emptied argument.
  explicit Side(TransportParams p, const DebugLookup& debug = DebugLookup()) : params(std::move(p)) {
    transport = std::make_unique<JTransport>("", params, debug);
    // Both targets are in place before a test adds channels or connects. The test that sets its
    // sink after Connect builds a JTransport directly for that reason.
    transport->SetNotifyTarget(&peer);
    transport->SetMsgSink(&peer);
  }
  void AddAll() {
    for (const char* c : kChannels) EXPECT_TRUE(transport->AddChannel(c, &peer));
  }
  TransportParams params;
  Peer peer;
  std::unique_ptr<JTransport> transport;
};

// Carries texts both ways until `done` holds or the bound passes.
template <class Done>
bool Pump(Side& a, Side& b, Done done) {
  // Taken from the steady clock, so a change of the system time cannot shorten or stretch the
  // bound.
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < until) {
    // Texts are delivered on the test's thread before the condition is checked, so candidates keep
    // flowing for as long as the condition is unmet.
    for (const std::string& t : a.peer.TakeOutbox()) b.transport->ReceiveMsg(t);
    for (const std::string& t : b.peer.TakeOutbox()) a.transport->ReceiveMsg(t);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check, so that a condition met during the final sleep still counts as success.
  return done();
}

// Writability is tracked by each side for itself, so all eight flags, four channels on two sides,
// must be set. They are read one at a time and do not form a single snapshot.
bool AllWritable(Side& a, Side& b) {
  for (const char* c : kChannels) {
    if (!a.peer.Writable(c) || !b.peer.Writable(c)) return false;
  }
  return true;
}

// The slot's value is used directly as the index, so In, Out and Sent must lie within 0 to 2. The
// counters are atomic because packets may be recorded on a different thread from the one that
// reads them.
struct Counter final : PacketRecorder {
  void Record(Slot slot, const std::string&, const std::uint8_t*, std::size_t) override { ++count[static_cast<int>(slot)]; }
  std::atomic<int> count[3] = {0, 0, 0};
};

TEST(IceLoopback, DirectHostCandidatesCarryRtpAndRtcpBothWays) {
  Side a(LoopbackParams());
  Side b(LoopbackParams());
  auto recordA = std::make_shared<Counter>();
  auto recordB = std::make_shared<Counter>();
  // The recorders go in before Connect, so that the first packet is counted too. The test keeps
  // its own shared pointers to read the counts afterwards.
  a.transport->Core()->SetRecorder(recordA);
  b.transport->Core()->SetRecorder(recordB);
  a.AddAll();
  b.AddAll();
  // A name that is already in use is refused. The first registration stays in force, as the
  // traffic on audio_rtp further down shows.
  EXPECT_FALSE(a.transport->AddChannel("audio_rtp", &a.peer));
  a.transport->Connect();
  b.transport->Connect();
  ASSERT_TRUE(Pump(a, b, [&] { return AllWritable(a, b); }));

  for (const char* c : kChannels) {
    const std::string ab = std::string("a->b ") + c;
    const std::string ba = std::string("b->a ") + c;
    // SendPkt answers the number of bytes sent: "a->b audio_rtp" has 5 + 9 = 14 characters, so 14
    // is expected.
    EXPECT_EQ(a.transport->SendPkt(reinterpret_cast<const std::uint8_t*>(ab.data()), ab.size(), c),
              static_cast<int>(ab.size()));
    EXPECT_EQ(b.transport->SendPkt(reinterpret_cast<const std::uint8_t*>(ba.data()), ba.size(), c),
              static_cast<int>(ba.size()));
  }
  ASSERT_TRUE(Pump(a, b, [&] {
    for (const char* c : kChannels) {
      if (a.peer.PacketCount(c) == 0 || b.peer.PacketCount(c) == 0) return false;
    }
    return true;
  }));
  for (const char* c : kChannels) {
    // The text names both direction and channel, so a packet delivered on the wrong channel or
    // echoed to its sender would not match.
    EXPECT_EQ(b.peer.Packets(c)[0], std::string("a->b ") + c);
    EXPECT_EQ(a.peer.Packets(c)[0], std::string("b->a ") + c);
  }
  // The dump slots: out and sent for each packet sent, in for each received.
  EXPECT_EQ(recordA->count[static_cast<int>(PacketRecorder::Slot::Out)].load(), 4);
  // Out and Sent are exact, one SendPkt on each of four channels, while In is checked as a lower
  // bound.
  EXPECT_EQ(recordA->count[static_cast<int>(PacketRecorder::Slot::Sent)].load(), 4);
  EXPECT_GE(recordB->count[static_cast<int>(PacketRecorder::Slot::In)].load(), 4);
  // The route reported is a direct one between host candidates.
  ASSERT_TRUE(Pump(a, b, [&] { return !a.peer.Route("audio_rtp").first.empty(); }));
  // The pair holds a's own candidate type first and the remote one second.
  EXPECT_EQ(a.peer.Route("audio_rtp"), std::make_pair(std::string("local"), std::string("local")));

  // Every text carries one candidate of a channel, on the loopback address.
  for (const std::string& text : a.peer.Texts()) {
    std::vector<CandidateRecord> list;
    ASSERT_TRUE(ReadCandidateText(text, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].AddressText(), "127.0.0.1");
    EXPECT_EQ(list[0].password.size(), 24u);
  }
  // Unknown channels and empty packets.
  const std::uint8_t byte = 1;
  // The two results differ: a channel that was not added gives -1, while an empty packet on an
  // existing channel gives 0. A caller looking for failure has to test for a negative value.
  EXPECT_EQ(a.transport->SendPkt(&byte, 1, "data"), -1);
  EXPECT_EQ(a.transport->SendPkt(&byte, 0, "audio_rtp"), 0);
}

// Sends from several threads at once, and sends made from within a delivery
// (on the receiving transport's own thread), all arrive and report their
// length.
TEST(IceLoopback, SendsFromSeveralThreadsAndFromADeliveryArrive) {
  constexpr int kPerThread = 20;
  // Declared before the two sides and so destroyed after them, because the hook can increment it
  // on b's delivering thread for as long as b exists.
  std::atomic<int> answersSent{0};
  Side a(LoopbackParams());
  Side b(LoopbackParams());
  // Answers go out for audio_rtp alone, which is why answersSent is compared with kPerThread and
  // not with four times that. Side a has no hook, so an answer does not set off another one.
  b.peer.onPacket = [&](const std::string& channel, const std::string& packet) {
    if (channel != "audio_rtp") return;
    const std::string answer = "re " + packet;
    // This runs on the thread that is delivering the packet. A SendPkt that queued its work to
    // that same thread and then waited for it would hang here.
    if (b.transport->SendPkt(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size(), "audio_rtp") ==
        static_cast<int>(answer.size())) {
      ++answersSent;
    }
  };
  a.AddAll();
  b.AddAll();
  a.transport->Connect();
  b.transport->Connect();
  ASSERT_TRUE(Pump(a, b, [&] { return AllWritable(a, b); }));

  std::atomic<int> sentOk{0};
  std::vector<std::thread> senders;
  for (const char* c : kChannels) {
    // c is captured by value because the loop moves on to the next name while this thread runs.
    // The other captures are references and stay valid until the joins below.
    senders.emplace_back([&, c] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string packet = std::string(c) + " " + std::to_string(i);
        if (a.transport->SendPkt(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(), c) ==
            static_cast<int>(packet.size())) {
          ++sentOk;
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // All senders must be finished before sentOk is read, here 4 * 20 = 80, and before the locals
  // they refer to go out of scope.
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(sentOk.load(), 4 * kPerThread);
  ASSERT_TRUE(Pump(a, b, [&] {
    for (const char* c : kChannels) {
      if (b.peer.PacketCount(c) < kPerThread) return false;
    }
    return a.peer.PacketCount("audio_rtp") >= kPerThread;
  }));
  for (const char* c : kChannels) {
    const std::vector<std::string> packets = b.peer.Packets(c);
    // Compared as sets, because arrival order is not part of the promise. For audio_rtp the wanted
    // texts run from "audio_rtp 0" to "audio_rtp 19".
    const std::set<std::string> got(packets.begin(), packets.end());
    std::set<std::string> want;
    for (int i = 0; i < kPerThread; ++i) want.insert(std::string(c) + " " + std::to_string(i));
    EXPECT_EQ(got, want) << c;
  }
  EXPECT_EQ(answersSent.load(), kPerThread);
  const std::vector<std::string> answers = a.peer.Packets("audio_rtp");
  // The exact size also rules out duplicate answers, which a set would hide.
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kPerThread));
  EXPECT_EQ(answers[0], "re audio_rtp 0");
}

TEST(IceLoopback, CandidatesFoundBeforeTheSinkWaitAndGoOnePerText) {
  TransportParams pa = LoopbackParams();
  JTransport a("", pa);
  Peer peer;
  ASSERT_TRUE(a.AddChannel("audio_rtp", &peer));
  ASSERT_TRUE(a.AddChannel("audio_rtcp", &peer));
  a.Connect();
  // The sink is attached after Connect on purpose: candidates found in the meantime have to be
  // held and then handed over.
  a.SetMsgSink(&peer);
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (peer.Texts().size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const auto texts = peer.Texts();
  // Two is the least possible, one text per channel. More are accepted, since the number of
  // candidates is not fixed here.
  ASSERT_GE(texts.size(), 2u);
  std::set<std::string> channels;
  for (const std::string& text : texts) {
    std::vector<CandidateRecord> list;
    ASSERT_TRUE(ReadCandidateText(text, &list));
    ASSERT_EQ(list.size(), 1u);
    channels.insert(list[0].name);
  }
  // Comparing sets of names shows that both channels appear and that no other name does, however
  // many texts there were.
  EXPECT_EQ(channels, (std::set<std::string>{"audio_rtp", "audio_rtcp"}));
}

TEST(IceLoopback, StunServerGivesAStunCandidate) {
  test::TurnServer turn(kRelayUser, "turn-secret-91");
  ASSERT_TRUE(turn.ready());
  TransportParams p = LoopbackParams();
  p.stunServer = turn.address();
  JTransport a("", p);
  Peer peer;
  a.SetMsgSink(&peer);
  ASSERT_TRUE(a.AddChannel("audio_rtp", &peer));
  a.Connect();
  // Goes through the whole history on each poll, since candidates of other types may come before
  // the "stun" one. A text that cannot be read counts as no match and does not end the test.
  auto hasStun = [&] {
    for (const std::string& text : peer.Texts()) {
      std::vector<CandidateRecord> list;
      if (ReadCandidateText(text, &list) && !list.empty() && list[0].type == "stun") return true;
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!hasStun() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  // The loop above ends on success or on timeout, so the condition is evaluated again to tell them
  // apart.
  EXPECT_TRUE(hasStun());
}

TEST(IceLoopback, RelayOnlyThroughTurn) {
  test::TurnServer turn(kRelayUser, "turn-secret-91");
  ASSERT_TRUE(turn.ready());
  TransportParams p = LoopbackParams();
  p.testRelayOnly = true;
  // A relay entry is written as protocol, host and port joined by colons; a list of several is
  // shown in the next test.
  p.relayServers = "UDP:" + turn.address();
  Side a(p);
  Side b(p);
  ASSERT_TRUE(a.transport->AddChannel("audio_rtp", &a.peer));
  ASSERT_TRUE(b.transport->AddChannel("audio_rtp", &b.peer));
  a.transport->Connect();
  b.transport->Connect();
  // AllWritable would not do here: it asks for all four channels, and this test adds just
  // audio_rtp.
  ASSERT_TRUE(Pump(a, b, [&] { return a.peer.Writable("audio_rtp") && b.peer.Writable("audio_rtp"); }));
  for (const std::string& text : a.peer.Texts()) {
    std::vector<CandidateRecord> list;
    ASSERT_TRUE(ReadCandidateText(text, &list));
    // With relay only, one host or stun candidate in the history is enough to fail the test.
    EXPECT_EQ(list.at(0).type, "relay");
  }
  ASSERT_TRUE(Pump(a, b, [&] { return !a.peer.Route("audio_rtp").first.empty(); }));
  EXPECT_EQ(a.peer.Route("audio_rtp").first, "relay");
  const std::string hello = "through the relay";
  EXPECT_GT(a.transport->SendPkt(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size(), "audio_rtp"), 0);
  ASSERT_TRUE(Pump(a, b, [&] { return b.peer.PacketCount("audio_rtp") > 0; }));
  EXPECT_EQ(b.peer.Packets("audio_rtp")[0], hello);
}

TEST(IceLoopback, RelayFlagZeroSignalsOneRelayPeerCandidatePerChannel) {
  TransportParams p = LoopbackParams();
  // 0x100 has the low byte 0x00, so it acts as flag zero, whereas 0x101 would not.
  p.relayFlag = 0x100;  // only the low byte counts
  // Three servers, with both separators ';' and '|' in use. No server is started for them, since
  // the test looks at the announced candidate and not at a connection.
  p.relayServers = "UDP:127.0.0.1:3478;TCP:127.0.0.1:443|SSL:127.0.0.1:443";
  Side a(p);
  ASSERT_TRUE(a.transport->AddChannel("audio_rtp", &a.peer));
  a.transport->Connect();
  auto relayPeer = [&] {
    std::vector<CandidateRecord> found;
    for (const std::string& text : a.peer.Texts()) {
      std::vector<CandidateRecord> list;
      if (ReadCandidateText(text, &list) && !list.empty() && list[0].type == "relaypeer") found.push_back(list[0]);
    }
    return found;
  };
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (relayPeer().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const auto found = relayPeer();
  // Exactly one candidate for three servers: the count follows the channels, not the server list.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].port, 0);
  EXPECT_EQ(found[0].protocol, "udp");
  EXPECT_EQ(found[0].AddressText(), "127.0.0.1");
  EXPECT_EQ(found[0].name, "audio_rtp");
}

TEST(IceLoopback, PhonePathSignalsNothingAndPairsOnlyRelayPorts) {
  test::TurnServer turn(kRelayUser, "turn-secret-91");
  ASSERT_TRUE(turn.ready());
  TransportParams p = LoopbackParams();
  p.phoneCall = 1;
  p.relayServers = "UDP:" + turn.address();
  Side a(p);
  ASSERT_TRUE(a.transport->AddChannel("audio_rtp", &a.peer));
  ASSERT_TRUE(a.transport->AddChannel("audio_rtcp", &a.peer));
  a.transport->Connect();
  // There is no second side in this test, so the "relaypstn" remote candidate cannot have come
  // from signalling. It must be present as soon as Connect has returned.
  for (const char* c : {"audio_rtp", "audio_rtcp"}) {
    const auto probe = a.transport->Core()->ProbeForTest(c);
    EXPECT_EQ(probe.remoteTypes, std::vector<std::string>{"relaypstn"}) << c;
  }
  // Once the relay allocation is made the channel has its relay port and no
  // other kind of port, so only the relay port pairs with them. (The
  // placeholder address is not reachable through a standard relay: a pair,
  // when seen, may go again soon.)
  const auto until = std::chrono::steady_clock::now() + kBound;
  IJTransport::ChannelProbe probe;
  // Pairs are gathered over all polls, because one seen in an earlier reading may be missing from
  // the last.
  std::vector<std::pair<std::string, std::string>> pairs;
  while (std::chrono::steady_clock::now() < until) {
    probe = a.transport->Core()->ProbeForTest("audio_rtp");
    // Added before the test for ports, so the reading that ends the loop contributes its pairs as
    // well.
    pairs.insert(pairs.end(), probe.pairs.begin(), probe.pairs.end());
    if (!probe.portTypes.empty()) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(probe.portTypes, std::vector<std::string>{"relay"});
  for (const auto& [local, remote] : pairs) {
    EXPECT_EQ(local, "relay");
    EXPECT_EQ(remote, "relaypstn");
  }
  // The peer keeps its full text history, so this covers the whole run and not just the last
  // moment.
  EXPECT_TRUE(a.peer.Texts().empty());
}

TEST(IceLoopback, LogFilesHoldNoSecret) {
  // The process id keeps parallel runs in separate folders. Removing the folder first matters
  // because leftover logs would otherwise be read as this run's; a folder that does not exist is
  // no error.
  const auto dir = std::filesystem::temp_directory_path() / ("vexa-icelog-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  DebugLookup debug;
  // The return type is spelled out because the branches return different types. dir is captured by
  // reference and outlives the transport, which lives in the inner block.
  debug.text = [&](const char* key) -> std::optional<std::string> {
    if (std::string(key) == "logPath") return dir.string();
    if (std::string(key) == "logPref") return std::string("call");
    return std::nullopt;
  };
  // Answers 1 for logMode and gives the caller's default back for other keys, so another key asked
  // with default 5 yields 5.
  debug.integer = [](const char* key, std::int32_t def) { return std::string(key) == "logMode" ? 1 : def; };
  TransportParams pa = LoopbackParams();
  pa.logMode = -1;
  pa.proxyPassword = "proxy-secret-77";
  TransportParams pb = LoopbackParams();
  std::vector<std::string> secrets = {"proxy-secret-77", "turn-secret-91", pa.settings.pstnRtpPassword,
                                      pa.settings.pstnRtcpPassword};
  {
    // The inner block destroys both transports before the log files are opened for reading. Only a
    // is given the lookup.
    Side a(pa, debug);
    Side b(pb);
    a.AddAll();
    b.AddAll();
    a.transport->Connect();
    b.transport->Connect();
    ASSERT_TRUE(Pump(a, b, [&] { return AllWritable(a, b); }));
    // Candidate passwords are known only once the run has signalled them, so they are collected
    // from the texts. Both sides are included because a receives b's candidates as well.
    for (Side* s : {&a, &b}) {
      for (const std::string& text : s->peer.Texts()) {
        std::vector<CandidateRecord> list;
        ASSERT_TRUE(ReadCandidateText(text, &list));
        secrets.push_back(list.at(0).password);
      }
    }
  }
  std::size_t total = 0;
  for (const char* name : {"call_audio.log", "call_video.log", "call_capture.log"}) {
    std::ifstream in(dir / name);
    ASSERT_TRUE(in) << name;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // Searching empty files would prove nothing, so the sizes are summed and at least one log must
    // have content.
    total += text.size();
    for (const std::string& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << name << ": " << s;
  }
  EXPECT_GT(total, 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexa::transport
