// The web side of the Velkin session: the cache of web-session cookies, the
// state the web and push parts of XOBRA_CVelkinIM keep, and the text helpers
// of the web-login link, the signed pages and the background presence.
//
// The session asks the server for a one-time key (GetFENWOSession), builds
// a web-login link from it and opens the link with CFENWOCookieLoader; the
// "Fenwo" cookie the web service sets is kept per address in
// CVelkinCookieCache for the session's life, and served from there to the
// push hub and the file service. A cookie that a service refuses is dropped
// (Drop) so that the next request asks for a fresh one.
//
// Threading: the cache is read and written from the task threads and the
// root thread, under its own lock. CVelkinWebState is written on the root
// thread; its cancellation sources are thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/dispatcher/im/im_cancellation.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/net/cookie.h"
#include "core/runtime/text/xobra_string.h"
#include "core/velkin/velkin_web_options.h"

class CVelkinCookieCache {
 public:
  // A copy of the cookie kept for `url` (exact, case-sensitive), or empty.
  CCookiePtr Find(const XOBRA_CString& url) const;
  // Keeps `cookie` for `url` unless the address already has one (the first
  // stored stays); false when it was not stored.
  bool Insert(const XOBRA_CString& url, const CCookie& cookie);
  // Forgets the cookie of `url` when it still holds `value` (a cookie that a
  // service refused); true when one was dropped.
  bool Drop(const XOBRA_CString& url, const XOBRA_CString& value);
  std::size_t Size() const;

 private:
  mutable std::mutex m_lock;
  std::map<std::u16string, CCookie> m_cookies;
};

// What the web and push parts of one Velkin session keep.
struct CVelkinWebState {
  XOBRA_VelkinWebOptions options = XOBRA_ReadVelkinWebOptions();
  // Shared with the tasks that store cookies, so a late store never reaches
  // a destroyed session.
  std::shared_ptr<CVelkinCookieCache> cookies = std::make_shared<CVelkinCookieCache>();
  // Governs the continuations of the push registrations; cancelled (and
  // replaced) by the logout's unsubscribe.
  std::shared_ptr<XOBRA_CCancellationSource> push = std::make_shared<XOBRA_CCancellationSource>();
  // The container of the last push-settings call (root thread only).
  XOBRA_CIM::ContainerRef lastPushSettings;
};

// Percent-encoding of the UTF-8 form of `text`: ASCII letters, digits and
// "-._~" stay, every other byte becomes "%" and two upper-case hex digits.
XOBRA_CString VelkinPercentEncode(const XOBRA_CString& text);

// The "show" value of the presence request for a status number: 1
// "offline", 2 "status_dnd", 3 "away", 4 "invisible", any other "online".
XOBRA_CString PresenceShowValue(std::int32_t status);

// The path of the account's page on the profile site: "/", the first label
// of the login's domain, "/", the name, "/"; empty for a login that is not an
// e-mail address. Each part is percent-encoded.
XOBRA_CString XOBRA_GetProfilePath(const XOBRA_CString& login);
