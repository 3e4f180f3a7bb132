// СPushNotificationSubscriber (the first letter is the Cyrillic Es, U+0421):
// one exchange with the push hub that sends a Velkin account's mail
// notifications to the device's push channel: "subscribe" with the whole
// subscription as JSON, or "delete_settings" for the device. A form POST to
// the hub's base address + "settings/v2/", authenticated by the account's
// "Fenwo" web-session cookie of the hub's base address.
//
// Made, filled (templates, channel) and run once; the running action keeps
// it alive and holds its session only weakly. Outcome of the action:
// completed on {"success": 1} with status "200"; failed with kNoCookie (-2:
// session gone or no cookie), kTransferFailed (-3: the loader failed or the
// root stop event was set), kBadStatus (-4: a status other than "200") or
// kBadAnswer (-5: no JSON object, or "success" not the number 1); canceled
// when the cookie request was canceled. A hub that refuses the cookie (401
// or 403) makes the session forget it; the exchange is tried once more with
// a fresh one. Nothing is retried otherwise, nothing is stored.
//
// Threading: the fields are written before Run and only read afterwards;
// the exchange runs on the task threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/dispatcher/im/im_cancellation.h"
#include "core/net/cookie.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/hresult.h"
#include "platform/threading/async_operation.h"

class XOBRA_CVelkinIM;

class СPushNotificationSubscriber : public std::enable_shared_from_this<СPushNotificationSubscriber> {
 public:
  using HRESULT = platform::HRESULT;

  static constexpr HRESULT kNoCookie = -2;
  static constexpr HRESULT kTransferFailed = -3;
  static constexpr HRESULT kBadStatus = -4;
  static constexpr HRESULT kBadAnswer = -5;
  // What Send answers for a hub that refused the cookie (401 or 403); the
  // action reports it as kBadStatus unless a fresh cookie helps.
  static constexpr HRESULT kCookieRefused = 1;

  // Takes the session weakly, its login, and the hub address, application
  // identifier, device identifier and application version of now.
  СPushNotificationSubscriber(const std::shared_ptr<XOBRA_CVelkinIM>& session, bool subscribe);
  virtual ~СPushNotificationSubscriber();

  // Starts the exchange under the session's push token; null (nothing
  // started) when the session is gone.
  platform::Ref<platform::AsyncAction> Run();
  // The same under `token`: a canceled token ends the action canceled
  // before any hub request.
  platform::Ref<platform::AsyncAction> Run(XOBRA_CCancellationSource::Token token);

  // The POST itself with `cookie`, on the caller's thread: 0 on success,
  // else one of the codes above.
  HRESULT Send(const CCookiePtr& cookie, const XOBRA_EVENT& stopEvent) const;

  // "settings/v2/" after the hub's base address.
  XOBRA_CString GetSettingsUrl() const;
  const XOBRA_CString& GetHubUrl() const { return m_hubUrl; }
  // The "params" JSON (an array of one object), compact.
  std::string BuildSubscriptionJson() const;
  // The "fenwo" JSON: an array of the cookie's value, compact.
  static std::string BuildCookieJson(const CCookie& cookie);

  bool IsSubscribe() const { return m_subscribe; }
  const XOBRA_CString& GetAccount() const { return m_account; }

  XOBRA_CString m_tileSmall;  // kept, never sent
  XOBRA_CString m_tileWide;
  XOBRA_CString m_toast;
  XOBRA_CString m_badge;
  XOBRA_CString m_channelUri;
  // Device and package values; set from the platform by the constructor.
  XOBRA_CString m_deviceId;
  XOBRA_CString m_appVersion;

 private:
  std::weak_ptr<XOBRA_CVelkinIM> m_session;
  bool m_subscribe;
  XOBRA_CString m_account;
  XOBRA_CString m_hubUrl;
  XOBRA_CString m_applicationId;
};
