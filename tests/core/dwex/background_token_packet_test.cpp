// The background-token packet: its fields in order, the presence rule's tail
// bytes for both package kinds and its JSON parsed back member by member.
#include "core/dwex/background_token_packet.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/data/json.h"
#include "tests/core/dwex/dwex_test_bytes.h"

namespace {

using platform::data::JsonObject;
using velkin_test::Bytes;
using velkin_test::Hex;

// The parts of the body in wire order. The tail is everything after the registration id, so its
// size also shows that nothing extra follows the rule.
struct ParsedBody {
  std::string kind;
  std::string token;
  std::string json;
  std::uint32_t lifetime = 0;
  std::string registrationId;
  std::vector<std::uint8_t> tail;
};

// The body has no field tags, so the reads must follow the order in which the packet writes.
// Adding or moving a field in the packet means changing this function too.
ParsedBody Parse(DwexMessageSetBackgroundToken& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  // The first 44 bytes of the wire form are the packet header. The stream reads straight from
  // `wire`, which therefore has to live until parsing is done.
  DwexInputStream in(wire.data() + 44, wire.size() - 44);
  ParsedBody body;
  // Reads one text with a length prefix. The span points into the wire buffer, so the text is
  // copied out before that buffer goes away.
  auto lps = [&](std::string& out) {
    const std::uint8_t* p = nullptr;
    std::uint32_t n = 0;
    EXPECT_TRUE(in.ReadLpsSpan(p, n));
    out.assign(reinterpret_cast<const char*>(p), n);
  };
  lps(body.kind);
  lps(body.token);
  lps(body.json);
  EXPECT_TRUE(in.ReadU32(body.lifetime));
  lps(body.registrationId);
  body.tail.assign(in.Current(), in.Current() + in.Remaining());
  return body;
}

// Builds 54 bytes of nested blocks, each with a type and a length that leaves out its own eight
// bytes. The ten letters need a block of 10, wrapped in blocks of 18 and then 26. The outer length
// 46 is 8 + 26 for that chain plus 8 + 4 for the interval, which is the only part that varies.
std::vector<std::uint8_t> Rule(const char* interval) {
  return Bytes()
      .Hex("03 00 00 00 2E 00 00 00  02 00 00 00 1A 00 00 00  01 00 00 00 12 00 00 00  04 00 00 00 0A 00 00 00")
      .Raw("status_dnd")
      .Hex("01 00 00 00 04 00 00 00")
      .Hex(interval)
      .Get();
}

TEST(BackgroundTokenPacketTest, TokenIsW8AndTheUri) {
  EXPECT_EQ(MakeBackgroundPushToken(XOBRA_CString(u"https://push.example/ch?x=1")),
            XOBRA_CString(u"w8:https://push.example/ch?x=1"));
  // The prefix stays even without a URI, so an unset channel still gives a token that is not
  // empty.
  EXPECT_EQ(MakeBackgroundPushToken(XOBRA_CString()), XOBRA_CString(u"w8:"));
}

TEST(BackgroundTokenPacketTest, FieldsInOrderAndThePresenceRuleForBothPackages) {
  for (bool arm : {false, true}) {
    DwexMessageSetBackgroundToken packet;
    EXPECT_EQ(packet.GetCode(), 0x1099u);
    packet.m_channelUri = XOBRA_CString(u"https://push.example/ch");
    packet.m_armPackage = arm;
    const ParsedBody body = Parse(packet);
    EXPECT_EQ(body.kind, "velkin");
    EXPECT_EQ(body.token, "w8:https://push.example/ch");
    EXPECT_EQ(body.lifetime, 1209600u);
    // The id is new for every packet, so only its shape can be checked: a GUID in braces with
    // groups of 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(std::regex_match(body.registrationId,
                                 std::regex("\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                                            "[0-9A-Fa-f]{12}\\}")))
        << body.registrationId;
    ASSERT_EQ(body.tail.size(), 54u);
    // The package kind changes only the last four bytes, a little-endian number: 0x0E10 is 3600
    // for the ARM package and 0x0708 is 1800 for the other.
    EXPECT_EQ(body.tail, Rule(arm ? "10 0E 00 00" : "08 07 00 00"));
  }
}

TEST(BackgroundTokenPacketTest, LifetimeBytes) {
  DwexMessageSetBackgroundToken packet;
  const std::vector<std::uint8_t> wire = packet.Serialize();
  // "velkin", "w8:", then the JSON; the lifetime follows the JSON.
  DwexInputStream in(wire.data() + 44, wire.size() - 44);
  const std::uint8_t* p = nullptr;
  std::uint32_t n = 0;
  // Each call overwrites the same span, because only the position in the stream matters. After the
  // third text the stream stands at the lifetime.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(in.ReadLpsSpan(p, n));
  // Read as little-endian these bytes are 0x00127500, which is the 1209600 expected above.
  EXPECT_EQ(std::vector<std::uint8_t>(in.Current(), in.Current() + 4), Hex("00 75 12 00"));
}

TEST(BackgroundTokenPacketTest, TwoPacketsDifferInTheirRegistrationId) {
  DwexMessageSetBackgroundToken a;
  DwexMessageSetBackgroundToken b;
  // Both packets get the same URI, so the difference in the ids cannot come from their input.
  a.m_channelUri = b.m_channelUri = XOBRA_CString(u"uri");
  EXPECT_NE(Parse(a).registrationId, Parse(b).registrationId);
}

std::string Utf8(const platform::String& s) {
  std::string out;
  for (char16_t c : s.View()) out.push_back(static_cast<char>(c));  // ASCII in these tests
  return out;
}

// Each field gets a text of its own, so a template that lands in the wrong member shows up by its
// value.
TEST(BackgroundTokenPacketTest, JsonMembersParsedBack) {
  DwexMessageSetBackgroundToken packet;
  packet.m_appVersion = XOBRA_CString(u"3.1.7.5");
  packet.m_deviceId = XOBRA_CString(u"0123abcd");
  packet.m_applicationName = XOBRA_CString(u"Velkin.App");
  packet.m_messageTileSmall = XOBRA_CString(u"msg-small");
  packet.m_messageTileWide = XOBRA_CString(u"msg-wide");
  packet.m_messageToast = XOBRA_CString(u"msg-toast");
  packet.m_callTileSmall = XOBRA_CString(u"call-small");
  packet.m_callTileWide = XOBRA_CString(u"call-wide");
  packet.m_callToast = XOBRA_CString(u"call-toast");
  packet.m_mailTileSmall = XOBRA_CString(u"mail-small");
  packet.m_mailTileWide = XOBRA_CString(u"mail-wide");
  packet.m_mailToast = XOBRA_CString(u"mail-toast");
  packet.m_mailBadge = XOBRA_CString(u"mail-badge");
  packet.m_conferenceTileWide = XOBRA_CString(u"conf-wide");
  packet.m_conferenceToast = XOBRA_CString(u"conf-toast");
  const ParsedBody body = Parse(packet);
  // Turns each byte into one UTF-16 unit, which is right only while the JSON is plain ASCII. A
  // text with other characters would need real UTF-8 decoding here.
  std::u16string json16(body.json.begin(), body.json.end());
  auto root = JsonObject::Parse(platform::String(json16));

  const std::vector<const char16_t*> order = {u"ClientTimeZone", u"profile", u"client", u"badge",
                                              u"device_id", u"privacy", u"w8", u"capabilities"};
  // The size is asserted first because the loop below indexes the members by position.
  ASSERT_EQ(root->Size(), order.size());
  // Compares the names by position, so the order in which the packet adds its members is part of
  // what is fixed here.
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(root->Members()[i].first, platform::String(order[i]));

  EXPECT_EQ(Utf8(root->GetNamedString(u"ClientTimeZone")), "GMT+0400");
  EXPECT_EQ(Utf8(root->GetNamedString(u"profile")), "production");
  auto client = root->GetNamedObject(u"client");
  // The locale, platform, model and system version are not set by this test. They are constants or
  // defaults of the packet, unlike the version and the name.
  EXPECT_EQ(Utf8(client->GetNamedString(u"locale")), "ru_RU");
  EXPECT_EQ(Utf8(client->GetNamedString(u"version")), "3.1.7.5");
  EXPECT_EQ(Utf8(client->GetNamedString(u"name")), "Velkin.App");
  EXPECT_EQ(Utf8(client->GetNamedString(u"platform")), "w8");
  EXPECT_EQ(Utf8(client->GetNamedString(u"model")), "unknown");
  EXPECT_EQ(Utf8(client->GetNamedString(u"os_version")), "8.0");
  auto badge = root->GetNamedObject(u"badge");
  EXPECT_EQ(Utf8(badge->GetNamedString(u"mode")), "unread");
  EXPECT_EQ(Utf8(badge->GetNamedString(u"status")), "true");  // a text
  EXPECT_EQ(Utf8(root->GetNamedString(u"device_id")), "0123abcd");
  auto privacy = root->GetNamedObject(u"privacy");
  // These are real JSON booleans, while the badge status above and the tile and toast switches
  // below are the text "true". Changing one form into the other breaks the typed getters.
  EXPECT_FALSE(privacy->GetNamedBoolean(u"HideSender"));
  EXPECT_FALSE(privacy->GetNamedBoolean(u"HideSubject"));
  EXPECT_EQ(Utf8(privacy->GetNamedString(u"NewMessageText")), "New message");
  auto w8 = root->GetNamedObject(u"w8");
  EXPECT_EQ(Utf8(w8->GetNamedString(u"tile")), "true");
  EXPECT_EQ(Utf8(w8->GetNamedString(u"toast")), "true");
  // The object named w8 holds a second object of the same name, and the templates are in the inner
  // one.
  auto templates = w8->GetNamedObject(u"w8");
  ASSERT_EQ(templates->Size(), 4u);
  auto message = templates->GetNamedObject(u"template_im_message");
  EXPECT_EQ(Utf8(message->GetNamedString(u"tile_wide")), "msg-wide");
  EXPECT_EQ(Utf8(message->GetNamedString(u"toast")), "msg-toast");
  auto conference = templates->GetNamedObject(u"template_im_conference");
  EXPECT_EQ(Utf8(conference->GetNamedString(u"tile_wide")), "conf-wide");
  EXPECT_EQ(Utf8(conference->GetNamedString(u"toast")), "conf-toast");
  auto call = templates->GetNamedObject(u"template_im_call");
  EXPECT_EQ(Utf8(call->GetNamedString(u"tile_wide")), "call-wide");
  EXPECT_EQ(Utf8(call->GetNamedString(u"toast")), "call-toast");
  auto mail = templates->GetNamedObject(u"template_im_mail");
  EXPECT_EQ(Utf8(mail->GetNamedString(u"tile_wide")), "mail-small");  // the small template
  EXPECT_EQ(Utf8(mail->GetNamedString(u"toast")), "mail-toast");
  EXPECT_EQ(Utf8(mail->GetNamedString(u"badge")), "mail-badge");
  auto capabilities = root->GetNamedObject(u"capabilities");
  // The capabilities are numbers with the value 1, not booleans.
  for (const char16_t* name : {u"can_mail", u"can_velkin", u"can_im_conference", u"can_voice_call"}) {
    EXPECT_EQ(capabilities->GetNamedNumber(name), 1.0);
  }
  // The kept-but-unsent templates appear nowhere.
  EXPECT_EQ(body.json.find("msg-small"), std::string::npos);
  EXPECT_EQ(body.json.find("call-small"), std::string::npos);
  // The mail template sends its small tile under the name tile_wide, so the wide text must be
  // missing. Searching the raw JSON covers members at any depth, including ones this test does not
  // look up.
  EXPECT_EQ(body.json.find("mail-wide"), std::string::npos);
}

// A packet with nothing set still sends its full structure. The template members are present with
// empty texts instead of being left out, and the presence rule keeps its 54 bytes.
TEST(BackgroundTokenPacketTest, MissingTemplatesAreEmptyTexts) {
  DwexMessageSetBackgroundToken packet;
  EXPECT_TRUE(packet.m_mailFlag);
  const ParsedBody body = Parse(packet);
  EXPECT_EQ(body.token, "w8:");
  std::u16string json16(body.json.begin(), body.json.end());
  auto root = JsonObject::Parse(platform::String(json16));
  auto templates = root->GetNamedObject(u"w8")->GetNamedObject(u"w8");
  auto mail = templates->GetNamedObject(u"template_im_mail");
  EXPECT_EQ(Utf8(mail->GetNamedString(u"tile_wide")), "");
  EXPECT_EQ(Utf8(mail->GetNamedString(u"badge")), "");
  EXPECT_EQ(Utf8(templates->GetNamedObject(u"template_im_call")->GetNamedString(u"toast")), "");
  EXPECT_EQ(root->GetNamedObject(u"capabilities")->GetNamedNumber(u"can_mail"), 1.0);
  EXPECT_EQ(body.tail.size(), 54u);
}

}  // namespace
