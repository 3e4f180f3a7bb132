/*
 * Extends the base login record with the network's session data and moves it through XML, GUI
 * containers, copies and comparisons. The overrides do their own fields and call the base method
 * by its qualified name for the rest. Secrets are sealed on the way to XML and opened on the way
 * back, while in memory they are held in clear. The clock offset links SetServerTime, which
 * measures it, with GetServerTimeText, which applies it to estimate the server's time.
 */
#include "core/dispatcher/logins/tazu_login.h"

#include "core/dispatcher/logins/protected_value.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"

using platform::Ref;
using platform::String;

namespace {

// These names are shared by the save and load methods; renaming one makes values already stored
// under the old name unreadable.
constexpr const char16_t* kTokenAttribute = u"tazu_aol_token_v2";
constexpr const char16_t* kSessionKeyAttribute = u"tazu_session_key_v2";
constexpr const char16_t* kFetchUrlAttribute = u"tazu_fetch_url_v2";
constexpr const char16_t* kSessionIdAttribute = u"tazu_aim_sid_v2";
constexpr const char16_t* kInternalLoginAttribute = u"tazu_il";
constexpr const char16_t* kClockOffsetAttribute = u"tazu_ts";

// A string of the container; the empty text for a missing key or null.
XOBRA_CString ContainerString(const GUI::CValueContainer& c, const char16_t* key) {
  Ref<platform::Object> v = c.GetValue(String(key));
  if (!v) return XOBRA_CString();
  return XOBRA_CString(platform::unbox<String>(v).View());
}

void SetNonEmpty(const platform::Ref<platform::data::XmlElement>& element, const char16_t* name,
                 const XOBRA_CString& value) {
  // An empty value leaves no attribute at all. A secret that could not be sealed arrives here
  // empty and is therefore simply missing from the stored form.
  if (!value.IsEmpty()) element->SetAttribute(String(name), value.ToPlatformString());
}

}  // namespace

XOBRA_CTazuLogin::XOBRA_CTazuLogin() = default;

XOBRA_CTazuLogin::XOBRA_CTazuLogin(const XOBRA_CTazuLogin& other) = default;

XOBRA_CTazuLogin::~XOBRA_CTazuLogin() = default;

void XOBRA_CTazuLogin::CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                                XOBRA_CMessageQueue* rootQueue) {
  CreateNetworkIM(container, rootDispatcher, rootQueue);
}

void XOBRA_CTazuLogin::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  XOBRA_CIMLoginData::WriteToContainer(container);
  // Of the fields this class adds, only the internal login is written here; token and session key
  // are not added to the container.
  container->SetValue(String(u"internal_login"), platform::box(GetInternalLogin().ToPlatformString()));
}

void XOBRA_CTazuLogin::SaveToXml(const ElementRef& element) const {
  if (!element) return;
  // Token, session key and the web session id sign in without the password:
  // they are kept only when the user lets the record keep its password.
  if (m_savePassword) {
    SetNonEmpty(element, kTokenAttribute, XOBRA_ProtectSecret(m_token));
    SetNonEmpty(element, kSessionKeyAttribute, XOBRA_ProtectSecret(m_sessionKey));
  }
  SetNonEmpty(element, kFetchUrlAttribute, m_fetchUrl);
  // The web session's id works as a credential as long as the session
  // lives: stored like token and session key, sealed and only with the
  // password.
  if (m_savePassword) SetNonEmpty(element, kSessionIdAttribute, XOBRA_ProtectSecret(m_aimSessionId));
  SetNonEmpty(element, kInternalLoginAttribute, m_internalLogin);
  // The offset is signed: a device clock behind the server's gives a
  // negative one, which is kept as well.
  if (m_clockOffset != 0) {
    XOBRA_CString offset;
    // The offset counts 100-ns units, so a device clock 5 seconds behind the server is written as
    // "-50000000". Zero is not written, as it is the field's default.
    offset.Format(u"%I64d", static_cast<long long>(m_clockOffset));
    element->SetAttribute(String(kClockOffsetAttribute), offset.ToPlatformString());
  }
  XOBRA_CIMLoginData::SaveToXml(element);
}

