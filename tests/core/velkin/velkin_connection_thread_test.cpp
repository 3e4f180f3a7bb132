// The Velkin connection thread against the loopback Velkin server: framing
// edge cases of the read side, answer matching with a repeated sequence
// number, and a server that stops reading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/dwex/connection_packets.h"
#include "core/velkin/velkin_connection_thread.h"
#include "core/velkin/velkin_im.h"
#include "core/velkin/velkin_pending_requests.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace {

using namespace std::chrono_literals;
using velkin_test::VelkinServerConnection;
using velkin_test::VelkinServerScript;

// Not a code of the protocol: the server script answers it.
constexpr std::uint32_t kProbe = 0x7001;
constexpr std::uint32_t kProbeAnswer = DwexCode::kMessageStatus;

// A request whose expected answer counts its arrivals (and, given a list,
// writes its sequence number there on arrival).
class ProbeRequest : public DwexMessage {
 public:
  explicit ProbeRequest(std::uint32_t seq, std::vector<std::uint32_t>* order = nullptr) : DwexMessage(kProbe, seq) {
    auto answer = std::make_shared<DwexMessage>(kProbeAnswer, 0u);
    answer->SetReceivedCallback([this, order, seq] {
      ++answered;
      if (order) order->push_back(seq);
    });
    SetExpectedAnswer(answer);
  }
  int answered = 0;
};

// The answer to a probe written out by hand: header (magic, protocol, seq,
// msg 0x1012, dlen 4, from, fromport, reserved) and a 4-byte body.
std::string ProbeAnswerBytes(std::uint32_t seq, std::uint32_t dlen = 4) {
  std::string out = velkin_test::HexBytes("EF BE AD DE 17 00 01 00");
  for (std::uint32_t v : {seq, kProbeAnswer, dlen})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  out += std::string(24, '\0');
  out += velkin_test::HexBytes("01 00 00 00");
  return out;
}

// A packet with a body of `size` bytes.
class BulkPacket : public DwexMessage {
 public:
  explicit BulkPacket(std::size_t size) : DwexMessage(kProbe + 1, NewSequenceNumber()), size_(size) {}
  void WriteBody(XOBRA_COutputStream& out) override {
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t left = size_; left > 0;) {
      const std::size_t n = std::min(left, chunk.size());
      out.Write(chunk.data(), static_cast<int>(n));
      left -= n;
    }
  }

 private:
  std::size_t size_;
};

class VelkinConnectionThreadTest : public velkin_test::VelkinSessionHarness {
 protected:
  bool Offline() {
    for (const auto& c : dispatcher_.Of("self_status")) {
      if (velkin_test::Int(c, u"status_id") == XOBRA_CIMUserStatus::kOffline &&
          velkin_test::Int(c, u"im_error_code") == XOBRA_CIM::kErrorConnection) {
        return true;
      }
    }
    return false;
  }
  std::shared_ptr<ProbeRequest> Probe(std::uint32_t seq = DwexMessage::NewSequenceNumber(),
                                      std::vector<std::uint32_t>* order = nullptr) {
    auto probe = std::make_shared<ProbeRequest>(seq, order);
    session_->AddPendingRequest(session_->GetPendingRequests(), probe);
    return probe;
  }
};

// The probe's answer is header-only; before it the server sends an Ok whose
// sequence number is not the TLS switch's.
TEST_F(VelkinConnectionThreadTest, EmptyBodyIsDeliveredAndAnOkOfAnotherRequestKeepsReading) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
    if (p.header.msg != kProbe) return;
    c.Write(DwexCode::kOk, p.header.seq + 1000, std::string(4, '\0'));
    c.Write(kProbeAnswer, p.header.seq);
  };
  ASSERT_TRUE(StartOnline(script));
  auto first = Probe();
  session_->PostToConnection(first);
  ASSERT_TRUE(PumpUntil([&] { return first->answered == 1; }));
  // Reading went on after both: a second round trip completes.
  auto second = Probe();
  session_->PostToConnection(second);
  ASSERT_TRUE(PumpUntil([&] { return second->answered == 1; }));
  EXPECT_FALSE(Offline());
}

// 20 bytes of a header, then the end of the stream: a lost connection, and
// the part is never taken for a packet.
TEST_F(VelkinConnectionThreadTest, ShortHeaderFailsTheConnection) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
    if (p.header.msg != kProbe) return;
    c.WriteRaw(velkin_test::VelkinFrame(kProbeAnswer, p.header.seq).substr(0, 20));
    c.Close();
  };
  ASSERT_TRUE(StartOnline(script));
  auto probe = Probe();
  session_->PostToConnection(probe);
  ASSERT_TRUE(PumpUntil([&] { return Offline(); }));
  EXPECT_EQ(probe->answered, 0);
}

// Five answers in one write (one read on the client): each is delivered,
// in the order written.
TEST_F(VelkinConnectionThreadTest, SeveralPacketsInOneReadArriveInOrder) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
    if (p.header.msg != kProbe) return;
    std::string burst;
    for (std::uint32_t i = 0; i < 5; ++i) burst += ProbeAnswerBytes(p.header.seq + i);
    c.WriteRaw(burst);
  };
  ASSERT_TRUE(StartOnline(script));
  std::vector<std::uint32_t> order;
  const std::uint32_t first = 0x100000;
  std::vector<std::shared_ptr<ProbeRequest>> probes;
  for (std::uint32_t i = 0; i < 5; ++i) probes.push_back(Probe(first + i, &order));
  session_->PostToConnection(probes[0]);
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<std::uint32_t>{first, first + 1, first + 2, first + 3, first + 4}));
  EXPECT_FALSE(Offline());
}

