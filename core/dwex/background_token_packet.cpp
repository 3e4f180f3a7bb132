/*
 * Builds the body of the packet that registers a push channel. WriteBody writes the fields in wire
 * order, taking the settings text from BuildSettingsJson and the closing binary rule from
 * BuildPresenceRule. The session has to fill the members before the body is written, because both
 * builders read them at that moment. DwexPutPushClientSettings is a free function so that another
 * registration can send the same client description.
 */
#include "core/dwex/background_token_packet.h"

#include <vector>

#include "core/dwex/connection_packets.h"
#include "platform/core/byte_order.h"
#include "platform/core/guid.h"
#include "platform/data/json.h"
#include "platform/system/package.h"

namespace {

using platform::data::JsonObject;
using platform::data::JsonValue;

platform::Ref<JsonValue> Text(const XOBRA_CString& s) { return JsonValue::CreateStringValue(s.ToPlatformString()); }
platform::Ref<JsonValue> Text(const char16_t* s) { return JsonValue::CreateStringValue(platform::String(s)); }

platform::Ref<JsonObject> Object() { return platform::make<JsonObject>(); }

void Put(const platform::Ref<JsonObject>& o, const char16_t* name, const platform::Ref<platform::data::IJsonValue>& v) {
  o->SetNamedValue(platform::String(name), v);
}

// One record of the presence rule: u32 tag, u32 length, content.
std::vector<std::uint8_t> Record(std::uint32_t tag, const std::vector<std::uint8_t>& content) {
  // The length counts the content without the 8 bytes of tag and length, so each level of nesting
  // adds 8 bytes to the size.
  std::vector<std::uint8_t> out;
  platform::bytes::AppendLE32(out, tag);
  platform::bytes::AppendLE32(out, static_cast<std::uint32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

}  // namespace

// Adds to the caller's object in place, so the caller can put further names beside these, as
// BuildSettingsJson does with "w8" and "capabilities".
void DwexPutPushClientSettings(const platform::Ref<JsonObject>& settings, const XOBRA_CString& appVersion,
                               const XOBRA_CString& appName, const XOBRA_CString& deviceId) {
  Put(settings, u"ClientTimeZone", Text(u"GMT+0400"));
  Put(settings, u"profile", Text(u"production"));

  auto client = Object();
  Put(client, u"locale", Text(u"ru_RU"));
  Put(client, u"version", Text(appVersion));
  Put(client, u"name", Text(appName));
  Put(client, u"platform", Text(u"w8"));
  Put(client, u"model", Text(u"unknown"));
  Put(client, u"os_version", Text(u"8.0"));
  Put(settings, u"client", client);

  auto badge = Object();
  Put(badge, u"mode", Text(u"unread"));
  // A JSON text, as are "tile" and "toast" in BuildSettingsJson, whereas the privacy switches
  // below are real Booleans and the capabilities are the number 1. The kinds are part of the
  // payload and are not interchangeable.
  Put(badge, u"status", Text(u"true"));
  Put(settings, u"badge", badge);

  Put(settings, u"device_id", Text(deviceId));

  auto privacy = Object();
  Put(privacy, u"HideSender", JsonValue::CreateBooleanValue(false));
  Put(privacy, u"HideSubject", JsonValue::CreateBooleanValue(false));
  Put(privacy, u"NewMessageText", Text(u"New message"));
  Put(settings, u"privacy", privacy);
}

XOBRA_CString MakeBackgroundPushToken(const XOBRA_CString& channelUri) { return XOBRA_CString(u"w8:") + channelUri; }

bool DwexIsArmPackage() {
  return platform::system::Package::Architecture() == platform::system::ProcessorArchitecture::Arm;
}

DwexMessageSetBackgroundToken::DwexMessageSetBackgroundToken()
    : DwexMessage(DwexCode::kSetBackgroundToken),
      m_appVersion(DwexAppVersionText()),
      m_applicationName(kDwexDefaultApplicationName),
      m_armPackage(DwexIsArmPackage()) {}

platform::String DwexMessageSetBackgroundToken::BuildSettingsJson() const {
  auto root = Object();
  DwexPutPushClientSettings(root, m_appVersion, m_applicationName, m_deviceId);

  auto templates = Object();
  auto pair = [&](const char16_t* name, const XOBRA_CString& tile, const XOBRA_CString& toast) {
    auto t = Object();
    Put(t, u"tile_wide", Text(tile));
    Put(t, u"toast", Text(toast));
    Put(templates, name, t);
    // Returned so that the caller can add more names; only the mail template does, for its badge.
    return t;
  };
  pair(u"template_im_message", m_messageTileWide, m_messageToast);
  pair(u"template_im_conference", m_conferenceTileWide, m_conferenceToast);
  pair(u"template_im_call", m_callTileWide, m_callToast);
  auto mail = pair(u"template_im_mail", m_mailTileSmall, m_mailToast);
  Put(mail, u"badge", Text(m_mailBadge));

  auto w8 = Object();
  Put(w8, u"tile", Text(u"true"));
  Put(w8, u"toast", Text(u"true"));
  // This inner "w8" holds the templates, while the outer one also holds the tile and toast
  // switches.
  Put(w8, u"w8", templates);
  Put(root, u"w8", w8);

  auto capabilities = Object();
  for (const char16_t* name : {u"can_mail", u"can_velkin", u"can_im_conference", u"can_voice_call"}) {
    Put(capabilities, name, JsonValue::CreateNumberValue(1));
  }
  Put(root, u"capabilities", capabilities);
  return root->Stringify();
}

// Works from the innermost record outwards, since each length must be known before its record is
// written. The 10 letters of "status_dnd" grow to 18, 26 and 34 bytes; the 4-byte interval becomes
// 12; together they are 46, and the outer record makes 54.
std::vector<std::uint8_t> DwexMessageSetBackgroundToken::BuildPresenceRule() const {
  const std::string dnd = "status_dnd";
  const std::vector<std::uint8_t> r4 = Record(4, std::vector<std::uint8_t>(dnd.begin(), dnd.end()));
  const std::vector<std::uint8_t> r1a = Record(1, r4);
  const std::vector<std::uint8_t> r2 = Record(2, r1a);
  std::vector<std::uint8_t> interval;
  // Lowest byte first: 1800 is 0x0708 and goes out as 08 07 00 00.
  platform::bytes::AppendLE32(interval, m_armPackage ? kArmInterval : kDefaultInterval);
  const std::vector<std::uint8_t> r1b = Record(1, interval);
  std::vector<std::uint8_t> inner = r2;
  inner.insert(inner.end(), r1b.begin(), r1b.end());
  return Record(3, inner);
}

// The order of the writes is the packet layout, so moving one shifts every field after it. The
// GUID is drawn anew on each call, so writing the same message twice gives different bodies.
void DwexMessageSetBackgroundToken::WriteBody(XOBRA_COutputStream& out) {
  // Built before the first write, so an exception while building leaves the stream untouched.
  const platform::String json = BuildSettingsJson();
  DwexWriteLpsUtf8(out, XOBRA_CString(u"velkin"));
  DwexWriteLpsUtf8(out, MakeBackgroundPushToken(m_channelUri));
  DwexWriteLpsUtf8(out, XOBRA_CString(json.View()));
  DwexWriteU32(out, kLifetimeSeconds);
  DwexWriteLpsUtf8(out, XOBRA_CString(platform::Guid::NewGuid().ToString().View()));
  const std::vector<std::uint8_t> rule = BuildPresenceRule();
  // Written raw with no count in front: the length inside the outer record already tells where the
  // rule ends.
  out.Write(rule.data(), static_cast<int>(rule.size()));
}