// Fetch address, web session id and internal login are not written by this form, so a record
// loaded from it has to get them again.
void XOBRA_CTazuLogin::SaveToListXml(const ElementRef& element) const {
  if (!element) return;
  if (m_savePassword) {
    SetNonEmpty(element, kTokenAttribute, XOBRA_ProtectSecret(m_token));
    SetNonEmpty(element, kSessionKeyAttribute, XOBRA_ProtectSecret(m_sessionKey));
  }
  if (m_clockOffset != 0) {
    XOBRA_CString offset;
    offset.Format(u"%I64d", static_cast<long long>(m_clockOffset));
    element->SetAttribute(String(kClockOffsetAttribute), offset.ToPlatformString());
  }
  // Calls the base SaveToXml on purpose by its qualified name: a plain call would dispatch to this
  // class's SaveToXml and add the attributes left out above.
  XOBRA_CIMLoginData::SaveToXml(element);
}

void XOBRA_CTazuLogin::LoadFromXml(const ElementRef& element) {
  if (!element) return;
  // One buffer serves all the reads, so its content counts only right after a ReadAttribute that
  // returned true. A field whose attribute is absent keeps its present value.
  XOBRA_CString text;
  // A protected secret that does not open here counts as absent.
  // An id stored in clear by an older build is still read (and noted, so that
  // the store writes it again protected).
  if (ReadAttribute(element, kTokenAttribute, text)) ReadStoredSecret(text, m_token);
  if (ReadAttribute(element, kSessionKeyAttribute, text)) ReadStoredSecret(text, m_sessionKey);
  if (ReadAttribute(element, kFetchUrlAttribute, text)) m_fetchUrl = text;
  if (ReadAttribute(element, kSessionIdAttribute, text)) ReadStoredSecret(text, m_aimSessionId);
  if (ReadAttribute(element, kInternalLoginAttribute, text)) m_internalLogin = text;
  if (ReadAttribute(element, kClockOffsetAttribute, text)) m_clockOffset = text.ToInt64(true, 10);
  XOBRA_CIMLoginData::LoadFromXml(element);
}

void XOBRA_CTazuLogin::ReadFromContainer(const ContainerRef& container) {
  if (!container) return;
  XOBRA_CIMLoginData::ReadFromContainer(container);
  const XOBRA_CString token = ContainerString(*container, u"token");
  const XOBRA_CString sessionKey = ContainerString(*container, u"session_key");
  const XOBRA_CString fetchUrl = ContainerString(*container, u"fetch_event_url");
  const XOBRA_CString sessionId = ContainerString(*container, u"aim_session_id");
  const XOBRA_CString internalLogin = ContainerString(*container, u"internal_login");
  // Taking both or neither keeps a new token from being paired with an old session key. If the
  // container brings a token but no session key, the record keeps both of its own.
  if (!token.IsEmpty() && !sessionKey.IsEmpty()) {
    m_token = token;
    m_sessionKey = sessionKey;
  }
  if (!fetchUrl.IsEmpty()) m_fetchUrl = fetchUrl;
  if (!sessionId.IsEmpty()) m_aimSessionId = sessionId;
  if (!internalLogin.IsEmpty()) m_internalLogin = internalLogin;
}

XOBRA_CString XOBRA_CTazuLogin::GetProtocol() const { return XOBRA_CString(kTazuProtocol); }

// The shared pointer takes over ownership of the object that Clone makes.
XOBRA_CIMLoginDataPtr XOBRA_CTazuLogin::CloneShared() const { return XOBRA_CIMLoginDataPtr(Clone()); }

std::unique_ptr<XOBRA_CIMLoginData> XOBRA_CTazuLogin::Clone() const {
  // The copy constructor takes over all fields, session data included, so the copy can go on with
  // the same web session.
  return std::make_unique<XOBRA_CTazuLogin>(*this);
}

void XOBRA_CTazuLogin::ClearSession() { ResetAuth(); }

void XOBRA_CTazuLogin::ResetAuth() {
  m_sessionKey.Empty();
  m_token.Empty();
  m_fetchUrl.Empty();
  m_clockOffset = 0;
  m_internalLogin.Empty();
}

XOBRA_CString XOBRA_CTazuLogin::GetInternalLogin() const { return m_internalLogin; }

void XOBRA_CTazuLogin::SetInternalLogin(const XOBRA_CString& login) { m_internalLogin = login; }

