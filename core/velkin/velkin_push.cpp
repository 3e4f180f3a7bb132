// The push side of XOBRA_CVelkinIM: the push channel and templates handed to
// the server and the push hub, the logout's unsubscribe, and the presence
// that background tasks send over HTTPS.
#include <new>
#include <optional>
#include <string>

#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dwex/background_token_packet.h"
#include "core/net/http_data_loader.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/velkin/push_notification_subscriber.h"
#include "core/velkin/velkin_im.h"
#include "core/velkin/velkin_web_session.h"
#include "platform/core/box.h"
#include "platform/threading/task.h"

namespace {

constexpr const char16_t* kPushTokenKey = u"background_push_notification_token";

// The container must not be null; SetPushNotificationUrl checks it before the first call. A value
// that does not unbox as text gives an empty string, so one absent template leaves its packet
// field empty and the rest still go out.
XOBRA_CString TextOf(const XOBRA_CIM::ContainerRef& container, const char16_t* key) {
  const std::optional<platform::String> value =
      platform::try_unbox<platform::String>(container->GetValue(platform::String(key)));
  return value ? XOBRA_CString(value->View()) : XOBRA_CString();
}

// Anything that does not unbox as a bool counts as false, so mail notices stay off unless the
// request turns them on.
bool BoolOf(const XOBRA_CIM::ContainerRef& container, const char16_t* key) {
  return platform::try_unbox<bool>(container->GetValue(platform::String(key))).value_or(false);
}

// The storage key goes in front of the name, which keeps the accounts' entries apart.
// SetPushNotificationUrl writes and SendPresenceOverHttps reads under the key built here, so
// changing its form orphans the tokens already stored.
platform::String AccountKey(XOBRA_CIM& im, const char16_t* name) {
  XOBRA_CString key = im.GetStorageKey();
  key += name;
  return key.ToPlatformString();
}

// Observes an exchange's outcome and drops it: a failed registration is not
// the user's concern.
void Discard(const platform::Ref<platform::AsyncAction>& action) {
  if (!action) return;
  // Taking the finished task instead of no argument makes the continuation run after a failure or
  // cancellation too; get() then rethrows the error, which marks it as observed.
  platform::create_task(action).then(
      [](platform::task<void> done) {
        try {
          done.get();
        } catch (const std::bad_alloc&) {
          // Running out of memory is not a failed registration and is passed on.
          throw;
        } catch (...) {
        }
      },
      platform::task_continuation_context::use_arbitrary());
}

// Away and do-not-disturb also count as visible. SendStatus relies on this test to send nothing
// for a user who chose to be invisible or offline.
bool IsVisiblyOnline(std::int32_t code) {
  return code != XOBRA_CIMUserStatus::kOffline && code != XOBRA_CIMUserStatus::kConnecting &&
         code != XOBRA_CIMUserStatus::kInvisible;
}

}  // namespace

XOBRA_CCancellationSource::Token XOBRA_CVelkinIM::GetPushCancellationToken() const { return m_web->push->GetToken(); }

// ---- push registration ----

bool XOBRA_CVelkinIM::SetPushNotificationUrl(const ContainerRef& request) {
  if (!request) return true;
  // A session without a status object is treated as offline, so it only records the request at the
  // end.
  const std::int32_t status = m_currentStatus ? m_currentStatus->GetCode() : XOBRA_CIMUserStatus::kOffline;
  if (status != XOBRA_CIMUserStatus::kOffline && status != XOBRA_CIMUserStatus::kConnecting) {
    const XOBRA_CString uri = TextOf(request, u"im_push_notification_url");
    // The token is kept in the settings because SendPresenceOverHttps needs it later, in a session
    // that has no connection. Without a settings store the packet is still sent, but background
    // presence has no token to use.
    if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
      settings->SetValue(AccountKey(*this, kPushTokenKey),
                         platform::box(MakeBackgroundPushToken(uri).ToPlatformString()));
    }

    auto packet = std::make_shared<DwexMessageSetBackgroundToken>();
    packet->m_channelUri = uri;
    packet->m_messageTileSmall = TextOf(request, u"im_tile_template_small");
    packet->m_messageTileWide = TextOf(request, u"im_tile_template_wide");
    packet->m_messageToast = TextOf(request, u"im_toast_template_with_image");
    packet->m_callTileSmall = TextOf(request, u"call_tile_template_small");
    packet->m_callTileWide = TextOf(request, u"call_tile_template_wide");
    packet->m_callToast = TextOf(request, u"call_toast_template_with_image");
    packet->m_conferenceTileWide = TextOf(request, u"conference_tile_template_wide");
    packet->m_conferenceToast = TextOf(request, u"conference_toast_template_with_image");
    packet->m_deviceId = XOBRA_CString(XOBRA_GetDeviceId().View());
    packet->m_applicationName = m_web->options.applicationId;
    packet->m_armPackage = m_web->options.armPackage;

    const bool mail = BoolOf(request, u"email_toast_notification_enabled");
    // The subscriber learns the mail choice at construction, so it also runs when mail is off,
    // then without templates or a channel address.
    auto subscriber = std::make_shared<СPushNotificationSubscriber>(
        std::static_pointer_cast<XOBRA_CVelkinIM>(shared_from_this()), mail);
    if (mail) {
      // The chained assignments give the server packet and the hub subscriber the same text. A
      // mail template added to one of them usually belongs in the other as well.
      packet->m_mailTileSmall = subscriber->m_tileSmall = TextOf(request, u"email_tile_template_small");
      packet->m_mailTileWide = subscriber->m_tileWide = TextOf(request, u"email_tile_template_wide");
      packet->m_mailToast = subscriber->m_toast = TextOf(request, u"email_toast_template_with_image");
      packet->m_mailBadge = subscriber->m_badge = TextOf(request, u"email_badge_template_small");
      subscriber->m_channelUri = uri;
    }
    // Run comes after the last field is set, since it starts the exchange with what the subscriber
    // holds at that moment.
    Discard(subscriber->Run());
    PostToConnection(packet);
  }
  // Kept also while offline: the contact list repeats the registration.
  m_web->lastPushSettings = request;
  return true;
}

