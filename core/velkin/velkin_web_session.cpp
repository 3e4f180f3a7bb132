// The web side of XOBRA_CVelkinIM: the web-session key, the "Fenwo" cookie
// and its cache, the signed links, the mail notices and the statistics
// hooks.
#include "core/velkin/velkin_web_session.h"

#include <new>
#include <string>
#include <string_view>

#include "core/dispatcher/requests/url_operation_data.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dwex/connection_packets.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/text/text_functions.h"
#include "core/velkin/fenwo_cookie_loader.h"
#include "core/velkin/velkin_im.h"
#include "platform/core/box.h"

// ---- the cookie cache ----

CCookiePtr CVelkinCookieCache::Find(const XOBRA_CString& url) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_cookies.find(std::u16string(url.View()));
  if (it == m_cookies.end()) return nullptr;
  // Returns a copy, so the caller can keep or change the cookie after the lock is released without
  // touching the stored entry.
  return std::make_shared<CCookie>(it->second);
}

bool CVelkinCookieCache::Insert(const XOBRA_CString& url, const CCookie& cookie) {
  std::lock_guard<std::mutex> guard(m_lock);
  // emplace leaves an existing entry alone and returns false in that case. To replace a cookie,
  // Drop the old value first and then insert the new one.
  return m_cookies.emplace(std::u16string(url.View()), cookie).second;
}

bool CVelkinCookieCache::Drop(const XOBRA_CString& url, const XOBRA_CString& value) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_cookies.find(std::u16string(url.View()));
  // The value must match as well as the address. If a caller drops expired cookie "a" after
  // another thread has already stored "b", the entry stays and the fresh cookie is not lost.
  if (it == m_cookies.end() || !(it->second.m_value == value)) return false;
  m_cookies.erase(it);
  return true;
}

std::size_t CVelkinCookieCache::Size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_cookies.size();
}

// ---- text helpers ----

XOBRA_CString VelkinPercentEncode(const XOBRA_CString& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Escaping works on UTF-8 bytes, so one character may give several escapes: "é" is the bytes C3
  // A9 and becomes "%C3%A9".
  const std::string utf8 = platform::Utf16ToUtf8(text.View());
  std::u16string out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    // The cast matters where char is signed: a byte such as C3 would be negative, and the shift
    // below would index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(u'%');
      // High half first, then the low half: "+" is 0x2B, giving digits 2 and B, so "%2B".
      out.push_back(static_cast<char16_t>(kHex[c >> 4]));
      out.push_back(static_cast<char16_t>(kHex[c & 0xF]));
    }
  }
  return XOBRA_CString(out.c_str());
}

XOBRA_CString PresenceShowValue(std::int32_t status) {
  switch (status) {
    case XOBRA_CIMUserStatus::kOffline: return u"offline";
    case XOBRA_CIMUserStatus::kDnd: return u"status_dnd";
    case XOBRA_CIMUserStatus::kAway: return u"away";
    case XOBRA_CIMUserStatus::kInvisible: return u"invisible";
    // Codes without a case of their own, connecting among them, are reported as "online". A new
    // status that must not look online needs its own case.
    default: return u"online";
  }
}

XOBRA_CString XOBRA_GetProfilePath(const XOBRA_CString& login) {
  // An empty path stands for a login without a profile page; SignedPage then ends its address at
  // the host name.
  if (!XOBRA_IsValidEmail(login)) return XOBRA_CString();
  const std::u16string text(login.View());
  const std::size_t at = text.find(u'@');
  if (at == std::u16string::npos) return XOBRA_CString();
  const std::u16string name = text.substr(0, at);
  const std::u16string domain = text.substr(at + 1);
  const std::u16string label = domain.substr(0, domain.find(u'.'));
  XOBRA_CString path(u"/");
  path += VelkinPercentEncode(XOBRA_CString(label.c_str()));
  path += u"/";
  path += VelkinPercentEncode(XOBRA_CString(name.c_str()));
  path += u"/";
  return path;
}

