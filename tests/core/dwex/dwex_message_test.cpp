// The packet base: header bytes, sequence numbers, answer matching,
// time-outs and delivery.
#include "core/dwex/dwex_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tests/core/dwex/dwex_test_bytes.h"

namespace {

using velkin_test::Hex;

// A request whose body is the given bytes; records what ran on it.
class TestPacket : public DwexMessage {
 public:
  // Builds an outgoing packet; the body is kept so that WriteBody can emit it.
  TestPacket(std::uint32_t code, std::vector<std::uint8_t> body)
      : DwexMessage(code), body_(std::move(body)) {}
  // Builds a received packet around an existing header, with no body to write.
  explicit TestPacket(HeaderPtr header) : DwexMessage(std::move(header)) {}

  void WriteBody(XOBRA_COutputStream& out) override {
    // The stream is left alone when there is nothing to write, since data() of an empty vector may
    // be null.
    if (!body_.empty()) out.Write(body_.data(), static_cast<int>(body_.size()));
  }
  void OnTimeout(XOBRA_CIM*) override { events.push_back("timeout"); }
  void Dispatch(XOBRA_CIM*) override { events.push_back("dispatch"); }

  // Holds pointers to string literals, so tests compare the text with EXPECT_STREQ and not the
  // pointers.
  std::vector<const char*> events;