bool XOBRA_CVelkinIM::RegisterPushHub() {
  // Continuations of earlier registrations (and later cookie requests of
  // this session) end here.
  m_web->push->Cancel();
  // Mail is off and no channel address or template is filled in, which makes this run an
  // unsubscribe. The cancel above has to come first, or an earlier registration could still
  // complete after it.
  auto subscriber = std::make_shared<СPushNotificationSubscriber>(
      std::static_pointer_cast<XOBRA_CVelkinIM>(shared_from_this()), false);
  // The unsubscribe runs under a token of its own, so that it still reaches
  // the hub when the cookie must first be asked for.
  XOBRA_CCancellationSource own;
  Discard(subscriber->Run(own.GetToken()));
  // True means the exchange was started; its outcome goes to Discard and is not reported.
  return true;
}

// ---- background presence ----

bool XOBRA_CVelkinIM::SendPresenceOverHttps(const XOBRA_EVENT& stopEvent, const XOBRA_CString& show) {
  // Works without a connection: the login and the stored push token in the address identify the
  // session. It returns false before any network use when settings, login or token are absent, so
  // an account that never registered for push sends nothing.
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !m_login) return false;
  const std::optional<platform::String> stored =
      platform::try_unbox<platform::String>(settings->GetValue(AccountKey(*this, kPushTokenKey)));
  if (!stored || stored->IsEmpty()) return false;
  XOBRA_CString url(u"https://");
  url += m_web->options.presenceHost;
  url += u"/";
  // Login and token are escaped because each must stay a single path segment; a "/" inside one
  // becomes "%2F".
  url += VelkinPercentEncode(m_login->GetLogin());
  url += u"/session/instance/";
  url += VelkinPercentEncode(XOBRA_CString(stored->View()));
  url += u"/presence?show=";
  // Added unescaped: the callers pass words from PresenceShowValue, which hold only letters and
  // underscores. Text from elsewhere would need VelkinPercentEncode first.
  url += show;
  XOBRA_CHttpDataLoader loader(url, XOBRA_CHttpDataLoader::kGet, true);
  if (loader.Execute(stopEvent) != 0) return false;
  // Only an exact 200 counts as accepted; another success code such as 204 returns false, and
  // SendStatus then does not record the status.
  return loader.GetResponseCode() == u"200";
}

bool XOBRA_CVelkinIM::SendStatus(std::int32_t change, const XOBRA_EVENT& stopEvent) {
  // Only a session that never connected reports presence this way.
  if (m_threadReceiver || m_requestedStatus) return false;
  // Called for its effect on m_requestedStatus; the next line fills in online if it is still
  // empty. From then on the field is set, so another SendStatus or ValidateSession on this object
  // returns false at its first check.
  GetRequestedStatus();
  if (!m_requestedStatus) m_requestedStatus = CreateUserStatus(XOBRA_CIMUserStatus::kOnline);
  const bool visible = IsVisiblyOnline(m_requestedStatus->GetCode());
  StatusPtr chosen;
  // Change 0 lowers a visible user to away, and change 1 brings back the requested status. With
  // do-not-disturb requested, 0 sends "away" and 1 sends "status_dnd"; with invisible requested,
  // neither sends anything.
  if (change == 0) {
    if (!m_web->options.armPackage && visible) chosen = CreateUserStatus(XOBRA_CIMUserStatus::kAway);
  } else if (change == 1) {
    if (visible) chosen = m_requestedStatus;
  } else {
    return false;
  }
  if (!chosen) return false;
  m_requestedStatus = chosen;
  if (!SendPresenceOverHttps(stopEvent, PresenceShowValue(chosen->GetCode()))) return false;
  // Recorded only after the service accepted it, so a failed send does not replace the status that
  // ValidateSession repeats.
  SetBgTaskStatus(chosen);
  return true;
}

bool XOBRA_CVelkinIM::ValidateSession(const XOBRA_EVENT& stopEvent) {
  if (m_requestedStatus || m_threadReceiver) return false;
  // The status recorded for background tasks comes before the requested one. After an accepted
  // "away", a validation repeats "away" and does not bring the user back online.
  if (StatusPtr last = GetBgTaskStatus()) return SendPresenceOverHttps(stopEvent, PresenceShowValue(last->GetCode()));
  GetRequestedStatus();
  const std::int32_t code = m_requestedStatus ? m_requestedStatus->GetCode() : XOBRA_CIMUserStatus::kOnline;
  return SendPresenceOverHttps(stopEvent, PresenceShowValue(code));
}
