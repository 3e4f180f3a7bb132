// One call peer's signalling on the injected clock: what leaves it and when,
// what received texts do, routes and media states, and the bounds on what a
// remote side can make it keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vexa/api/call_peer_fixture.h"
#include "vexa/api/library_version.h"
#include "vexa/call/engine_wrappers.h"

namespace {

using vexa_call_test::CallPeerTest;

const char kCandidateA[] = R"({"candidate":[{"name":"audio_rtp","address":"127.0.0.1","port":4000}]})";
const char kCandidateB[] = R"({"candidate":[{"name":"video_rtp","address":"127.0.0.1","port":4002}]})";

// The library's version text as a JSON string.
std::string VersionJson() {
  std::string out;
  for (const char* p = voip::LibraryVersionText(); *p != '\0'; ++p) {
    if (*p == '"') out += '\\';
    out += *p;
  }
  return out;
}

class CallSignallingTest : public CallPeerTest {
 protected:
  // Started without hold; the start's own state text is taken out.
  voip::JCall& Started(int kind = voip::kPeerInternet) {
    voip::JCall& peer = Peer(kind);
    EXPECT_EQ(peer.StartMedia(0), 0);
    Advance(200);
    events_.texts.clear();
    return peer;
  }
  std::string Caps() {
    return std::to_string(voip::ComputeMediaCaps(engines_.voice.get(), engines_.video.get()));
  }
};

// Two transport texts 100 ms apart leave as one text 200 ms after the
// second: both candidates in order, one state object.
TEST_F(CallSignallingTest, TransportTextsAreCoalesced) {
  voip::StoreClientVersion("8.1.0");
  voip::JCall& peer = Started();
  peer.SendMsg("audio_rtp", kCandidateA, 0);
  Advance(100);
  peer.SendMsg("video_rtp", kCandidateB, 0);
  Advance(199);
  EXPECT_TRUE(Texts().empty());
  Advance(1);
  ASSERT_EQ(Texts().size(), 1u);
  const std::string expected =
      R"({"audio":{"codecs":["isac","isac-uwb","speex-wb","speex","g729","pcma","pcmu","g722","ilbc"]},)"
      R"("candidate":[{"address":"127.0.0.1","name":"audio_rtp","port":4000},)"
      R"({"address":"127.0.0.1","name":"video_rtp","port":4002}],)"
      R"("useragent":{"caps":)" + Caps() + R"(,"state":3,"ua_ver":"8.1.0","voip_ver":")" + VersionJson() +
      R"("},"video":{"cap":{"cmpl":-6,"fps":20,"height":240,"width":320},"codecs":["h264","vp8"]}})" + "\n";
  EXPECT_EQ(Texts()[0], expected);
  voip::StoreClientVersion(nullptr);
}

// A candidate text that comes before the start is kept and handed over first
// when the transport is made; the peer then does not hold.
TEST_F(CallSignallingTest, EarlyCandidateIsQueuedAndCancelsHold) {
  voip::JCall& peer = Peer();
  peer.ProcessSignalling(kCandidateA);
  EXPECT_EQ(peer.QueuedTextsForTest(), 1u);
  ASSERT_EQ(peer.StartMedia(1), 0);
  EXPECT_FALSE(peer.HoldForTest());
  EXPECT_EQ(log_.Connects(), 1);
  EXPECT_EQ(log_.Received(), std::vector<std::string>{kCandidateA});
  EXPECT_EQ(peer.QueuedTextsForTest(), 0u);
  Advance(200);
  EXPECT_EQ(Texts().size(), 1u);
}

// Started with hold: nothing leaves until a received candidate; then the
// first flush carries what was merged meanwhile.
TEST_F(CallSignallingTest, HoldLastsUntilAReceivedCandidate) {
  voip::JCall& peer = Peer();
  ASSERT_EQ(peer.StartMedia(1), 0);
  EXPECT_TRUE(peer.HoldForTest());
  EXPECT_EQ(log_.Connects(), 0);
  peer.SendMsg("audio_rtp", kCandidateA, 0);
  Advance(5000);
  EXPECT_TRUE(Texts().empty());
  peer.ProcessSignalling(R"({"useragent":{"state":5}})");  // no candidate: still held
  Advance(1000);
  EXPECT_TRUE(Texts().empty());
  peer.ProcessSignalling(kCandidateB);
  EXPECT_FALSE(peer.HoldForTest());
  EXPECT_EQ(log_.Connects(), 1);
  peer.SendMsg("audio_rtp", R"({"candidate":[]})", 0);
  Advance(200);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_NE(Texts()[0].find(R"("candidate":[{"address":"127.0.0.1","name":"audio_rtp","port":4000}])"),
            std::string::npos);
}