namespace {

// A base address without its trailing "/".
XOBRA_CString BaseOf(const XOBRA_CString& address) {
  // Takes off several trailing slashes, not just one, since the callers append paths that begin
  // with "/". A configured address therefore works with or without a final slash.
  std::u16string text(address.View());
  while (!text.empty() && text.back() == u'/') text.pop_back();
  return XOBRA_CString(text.c_str());
}

XOBRA_CString ActiveLanguage(const XOBRA_CString& fallback) {
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) {
    // An empty active language is treated like a missing settings object, so the link carries the
    // session's own language option instead of a blank one.
    XOBRA_CString language = settings->GetActiveLanguage();
    if (!language.IsEmpty()) return language;
  }
  return fallback;
}

void PutText(const XOBRA_CIM::ContainerRef& container, const char16_t* key, const XOBRA_CString& value) {
  container->SetValue(platform::String(key), platform::box(value.ToPlatformString()));
}

}  // namespace

// ---- options and state ----

const XOBRA_VelkinWebOptions& XOBRA_CVelkinIM::GetWebOptions() const { return m_web->options; }

// Replaces the addresses only. Cookies already cached stay, and links already built keep the
// former values.
void XOBRA_CVelkinIM::SetWebOptions(const XOBRA_VelkinWebOptions& options) { m_web->options = options; }

const std::shared_ptr<CVelkinCookieCache>& XOBRA_CVelkinIM::GetCookieCache() const { return m_web->cookies; }

const XOBRA_CIM::ContainerRef& XOBRA_CVelkinIM::GetLastPushSettings() const { return m_web->lastPushSettings; }

XOBRA_EVENT XOBRA_CVelkinIM::GetRootStopEvent() const {
  if (m_rootQueue) return m_rootQueue->GetStopEvent();
  // Manual-reset, created unsignalled and shared by all sessions without a root queue. Nobody may
  // signal it, or the loads of every such session would stop.
  static const XOBRA_EVENT never = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  return never;
}

// ---- web-login link ----

XOBRA_CString XOBRA_CVelkinIM::MakeWebLoginUrl(const XOBRA_CString& key, const XOBRA_CString& page) const {
  // An empty link is the failure value through the whole chain: RequestWebSessionUrl passes it on
  // and FetchWebSessionCookie opens nothing for it.
  if (!m_login || key.IsEmpty() || page.IsEmpty()) return XOBRA_CString();
  // Every value is escaped: a login with "+" or "&", or a page with its own
  // query, must not change the link's parameters.
  XOBRA_CString link = BaseOf(m_web->options.webLoginUrl);
  link += u"/cgi-bin/auth?Login=";
  link += VelkinPercentEncode(m_login->GetLogin());
  link += u"&velkin=";
  link += VelkinPercentEncode(key);
  link += u"&page=";
  link += VelkinPercentEncode(page);
  link += u"&ver=";
  link += VelkinPercentEncode(GetVelkinClientVersion());
  link += u"&velkinlang=";
  link += VelkinPercentEncode(ActiveLanguage(m_options.language));
  return link;
}