// Two answers (96 bytes) written in two pieces with a pause between them,
// cut at every byte offset: both arrive whole, in order, every time.
TEST_F(VelkinConnectionThreadTest, PacketsSplitAcrossReadsAtEveryOffset) {
  auto split = std::make_shared<std::atomic<std::size_t>>(0);
  VelkinServerScript script;
  script.onPacket = [split](VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
    if (p.header.msg != kProbe) return;
    const std::string bytes = ProbeAnswerBytes(p.header.seq) + ProbeAnswerBytes(p.header.seq + 1);
    c.WriteRaw(bytes.substr(0, split->load()));
    std::this_thread::sleep_for(2ms);
    c.WriteRaw(bytes.substr(split->load()));
  };
  ASSERT_TRUE(StartOnline(script));
  const std::size_t total = 2 * (kDwexHeaderSize + 4);
  for (std::size_t at = 1; at < total; ++at) {
    SCOPED_TRACE(at);
    split->store(at);
    std::vector<std::uint32_t> order;
    const std::uint32_t seq = 0x200000 + static_cast<std::uint32_t>(at) * 2;
    auto a = Probe(seq, &order);
    auto b = Probe(seq + 1, &order);
    session_->PostToConnection(a);
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{seq, seq + 1}));
  }
  EXPECT_FALSE(Offline());
}

// Two good answers, then a header announcing more than the bound, then a
// third answer, all in one write: the two before the bad header are
// delivered, in order; the connection is lost; nothing after it is taken.
TEST_F(VelkinConnectionThreadTest, BadLengthAmongGoodPacketsDeliversThoseBeforeItThenFails) {
  options_.maxBodyLength = 1000;
  options_.reconnectDelayMs = 60000;
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
    if (p.header.msg != kProbe) return;
    c.WriteRaw(ProbeAnswerBytes(p.header.seq) + ProbeAnswerBytes(p.header.seq + 1) +
               ProbeAnswerBytes(p.header.seq + 2, 1001) + ProbeAnswerBytes(p.header.seq + 3));
  };
  ASSERT_TRUE(StartOnline(script));
  std::vector<std::uint32_t> order;
  const std::uint32_t seq = 0x300000;
  std::vector<std::shared_ptr<ProbeRequest>> probes;
  for (std::uint32_t i = 0; i < 4; ++i) probes.push_back(Probe(seq + i, &order));
  session_->PostToConnection(probes[0]);
  ASSERT_TRUE(PumpUntil([&] { return Offline(); }));
  PumpFor(50ms);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{seq, seq + 1}));
}

// A packet written in plain right behind the Ok to the TLS switch (before
// the handshake): it is never taken into the protected stream; the
// connection is dropped and the session never gets online.
TEST_F(VelkinConnectionThreadTest, PlainBytesAfterTheTlsSwitchAnswerDropTheConnection) {
  options_.reconnectDelayMs = 60000;
  VelkinServerScript script;
  script.plainAfterTlsOk = ProbeAnswerBytes(0x400000);
  server_->SetScript(script);
  MakeSession();
  Connect();
  ASSERT_TRUE(PumpUntil([&] { return Offline(); }));
  // No login went out, plain or protected.
  EXPECT_EQ(server_->Count(DwexCode::kLogin3), 0);
}

// Two pending requests with one sequence number: the answer completes the
// one added first, and the other stays pending.
TEST_F(VelkinConnectionThreadTest, FirstAddedOfTwoPendingRequestsWithOneSeqWins) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
    if (p.header.msg == kProbe) c.Write(kProbeAnswer, p.header.seq);
  };
  ASSERT_TRUE(StartOnline(script));
  const std::uint32_t seq = DwexMessage::NewSequenceNumber();
  auto first = Probe(seq);
  auto second = Probe(seq);
  session_->PostToConnection(first);
  ASSERT_TRUE(PumpUntil([&] { return first->answered == 1; }));
  PumpFor(50ms);
  EXPECT_EQ(second->answered, 0);
  // The answer's handler takes the first out; the second is what is left.
  EXPECT_EQ(session_->GetPendingRequests()->Find(seq), first);
  EXPECT_EQ(session_->GetPendingRequests()->Find(seq), second);
}

// A server that takes the connection and then never reads: the writes stop
// completing once the socket buffers are full, and the connection fails
// after the request time-out instead of holding the thread; the session
// then reconnects as after any connection error.
TEST_F(VelkinConnectionThreadTest, ServerThatStopsReadingFailsTheConnection) {
  options_.writeTimeoutMs = 300;
  // Shared with the server's threads, which may outlive this test body.
  auto release = std::make_shared<std::atomic<bool>>(false);
  VelkinServerScript script;
  script.afterLogin = [release](VelkinServerConnection&) {
    for (int i = 0; i < 3000 && !release->load(); ++i) std::this_thread::sleep_for(10ms);
  };
  ASSERT_TRUE(StartOnline(script));
  // Far more than loopback socket buffers hold.
  for (int i = 0; i < 48; ++i) session_->PostToConnection(std::make_shared<BulkPacket>(1024 * 1024));
  const bool failed = PumpUntil([&] { return Offline(); }, 15000ms);
  const bool reconnected = failed && PumpUntil([&] { return server_->Connections() >= 2; }, 15000ms);
  release->store(true);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(reconnected);
}

}  // namespace