// StartConnectivity releases a held peer as a candidate would.
TEST_F(CallSignallingTest, StartConnectivityReleasesHold) {
  voip::JCall& peer = Peer();
  ASSERT_EQ(peer.StartMedia(1), 0);
  peer.StartConnectivity();
  EXPECT_FALSE(peer.HoldForTest());
  EXPECT_EQ(log_.Connects(), 1);
  Advance(200);
  EXPECT_EQ(Texts().size(), 1u);
}

// An older client's first text has candidates and no "useragent".
TEST_F(CallSignallingTest, OlderPeerIsTakenToSendBoth) {
  voip::JCall& peer = Started();
  peer.ReceiveNtf(vexa::transport::kNtfWritable, {"audio_rtp", false, 0, "local", "local", "udp"});
  peer.ProcessSignalling(kCandidateA);
  Advance(300);
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_EQ(Infos()[0].ClientVersion(), "");
  EXPECT_EQ(Infos()[0].LibraryVersion(), "");
  EXPECT_EQ(Infos()[0].caps, 0x307u);
  EXPECT_EQ(peer.RemoteStateForTest(), 15u);
  ASSERT_FALSE(States().empty());
  EXPECT_EQ(States().back(), std::make_pair(2, 1));
}

// "useragent" gives the peer info once; versions and caps are taken as sent.
TEST_F(CallSignallingTest, UserAgentGivesPeerInfoOnce) {
  voip::JCall& peer = Started();
  peer.ProcessSignalling(R"({"useragent":{"voip_ver":"lib 2","ua_ver":"client 9","caps":1795,"state":5}})");
  peer.ProcessSignalling(R"({"useragent":{"voip_ver":"other","ua_ver":"other","caps":1}})");
  Advance(300);
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_EQ(Infos()[0].ClientVersion(), "client 9");
  EXPECT_EQ(Infos()[0].LibraryVersion(), "lib 2");
  EXPECT_EQ(Infos()[0].caps, 1795u);
}

// The 31st state object after a start is full; the 32nd has only the state.
TEST_F(CallSignallingTest, FullContentOnlyInTheFirst31StateObjects) {
  voip::JCall& peer = Started();
  while (peer.StateCountForTest() < 30) {
    worker_.Post(peer_.get(), voip::JCall::kMsgHeartbeat);
    Advance(200);
  }
  events_.texts.clear();
  worker_.Post(peer_.get(), voip::JCall::kMsgHeartbeat);
  Advance(200);
  worker_.Post(peer_.get(), voip::JCall::kMsgHeartbeat);
  Advance(200);
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_NE(Texts()[0].find(R"("audio":{"codecs":)"), std::string::npos);
  EXPECT_NE(Texts()[0].find(R"("voip_ver":)"), std::string::npos);
  EXPECT_EQ(Texts()[1], "{\"useragent\":{\"state\":3}}\n");
}

// The heartbeat: one state text every 30 s.
TEST_F(CallSignallingTest, HeartbeatEvery30Seconds) {
  Started();
  Advance(29999);
  EXPECT_TRUE(Texts().empty());
  Advance(1);
  Advance(200);
  EXPECT_EQ(Texts().size(), 1u);
}

// A candidate named "audio_rtcp" opens that channel; audio RTCP then goes on
// it instead of on "audio_rtp".
TEST_F(CallSignallingTest, AudioRtcpCandidateOpensTheChannel) {
  voip::JCall& peer = Started();
  const std::uint8_t packet[8] = {0x80, 200, 0, 1, 0, 0, 0, 0};
  peer.SendPacket(voip::kStreamAudioRtcp, 0, packet, sizeof packet);
  EXPECT_FALSE(peer.ChannelEnabledForTest(1));
  peer.ProcessSignalling(R"({"candidate":[{"name":"audio_rtcp"}]})");
  EXPECT_TRUE(peer.ChannelEnabledForTest(1));
  peer.SendPacket(voip::kStreamAudioRtcp, 0, packet, sizeof packet);
  peer.SendPacket(voip::kStreamVideoRtcp, 0, packet, sizeof packet);
  EXPECT_EQ(log_.SentOn(), (std::vector<std::string>{"audio_rtp", "audio_rtcp", "video_rtp"}));
}