platform::task<XOBRA_CString> XOBRA_CVelkinIM::RequestWebSessionUrl(const XOBRA_CString& page) {
  if (page.IsEmpty()) return platform::task_from_result(XOBRA_CString());
  // Each way out below must set this event once, with an empty link on failure; a path that
  // forgets it leaves the caller's task waiting forever.
  platform::task_completion_event<XOBRA_CString> done;
  // Held weakly, so a waiting request does not keep a closed session alive.
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  // The pending list belongs to the root thread: the request is made and
  // registered there, whatever thread asks.
  auto send = [weak, page, done]() -> std::int32_t {
    std::shared_ptr<XOBRA_CIM> base = weak.lock();
    if (!base) {
      done.set(XOBRA_CString());
      return 0;
    }
    auto& im = static_cast<XOBRA_CVelkinIM&>(*base);
    if (!im.m_threadReceiver || !im.m_pending) {
      // No connection: no key can be asked for.
      done.set(XOBRA_CString());
      return 0;
    }
    auto request = std::make_shared<DwexMessageGetFENWOSession>();
    auto answer = std::make_shared<DwexMessageGetFENWOSessionAck>();
    const std::uint32_t seq = request->GetSeq();
    // The answer's own callback may hold the answer only weakly; a strong reference would form a
    // cycle and the answer would never be freed.
    std::weak_ptr<DwexMessageGetFENWOSessionAck> weakAnswer = answer;
    answer->SetReceivedCallback([weak, weakAnswer, seq] {
      std::shared_ptr<XOBRA_CIM> owner = weak.lock();
      std::shared_ptr<DwexMessageGetFENWOSessionAck> ack = weakAnswer.lock();
      if (!owner || !ack) return;
      auto& session = static_cast<XOBRA_CVelkinIM&>(*owner);
      // The answer is matched to its request by sequence number. If no such request is pending any
      // more, it is ignored and the request's callbacks do not run from here.
      DwexMessagePtr pending = session.FindPendingRequest(session.m_pending, seq);
      if (!pending) return;
      if (ack->GetStatus() == DwexMessageGetFENWOSessionAck::kStatusIssued) {
        pending->RunSuccessCallback();
      } else {
        pending->RunFailureCallback();
      }
    });
    request->SetExpectedAnswer(answer);
    // Runs from the answer's callback above, once the status says a key was issued. The page is
    // captured by value, as the caller's reference may be gone by then.
    request->SetSuccessCallback([weak, weakAnswer, page, done] {
      std::shared_ptr<XOBRA_CIM> owner = weak.lock();
      std::shared_ptr<DwexMessageGetFENWOSessionAck> ack = weakAnswer.lock();
      if (!owner || !ack) {
        done.set(XOBRA_CString());
        return;
      }
      done.set(static_cast<XOBRA_CVelkinIM&>(*owner).MakeWebLoginUrl(ack->GetKey(), page));
    });
    request->SetFailureCallback([done] { done.set(XOBRA_CString()); });
    request->SetTimeoutCallback([done] { done.set(XOBRA_CString()); });
    // Registered before it is posted; in the other order a quick answer could arrive before the
    // request can be found.
    im.AddPendingRequest(im.m_pending, request);
    im.PostToConnection(request);
    return 0;
  };
  // Without a queue, or when the post is refused, the lambda never runs, so the event is completed
  // here instead.
  if (!m_rootQueue || !m_rootQueue->PostFunction(send)) done.set(XOBRA_CString());
  return platform::task<XOBRA_CString>(done);
}

// ---- web-session cookie ----

CCookiePtr XOBRA_CVelkinIM::FetchWebSessionCookie(const XOBRA_CString& link, const XOBRA_EVENT& stopEvent) {
  // An empty link means the key request failed: nothing to open.
  if (link.IsEmpty()) return nullptr;
  CFENWOCookieLoader loader(link);
  // Blocks the calling thread until the load ends, which is why GetFenwoCookieAsync calls it from
  // a continuation. The stop event is passed along so that the load can be ended early.
  if (loader.Execute(stopEvent) != 0) return nullptr;
  const CCookiePtr& cookie = loader.GetCookie();
  // The result is a copy of its own, independent of the loader, which is destroyed on return.
  return cookie ? std::make_shared<CCookie>(*cookie) : nullptr;
}

platform::task<CCookiePtr> XOBRA_CVelkinIM::GetFenwoCookieAsync(const XOBRA_CString& url) {
  // Uses the push token, so the cancel in RegisterPushHub also ends cookie requests made through
  // this overload. Callers that must outlast it pass their own token, as the unsubscribe does.
  return GetFenwoCookieAsync(url, m_web->push->GetToken());
}