 private:
  std::vector<std::uint8_t> body_;
};

std::shared_ptr<dwex_packet_header_t> Header(std::uint32_t seq, std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->seq = seq;
  h->msg = msg;
  return h;
}

TEST(DwexMessageTest, EmptyBodyIsTheHeaderAlone) {
  TestPacket packet(0x1001, {});
  // The sequence number is generated, so it can't be part of the fixed hex text. It is read from
  // the packet and inserted at offset 8, low byte first.
  const std::uint32_t seq = packet.GetSeq();
  std::vector<std::uint8_t> expected = Hex(
      "EF BE AD DE 17 00 01 00");
  expected.push_back(static_cast<std::uint8_t>(seq));
  expected.push_back(static_cast<std::uint8_t>(seq >> 8));
  expected.push_back(static_cast<std::uint8_t>(seq >> 16));
  expected.push_back(static_cast<std::uint8_t>(seq >> 24));
  const std::vector<std::uint8_t> rest = Hex(
      "01 10 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(packet.Serialize(), expected);
  EXPECT_EQ(packet.GetHeader().dlen, 0u);
}

TEST(DwexMessageTest, DlenCountsTheBodyBeyond65535Bytes) {
  // 70000 doesn't fit in 16 bits: a length cut to 16 bits would read 4464 (0x1170) instead of
  // 0x00011170. The varying byte pattern makes lost or shifted body bytes visible.
  std::vector<std::uint8_t> body(70000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  TestPacket packet(0x1008, body);
  const std::vector<std::uint8_t> wire = packet.Serialize();
  ASSERT_EQ(wire.size(), 44u + 70000u);
  // 70000 = 0x00011170
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 16, wire.begin() + 20), Hex("70 11 01 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.begin() + 8), Hex("EF BE AD DE 17 00 01 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 12, wire.begin() + 16), Hex("08 10 00 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 44, wire.end()), body);
}

TEST(DwexMessageTest, SequenceNumbersKeepBits15And31Clear) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t seq = DwexMessage::NewSequenceNumber();
    // The mask 0x80008000 covers exactly bits 31 and 15.
    EXPECT_EQ(seq & 0x80008000u, 0u) << std::hex << seq;
    seen.insert(seq);
  }
  // The set holds distinct values only. With 30 free bits repeats are rare but possible, so
  // demanding 2000 would be too strict.
  EXPECT_GT(seen.size(), 1900u);  // different in general, repeats allowed
  TestPacket a(1, {});
  EXPECT_EQ(a.GetSeq() & 0x80008000u, 0u);
}

TEST(DwexMessageTest, HeaderLoadsTheWireFieldsAndRefusesShortInput) {
  const std::vector<std::uint8_t> wire = Hex(
      "EF BE AD DE 17 00 01 00 34 12 00 00 02 10 00 00 0C 00 00 00"
      "01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09");
  dwex_packet_header_t h;
  ASSERT_TRUE(dwex_packet_header_t::Load(wire.data(), wire.size(), h));
  EXPECT_EQ(h.magic, 0xDEADBEEFu);
  EXPECT_EQ(h.proto, 0x00010017u);
  EXPECT_EQ(h.seq, 0x1234u);
  EXPECT_EQ(h.msg, 0x1002u);
  EXPECT_EQ(h.dlen, 12u);
  EXPECT_EQ(h.from, 1u);
  EXPECT_EQ(h.fromport, 2u);
  // The last byte of the 44-byte header, offset 43, which proves that the whole reserved array is
  // copied.
  EXPECT_EQ(h.reserved[15], 9);
  dwex_packet_header_t untouched;
  // One byte too few is refused, and the output header keeps its defaults instead of being partly
  // filled.
  EXPECT_FALSE(dwex_packet_header_t::Load(wire.data(), 43, untouched));
  EXPECT_EQ(untouched.msg, 0u);
}

TEST(DwexMessageTest, BodyLengthsBeyondTheLimitAreRefused) {
  EXPECT_TRUE(DwexIsAcceptableBodyLength(0));
  EXPECT_TRUE(DwexIsAcceptableBodyLength(kDwexDefaultMaxBodyLength));
  EXPECT_FALSE(DwexIsAcceptableBodyLength(kDwexDefaultMaxBodyLength + 1));
  EXPECT_FALSE(DwexIsAcceptableBodyLength(0xFFFFFFFFu));
  // The second argument replaces the default limit, which is itself inclusive: 100 exceeds 99.
  EXPECT_FALSE(DwexIsAcceptableBodyLength(100, 99));
}

TEST(DwexMessageTest, RequestDefaultsAndReceivedDefaults) {
  TestPacket request(0x1078, {});
  EXPECT_EQ(request.GetCode(), 0x1078u);
  EXPECT_EQ(request.GetAnswerTimeout(), 100000000);
  // A packet built from a received header takes its code and sequence number from it. It waits for
  // no answer, so its timeout is 0, against 100000000 for a request.
  TestPacket received(Header(5, 0x1002));
  EXPECT_EQ(received.GetSeq(), 5u);
  EXPECT_EQ(received.GetCode(), 0x1002u);
  EXPECT_EQ(received.GetAnswerTimeout(), 0);
  EXPECT_TRUE(received.ReadBodyFrom(nullptr, 0));
}

TEST(DwexMessageTest, AnAnswerWithAnotherCodeIsNotTaken) {
  auto request = std::make_shared<TestPacket>(0x1086, std::vector<std::uint8_t>{});
  auto answer = std::make_shared<TestPacket>(0x1087, std::vector<std::uint8_t>{});
  request->SetExpectedAnswer(answer);
  const std::uint32_t answerSeq = answer->GetSeq();
  // The sequence number matches here and only the code differs, so the code alone decides. The
  // refusal must leave the expected answer with its old header.
  EXPECT_EQ(request->TakeExpectedAnswer(Header(request->GetSeq(), 0x1088)), nullptr);
  EXPECT_EQ(answer->GetSeq(), answerSeq);  // untouched
  auto received = Header(request->GetSeq(), 0x1087);
  received->dlen = 3;
  auto taken = request->TakeExpectedAnswer(received);
  ASSERT_EQ(taken, answer);
  // The answer adopts the received header object itself, not a copy, which is why it now reports
  // the request's sequence number.
  EXPECT_EQ(&taken->GetHeader(), received.get());
  EXPECT_EQ(taken->GetSeq(), request->GetSeq());
  // A request that expects no answer returns null for any header.
  TestPacket lone(1, {});
  EXPECT_EQ(lone.TakeExpectedAnswer(received), nullptr);
}

TEST(DwexMessageTest, ExpiresOnlyWhenStrictlyOlderThanTheTimeout) {
  TestPacket request(0x1029, {});
  int callbackRuns = 0;
  request.SetTimeoutCallback([&] { ++callbackRuns; });
  request.SetRegistrationTime(1000);
  // Registered at 1000, the request is exactly 100000000 old here and still valid; one unit more
  // makes it expired.
  EXPECT_FALSE(request.IsExpired(1000 + 100000000));
  EXPECT_TRUE(request.IsExpired(1000 + 100000001));
  // Expiry runs both the packet's own OnTimeout and the callback set from outside, once each.
  request.Expire(nullptr);
  ASSERT_EQ(request.events.size(), 1u);
  EXPECT_STREQ(request.events[0], "timeout");
  EXPECT_EQ(callbackRuns, 1);
}

TEST(DwexMessageTest, DeliverRunsTheReceivedCallbackInsteadOfDispatch) {
  TestPacket plain(Header(1, 2));
  plain.Deliver(nullptr);
  ASSERT_EQ(plain.events.size(), 1u);
  EXPECT_STREQ(plain.events[0], "dispatch");

  TestPacket withCallback(Header(1, 2));
  int runs = 0;
  // A received callback takes the place of Dispatch, so the packet's own handler must not run as
  // well.
  withCallback.SetReceivedCallback([&] { ++runs; });
  withCallback.Deliver(nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(withCallback.events.empty());
}

TEST(DwexMessageTest, DefaultCallbacksDoNothing) {
  TestPacket request(1, {});
  // No callback has been set yet, so running each one must be harmless.
  request.RunSuccessCallback();
  request.RunFailureCallback();
  request.RunTimeoutCallback();
  // The callbacks add 1 and 10, so 11 shows that each ran exactly once; a repeated call would give
  // 12 or 21.
  int n = 0;
  request.SetSuccessCallback([&] { n += 1; });
  request.SetFailureCallback([&] { n += 10; });
  request.RunSuccessCallback();
  request.RunFailureCallback();
  EXPECT_EQ(n, 11);
}

}  // namespace