// A channel name outside the table opens nothing.
TEST_F(CallSignallingTest, UnknownChannelNameIsIgnored) {
  voip::JCall& peer = Started();
  peer.ProcessSignalling(R"({"candidate":[{"name":"bogus"},{"name":5},{"noname":1},7]})");
  for (int i : {1, 3}) EXPECT_FALSE(peer.ChannelEnabledForTest(i));
  // The text itself still reaches the transport.
  EXPECT_EQ(log_.Received().size(), 1u);
}

// An unchanged remote state does nothing; a changed one recomputes the media
// state 300 ms later.
TEST_F(CallSignallingTest, RemoteStateChangeRecomputesAfter300Ms) {
  voip::JCall& peer = Started();
  peer.ReceiveNtf(vexa::transport::kNtfWritable, {"audio_rtp", false, 0, "local", "local", "udp"});
  Advance(300);
  EXPECT_TRUE(States().empty());  // the remote side sends nothing yet
  peer.ProcessSignalling(R"({"useragent":{"state":4}})");
  Advance(299);
  EXPECT_TRUE(States().empty());
  Advance(1);
  ASSERT_EQ(States().size(), 1u);
  EXPECT_EQ(States()[0], std::make_pair(2, 0));
  peer.ProcessSignalling(R"({"useragent":{"state":4}})");
  EXPECT_EQ(worker_.CountQueued(peer_.get(), voip::JCall::kMsgRoutes), 0u);
  int audio = -1, video = -1;
  peer.MediaStateReported(&audio, &video);
  EXPECT_EQ(audio, 2);
  EXPECT_EQ(video, 0);
}

// Routes of a writable channel by the local candidate of its connection.
TEST_F(CallSignallingTest, RoutesByCandidateTypeAndProtocol) {
  struct Case {
    const char* type;
    const char* protocol;
    int state;
  };
  for (const Case& c : {Case{"relaypeer", "udp", 4}, Case{"relay", "tcp", 4}, Case{"local", "tcp", 3},
                        Case{"stun", "udp", 2}}) {
    SCOPED_TRACE(c.type);
    events_.states.clear();
    voip::JCall& peer = Started();
    peer.ProcessSignalling(R"({"useragent":{"state":12}})");
    peer.ReceiveNtf(vexa::transport::kNtfWritable, {"audio_rtp", false, 0, c.type, "local", c.protocol});
    Advance(300);
    ASSERT_FALSE(States().empty());
    EXPECT_EQ(States().back(), std::make_pair(c.state, 1));
    peer.ReceiveNtf(vexa::transport::kNtfNotWritable, {"audio_rtp", false, 0, c.type, "local", c.protocol});
    Advance(300);
    EXPECT_EQ(States().back(), std::make_pair(1, 1));
    peer_->Close();
    peer_.reset();
  }
}

// A phone-network peer: its info at start (caps 7), no state texts, no
// heartbeat, no hold.
TEST_F(CallSignallingTest, PhonePeerSendsNoStateAndNoHeartbeat) {
  voip::JCall& peer = Peer(voip::kPeerPhone);
  EXPECT_TRUE(peer.ChannelEnabledForTest(1));
  EXPECT_FALSE(peer.ChannelEnabledForTest(2));
  ASSERT_EQ(peer.StartMedia(1), 0);
  EXPECT_FALSE(peer.HoldForTest());
  Advance(1);
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_EQ(Infos()[0].caps, 7u);
  EXPECT_EQ(Infos()[0].ClientVersion(), "");
  Advance(60000);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(worker_.CountQueued(peer_.get(), voip::JCall::kMsgHeartbeat), 0u);
}

// Stopping drops a text that waits on the signalling thread.
TEST_F(CallSignallingTest, StopDropsAQueuedText) {
  voip::JCall& peer = Started();
  peer.SendMsg("audio_rtp", kCandidateA, 0);
  platform::Clock::AdvanceForTest(200 * platform::Clock::kTicksPerMillisecond);
  while (worker_.RunDueForTest() > 0) {
  }
  EXPECT_EQ(signaller_.CountQueued(peer_.get(), voip::JCall::kMsgSignal), 1u);
  peer.StopBySession();
  Drain();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(peer.MediaState(), voip::kMediaStoppedBySession);
  EXPECT_EQ(log_.Destroyed(), 1);
}

