/*
 * Builds a form request for the push hub, posts it and turns the answer into the outcome of an
 * asynchronous action. The constructor copies what it needs from the session; Run asks the session
 * for a cookie and, in the continuation, hands it to Send, which fills the form and grades the
 * answer. A refused cookie leads to a second cookie request and a second Send, so one Run posts at
 * most twice.
 */
#include "core/velkin/push_notification_subscriber.h"

#include <new>
#include <utility>

#include "core/dwex/background_token_packet.h"
#include "core/dwex/connection_packets.h"
#include "core/net/http_data_loader.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/velkin/velkin_im.h"
#include "core/velkin/velkin_web_options.h"
#include "core/velkin/velkin_web_session.h"
#include "platform/data/json.h"
#include "platform/threading/task.h"

namespace {

using platform::data::IJsonValue;
using platform::data::JsonArray;
using platform::data::JsonObject;
using platform::data::JsonValue;

platform::Ref<JsonValue> Text(const XOBRA_CString& s) { return JsonValue::CreateStringValue(s.ToPlatformString()); }
platform::Ref<JsonValue> Text(const char16_t* s) { return JsonValue::CreateStringValue(platform::String(s)); }
platform::Ref<JsonValue> Number(double n) { return JsonValue::CreateNumberValue(n); }
platform::Ref<JsonObject> Object() { return platform::make<JsonObject>(); }

void Put(const platform::Ref<JsonObject>& o, const char16_t* name, const platform::Ref<IJsonValue>& v) {
  o->SetNamedValue(platform::String(name), v);
}

std::string Utf8(const platform::String& s) { return platform::Utf16ToUtf8(s.View()); }
std::string Utf8(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

// A form value: the hub reads an url-encoded form, so a value holding "&",
// "=", "+" or "%" (JSON, templates) is escaped rather than cut.
std::string FormValue(const std::string& utf8) {
  return Utf8(VelkinPercentEncode(XOBRA_CString(platform::Utf8ToUtf16(utf8).c_str())));
}

// For "filterList" this gives an empty array under that name and "enabled" as the string "false",
// not a JSON boolean.
platform::Ref<JsonObject> Filter(const char16_t* listName) {
  auto filter = Object();
  Put(filter, listName, platform::make<JsonArray>());
  Put(filter, u"enabled", Text(u"false"));
  return filter;
}

// kCookieRefused is 1, which is not negative and so no failing HRESULT; it goes out as kBadStatus
// (-4). Other nonzero codes pass unchanged, -3 as -3.
void Finish(const platform::Ref<platform::AsyncAction>& action, platform::HRESULT code) {
  if (code == 0) {
    action->Complete();
  } else {
    action->Fail(code == СPushNotificationSubscriber::kCookieRefused ? СPushNotificationSubscriber::kBadStatus : code);
  }
}

}  // namespace

// With a null session the hub address and the account stay empty and the weak pointer never locks,
// so Run starts nothing. A session without login data leaves just the account empty.
СPushNotificationSubscriber::СPushNotificationSubscriber(const std::shared_ptr<XOBRA_CVelkinIM>& session,
                                                         bool subscribe)
    : m_deviceId(XOBRA_CString(XOBRA_GetDeviceId().View())),
      m_appVersion(DwexAppVersionText()),
      m_session(session),
      m_subscribe(subscribe) {
  if (!session) return;
  if (std::shared_ptr<XOBRA_CIMLoginData> login = session->GetLoginData()) m_account = login->GetLogin();
  m_hubUrl = session->GetWebOptions().pushHubUrl;
  m_applicationId = session->GetWebOptions().applicationId;
}

СPushNotificationSubscriber::~СPushNotificationSubscriber() = default;

// Both "hub" and "hub/" give "hub/settings/v2/". The empty test comes first because back() on an
// empty view is undefined.
XOBRA_CString СPushNotificationSubscriber::GetSettingsUrl() const {
  XOBRA_CString url = m_hubUrl;
  if (url.IsEmpty() || url.View().back() != u'/') url += u"/";
  url += u"settings/v2/";
  return url;
}

std::string СPushNotificationSubscriber::BuildCookieJson(const CCookie& cookie) {
  auto array = platform::make<JsonArray>();
  array->Append(Text(cookie.m_value));
  return Utf8(array->Stringify());
}

std::string СPushNotificationSubscriber::BuildSubscriptionJson() const {
  auto item = Object();
  Put(item, u"account", Text(m_account));
  Put(item, u"platform", Text(u"w8"));
  Put(item, u"application", Text(u"velkin"));
  Put(item, u"count", Text(u"0"));
  Put(item, u"token", Text(m_channelUri));
  Put(item, u"status", Number(0));

  auto settings = Object();
  DwexPutPushClientSettings(settings, m_appVersion, m_applicationId, m_deviceId);
  auto w8 = Object();
  Put(w8, u"tile", Text(u"true"));
  Put(w8, u"toast", Text(u"true"));
  auto mail = Object();
  Put(mail, u"tile_wide", Text(m_tileWide));
  Put(mail, u"toast", Text(m_toast));
  Put(mail, u"badge", Text(m_badge));
  // The templates end up at settings.w8.w8.template_im_mail: the outer "w8" holds the tile and
  // toast switches, the inner one just the mail templates.
  auto inner = Object();
  Put(inner, u"template_im_mail", mail);
  Put(w8, u"w8", inner);
  Put(settings, u"w8", w8);
  auto filter = Object();
  Put(filter, u"SocialNetwork", Filter(u"excludeList"));
  Put(filter, u"Folder", Filter(u"filterList"));
  Put(filter, u"Service", Filter(u"excludeList"));
  Put(settings, u"Filter", filter);
  auto capabilities = Object();
  Put(capabilities, u"can_mail", Number(1));
  Put(capabilities, u"can_velkin", Number(1));
  Put(capabilities, u"can_im_conference", Number(1));
  Put(capabilities, u"can_voice_call", Number(1));
  Put(settings, u"capabilities", capabilities);
  Put(item, u"settings", settings);

  auto array = platform::make<JsonArray>();
  array->Append(item);
  return Utf8(array->Stringify());
}

// Grades the exchange step by step, and the first failure decides the code: a 403 gives
// kCookieRefused before the body is parsed, and a 200 whose body is {"success": 0} gives
// kBadAnswer. The loader is local, so a second call starts with a new form.
platform::HRESULT СPushNotificationSubscriber::Send(const CCookiePtr& cookie, const XOBRA_EVENT& stopEvent) const {
  if (!cookie) return kNoCookie;
  XOBRA_CHttpDataLoader loader(GetSettingsUrl(), XOBRA_CHttpDataLoader::kPost, false);
  if (m_subscribe) {
    loader.AddParam("action", "subscribe");
    loader.AddParam("params", FormValue(BuildSubscriptionJson()));
  } else {
    loader.AddParam("action", "delete_settings");
    loader.AddParam("device_id", FormValue(Utf8(m_deviceId)));
  }
  loader.AddParam("fenwo", FormValue(BuildCookieJson(*cookie)));
  if (loader.Execute(stopEvent) != 0) return kTransferFailed;
  const XOBRA_CString status = loader.GetResponseCode();
  if (status == u"401" || status == u"403") return kCookieRefused;
  if (!(status == u"200")) return kBadStatus;
  platform::Ref<JsonObject> answer;
  if (!JsonObject::TryParse(loader.GetResponseString().ToPlatformString(), &answer) || !answer) return kBadAnswer;
  // A missing member yields null through the default. The type is tested before GetNumber is
  // called, so the string "1" is turned down without being read as a number.
  platform::Ref<JsonValue> success = answer->GetNamedValue(platform::String(u"success"), nullptr);
  if (!success || success->ValueType() != platform::data::JsonValueType::Number || success->GetNumber() != 1.0) {
    return kBadAnswer;
  }
  return 0;
}

platform::Ref<platform::AsyncAction> СPushNotificationSubscriber::Run() {
  std::shared_ptr<XOBRA_CVelkinIM> session = m_session.lock();
  if (!session) return nullptr;
  return Run(session->GetPushCancellationToken());
}

// Needs an object owned by a shared_ptr, as shared_from_this throws otherwise. The continuation
// captures self, which keeps the fields alive, but not the session, which may go away while the
// cookie is fetched.
platform::Ref<platform::AsyncAction> СPushNotificationSubscriber::Run(XOBRA_CCancellationSource::Token token) {
  std::shared_ptr<XOBRA_CVelkinIM> session = m_session.lock();
  if (!session) return nullptr;
  auto self = shared_from_this();
  auto action = platform::AsyncAction::Create();
  // Copied now because the session may be gone when Send needs it.
  const XOBRA_EVENT stop = session->GetRootStopEvent();
  session->GetFenwoCookieAsync(m_hubUrl, token)
      .then(
          [self, action, stop, token](platform::task<CCookiePtr> cookieTask) {
            CCookiePtr cookie;
            try {
              // The continuation takes the task, not its value, so a cancel or failure of the
              // cookie request is thrown here and can end the action.
              cookie = cookieTask.get();
            } catch (const platform::task_canceled&) {
              action->ReportCanceled();
              return;
            } catch (const std::bad_alloc&) {
              throw;
            } catch (...) {
              action->Fail(kNoCookie);
              return;
            }
            const HRESULT code = self->Send(cookie, stop);
            // Locked only for a refusal. An empty owner therefore covers success, other failures
            // and a refusal whose session has gone; the last ends as kBadStatus.
            std::shared_ptr<XOBRA_CVelkinIM> owner = code == kCookieRefused ? self->m_session.lock() : nullptr;
            if (!owner) {
              Finish(action, code);
              return;
            }
            // The hub no longer takes the kept cookie: forget it and try once
            // more with a fresh one.
            owner->GetCookieCache()->Drop(self->m_hubUrl, cookie->m_value);
            // Asked for after the drop, so that the refused value is not handed out again. This
            // continuation makes no further attempt: a second 401 goes through Finish as
            // kBadStatus.
            owner->GetFenwoCookieAsync(self->m_hubUrl, token)
                .then(
                    [self, action, stop](platform::task<CCookiePtr> fresh) {
                      try {
                        Finish(action, self->Send(fresh.get(), stop));
                      } catch (const platform::task_canceled&) {
                        action->ReportCanceled();
                      } catch (const std::bad_alloc&) {
                        throw;
                      } catch (...) {
                        action->Fail(kNoCookie);
                      }
                    },
                    platform::task_continuation_context::use_arbitrary());
          },
          platform::task_continuation_context::use_arbitrary());
  return action;
}