bool XOBRA_CTazuLogin::HasChanges(const XOBRA_CIMLoginDataPtr& other) const {
  if (XOBRA_CIMLoginData::HasChanges(other)) return true;
  // The cast gives null both for a null pointer and for a record of another class, so one test
  // covers the two cases.
  auto* tazu = dynamic_cast<const XOBRA_CTazuLogin*>(other.get());
  if (tazu == nullptr) return true;
  // Clock offset, fetch address, web session id and internal login are not compared here, although
  // UpdateFrom takes them over.
  return !(m_token == tazu->m_token) || !(m_sessionKey == tazu->m_sessionKey);
}

bool XOBRA_CTazuLogin::UpdateFrom(const XOBRA_CIMLoginData& other) {
  bool changed = XOBRA_CIMLoginData::UpdateFrom(other);
  auto* tazu = dynamic_cast<const XOBRA_CTazuLogin*>(&other);
  // A record of another class has no such fields to offer, but what the base took over still
  // counts as a change.
  if (tazu == nullptr) return changed;
  // Sets the flag only on a real difference, because XOBRA_CIMRootLogins::UpdateLogin saves when
  // the result is true. Empty values are copied too: unlike ReadFromContainer, an empty token in
  // the other record clears the one here.
  auto copy = [&changed](XOBRA_CString& mine, const XOBRA_CString& theirs) {
    if (!(mine == theirs)) {
      mine = theirs;
      changed = true;
    }
  };
  copy(m_sessionKey, tazu->m_sessionKey);
  copy(m_token, tazu->m_token);
  if (m_clockOffset != tazu->m_clockOffset) {
    m_clockOffset = tazu->m_clockOffset;
    changed = true;
  }
  copy(m_fetchUrl, tazu->m_fetchUrl);
  copy(m_aimSessionId, tazu->m_aimSessionId);
  copy(m_internalLogin, tazu->m_internalLogin);
  return changed;
}

void XOBRA_CTazuLogin::SetSession(const XOBRA_CString& fetchBaseUrl, const XOBRA_CString& aimSessionId) {
  if (!(m_fetchUrl == fetchBaseUrl)) m_fetchUrl = fetchBaseUrl;
  if (!(m_aimSessionId == aimSessionId)) m_aimSessionId = aimSessionId;
}

void XOBRA_CTazuLogin::ClearSessionUrls() {
  m_aimSessionId.Empty();
  m_fetchUrl.Empty();
}

void XOBRA_CTazuLogin::SetServerTime(std::int64_t serverUnixSeconds) {
  // Narrowing to 32 bits before widening again gives the value its sign: 4294967295 becomes -1,
  // one second before the Unix epoch.
  const std::int64_t seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(serverUnixSeconds));
  const std::int64_t serverTicks = platform::Clock::UnixSecondsToTicks(seconds);
  // Positive when the device runs ahead: a device at second 1000 and a server at 997 give 3
  // seconds, stored as 30000000.
  m_clockOffset = platform::Clock::NowTicks() - serverTicks;
}

void XOBRA_CTazuLogin::GetServerTimeText(XOBRA_CString& text) const {
  // A stored offset can hold any number: subtract without overflow (two's
  // complement wrap), as the device's arithmetic would.
  const auto serverTicks = static_cast<std::int64_t>(static_cast<std::uint64_t>(platform::Clock::NowTicks()) -
                                                     static_cast<std::uint64_t>(m_clockOffset));
  // Moves the origin from the clock's own epoch to the Unix epoch, again with wrapping arithmetic,
  // since the value above may already be extreme.
  const auto sinceEpoch = static_cast<std::int64_t>(static_cast<std::uint64_t>(serverTicks) -
                                                    static_cast<std::uint64_t>(platform::Clock::kUnixEpochTicks));
  // Integer division drops the fraction: 15999999 units are 1 second. With the device at Unix
  // second 1000 and an offset of 30000000 the result is 997, which undoes SetServerTime.
  const std::int64_t seconds = sinceEpoch / platform::Clock::kTicksPerSecond;
  // The "%d" format reads a 32-bit int, so the 64-bit count is narrowed before it is passed.
  text.Format(u"%d", static_cast<std::int32_t>(seconds));
}