// The receive rate reaches the video engine at most every 5 s.
TEST_F(CallSignallingTest, ReceiveRateReportedAtMostEvery5Seconds) {
  voip::JCall& peer = Started();
  const int channel = peer.VideoChannel();
  ASSERT_NE(channel, -1);
  const std::vector<std::uint8_t> packet(3000, 0);
  peer.ReceivePkt(packet.data(), packet.size(), "audio_rtp");
  EXPECT_EQ(engines_.video->LastReceiveRate(channel), 3u);
  for (int i = 0; i < 4; ++i) peer.ReceivePkt(packet.data(), packet.size(), "audio_rtp");
  Advance(5000);
  peer.ReceivePkt(packet.data(), packet.size(), "audio_rtp");
  EXPECT_EQ(engines_.video->LastReceiveRate(channel), 3u);
  Advance(1);
  peer.ReceivePkt(packet.data(), packet.size(), "audio_rtp");
  EXPECT_EQ(engines_.video->LastReceiveRate(channel), 6u);  // the last second's two packets
}

// Remote caps 0x800 switch this peer's encoder option on.
TEST_F(CallSignallingTest, RemoteCapsBit11SetsThisChannelsEncoderOption) {
  voip::JCall& peer = Started();
  std::uint8_t option = 9;
  ASSERT_EQ(engines_.video->Engine()->Codec()->GetEncoderOption(peer.VideoChannel(), option), 0);
  EXPECT_EQ(option, 0);
  peer.ProcessSignalling(R"({"useragent":{"voip_ver":"","ua_ver":"","caps":2048}})");
  ASSERT_EQ(engines_.video->Engine()->Codec()->GetEncoderOption(peer.VideoChannel(), option), 0);
  EXPECT_EQ(option, 1);
}

// Texts that do not parse, or whose members have other types, change
// nothing and never stop the peer.
TEST_F(CallSignallingTest, MalformedTextsAreIgnored) {
  voip::JCall& peer = Started();
  for (const char* text :
       {"", "{", "[]", "null", "\"candidate\"", "{\"useragent\":5}", R"({"useragent":{"caps":"7","voip_ver":1,"ua_ver":[]}})",
        R"({"useragent":{"state":-1}})", R"({"useragent":{"state":4294967296}})", R"({"useragent":{"state":1.5}})",
        R"({"audio":{"codecs":"pcmu"},"video":{"codecs":[1,null],"cap":{"width":"x","fps":-3}}})",
        R"({"audio":[],"video":7})", "{\"candidate\":null}", "{\"useragent\":{\"state\":4}"}) {
    SCOPED_TRACE(text);
    peer.ProcessSignalling(text);
  }
  peer.ProcessSignalling(nullptr);
  Advance(300);
  EXPECT_TRUE(Infos().empty());
  EXPECT_EQ(peer.RemoteStateForTest(), 0u);
  EXPECT_TRUE(log_.Received().empty());
  EXPECT_EQ(peer.MediaState(), voip::kMediaStarted);
  // An integral real within range counts as a state.
  peer.ProcessSignalling(R"({"useragent":{"state":4.0}})");
  EXPECT_EQ(peer.RemoteStateForTest(), 4u);
}

// Before the transport exists at most 64 texts and 256 KiB are kept; a text
// over 64 KiB is refused unread.
TEST_F(CallSignallingTest, QueuedTextsAreBounded) {
  voip::JCall& peer = Peer();
  for (int i = 0; i < 70; ++i) peer.ProcessSignalling(kCandidateA);
  EXPECT_EQ(peer.QueuedTextsForTest(), 64u);

  peer_.reset();
  voip::JCall& other = Peer();
  const std::string padding(60 * 1024, ' ');
  const std::string big = std::string(kCandidateA).insert(1, padding);
  for (int i = 0; i < 5; ++i) other.ProcessSignalling(big.c_str());
  EXPECT_EQ(other.QueuedTextsForTest(), 4u);
  const std::string tooBig = std::string(kCandidateA).insert(1, std::string(64 * 1024, ' '));
  other.ProcessSignalling(tooBig.c_str());
  EXPECT_EQ(other.QueuedTextsForTest(), 4u);
  ASSERT_EQ(other.StartMedia(0), 0);
  EXPECT_EQ(log_.Received().size(), 4u);
}

}  // namespace