platform::task<CCookiePtr> XOBRA_CVelkinIM::GetFenwoCookieAsync(const XOBRA_CString& url,
                                                               XOBRA_CCancellationSource::Token token) {
  if (url.IsEmpty()) return platform::task_from_result(CCookiePtr());
  // A cached cookie is returned at once, without a look at the token and without a connection. Its
  // age is not checked here; a caller that finds it refused has to Drop it before asking again.
  if (CCookiePtr cached = m_web->cookies->Find(url)) return platform::task_from_result(cached);
  // The continuation takes the cache and the stop event by value and does not touch the session,
  // which may be gone when the link arrives.
  std::shared_ptr<CVelkinCookieCache> cache = m_web->cookies;
  const XOBRA_EVENT stop = GetRootStopEvent();
  return RequestWebSessionUrl(url).then(
      [token, cache, url, stop](const XOBRA_CString& link) -> CCookiePtr {
        // Checked once, before the blocking load. A cancel during the load does not interrupt it,
        // and the cookie is still stored; ending the load is up to the stop event.
        if (token.IsCancelled()) platform::cancel_current_task();
        CCookiePtr cookie = FetchWebSessionCookie(link, stop);
        // Two requests for one address may both fetch; the first stored stays.
        if (cookie) cache->Insert(url, *cookie);
        return cookie;
      },
      platform::task_continuation_context::use_arbitrary());
}

// ---- signed links ----

XOBRA_CString XOBRA_CVelkinIM::SignedPage(std::int32_t target, const XOBRA_CString& mailId) const {
  // Builds the inner address that MakeWebLoginUrl later escapes as a whole. A mail id is therefore
  // escaped twice: "12:3" becomes "12%3A3" here and "12%253A3" in the link, and decoding the page
  // parameter once restores the inner form.
  const XOBRA_VelkinWebOptions& o = m_web->options;
  XOBRA_CString page = BaseOf(o.redirectUrl);
  switch (target) {
    case XOBRA_CUrlOperationData::kUserProfile:
      page += u"/cln3587/";
      page += o.profileHost;
      page += XOBRA_GetProfilePath(m_login ? m_login->GetLogin() : XOBRA_CString());
      return page;
    case XOBRA_CUrlOperationData::kMailboxStart:
      page += u"/cln8790/";
      page += o.mailHost;
      page += u"/cgi-bin/start";
      return page;
    case XOBRA_CUrlOperationData::kMailboxReadMessage:
      page += u"/cln8791/";
      page += o.mailHost;
      page += u"/cgi-bin/readmsg&id=";
      page += VelkinPercentEncode(mailId);
      return page;
    case XOBRA_CUrlOperationData::kMailboxStartMobile:
      page += u"/n111833112/";
      return page;
    case XOBRA_CUrlOperationData::kMailboxReadMessageMobile:
      page += u"/n111833112/cgi-bin/msglist#readmsg/";
      page += VelkinPercentEncode(mailId);
      page += u"/f0";
      return page;
    default:
      // An unknown target gives an empty page, which makes RequestSignedUrl return false. A new
      // target kind needs a case here.
      return XOBRA_CString();
  }
}

// True means only that the work has started; the outcome arrives through ReportRequestResult.
// After false nothing is reported, so the caller has to deal with that case itself.
bool XOBRA_CVelkinIM::RequestSignedUrl(const std::shared_ptr<XOBRA_CUrlOperationData>& request) {
  if (!request || !m_login) return false;
  const XOBRA_CString page = SignedPage(request->GetTargetKind(), request->GetMailId());
  if (page.IsEmpty()) return false;
  const XOBRA_CCancellationSource::Token token = GetCancellationToken();
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  XOBRA_CMessageQueue* queue = m_rootQueue;
  RequestWebSessionUrl(page).then(
      [request, token, weak, queue](platform::task<XOBRA_CString> link) {
        if (token.IsCancelled()) platform::cancel_current_task();
        try {
          request->SetSignedUrl(link.get());
          request->SetResult(0);
        } catch (const std::bad_alloc&) {
          throw;
        } catch (...) {
          request->SetResult(-1);
        }
        // The session's token is cancelled before the session goes, so the
        // queue is still there while the post runs.
        token.RunUnlessCancelled([&] {
          if (!queue) return;
          // The continuation may run on any thread, so the report is posted to the root queue. The
          // result is set before the post, and the weak pointer is locked again there because the
          // session may end while the post waits.
          queue->PostFunction([weak, request]() -> std::int32_t {
            if (std::shared_ptr<XOBRA_CIM> session = weak.lock()) session->ReportRequestResult(request);
            return 0;
          });
        });
      },
      platform::task_continuation_context::use_arbitrary());
  return true;
}

// ---- mail notices ----

namespace {

// Sends login data and user info together in one fresh container instead of the changed count
// alone. The user info is used unchecked, so the callers test m_userInfo first.
void ReportSelfInfo(XOBRA_CVelkinIM& im) {
  IIMRootDispatcher* dispatcher = im.GetRootDispatcher();
  if (!dispatcher) return;
  auto container = platform::make<GUI::CValueContainer>();
  im.WriteLoginData(container);
  im.GetUserInfo()->WriteToContainer(container);
  dispatcher->OnSelfInfo(&im, container);
}

}  // namespace

void XOBRA_CVelkinIM::OnMailBoxStatus(DwexMessageMailBoxStatus& packet) {
  if (!m_userInfo) return;
  // The packet carries the full count, which replaces the stored one and corrects any drift from
  // the counting in OnNewMail.
  m_userInfo->SetMailboxUnread(packet.GetUnreadCount());
  ReportSelfInfo(*this);
}

void XOBRA_CVelkinIM::OnMailBoxStatus2(DwexMessageMailBoxStatus2& packet) {
  if (!m_userInfo) return;
  m_userInfo->SetMailboxUnread(packet.GetUnreadCount());
  // The new count is reported before the mail itself, so the unread number is already current when
  // OnNewMail reaches the dispatcher.
  ReportSelfInfo(*this);
  if (!m_rootDispatcher) return;
  auto container = platform::make<GUI::CValueContainer>();
  PutText(container, u"mailbox_mail_id", packet.GetMailId());
  // The subject is optional; when absent, its key is left out rather than set to empty text, so
  // readers must cope with a missing key.
  if (packet.GetSubject()) PutText(container, u"mailbox_mail_subject", *packet.GetSubject());
  PutText(container, u"mailbox_mail_from", packet.GetSender());
  WriteLoginData(container);
  m_rootDispatcher->OnNewMail(container);
}

void XOBRA_CVelkinIM::OnNewMail(DwexMessageNewMail& /*packet*/) {
  if (!m_userInfo) return;
  // The packet's content is not used; both counts go up by one, so 4 unread of 10 become 5 of 11.
  m_userInfo->SetMailboxUnread(m_userInfo->GetMailboxUnread() + 1);
  m_userInfo->SetMailboxTotal(m_userInfo->GetMailboxTotal() + 1);
  ReportSelfInfo(*this);
}

// ---- statistics hooks ----

void XOBRA_CVelkinIM::CheckStatSendTime() {
  // Passes the root stop event, so that closing the root queue can end a send in progress.
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->SendStatistics(GetRootStopEvent(), true);
}

bool XOBRA_CVelkinIM::OnLoggedIn() {
  // Counted before CheckStatSendTime, so a send started there can already include this login.
  // Without a settings store both steps are skipped, and the login goes on to the base class,
  // whose result is returned.
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->IncrementStatCounter(this, u"51");
  CheckStatSendTime();
  return XOBRA_CIM::OnLoggedIn();
}
