#include "core/dispatcher/settings/settings_logins.h"

#include <exception>
#include <new>
#include <mutex>
#include <optional>
#include <utility>

#include "core/dispatcher/logins/protected_value.h"
#include "core/dispatcher/settings/settings.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/data/xml_dom.h"
#include "platform/resources/locale.h"

using platform::Ref;
using platform::String;
using platform::data::XmlDocument;
using platform::data::XmlElement;
namespace keys = XOBRA_SettingsKeys;

namespace {

constexpr const char16_t* kLoginsElement = u"logins";
constexpr const char16_t* kLoginElement = u"login";
constexpr const char16_t* kDefaultProxyProbeUrl = u"https://www.tazu.com/";

// The system proxy, found once per process (one settings store serves a
// process): empty until the first query, then the adopted proxy text (empty
// when there is none).
struct SystemProxyCache {
  std::mutex lock;
  std::optional<XOBRA_CString> proxy;
  XOBRA_CSettingsLogins::ProxyQuery query;
  XOBRA_CString probeUrl{kDefaultProxyProbeUrl};
};

SystemProxyCache& GetSystemProxyCache() {
  static SystemProxyCache cache;
  return cache;
}

// Typed reads of the local container that never throw: nothing when the key
// is absent or holds another kind.
template <class T>
std::optional<T> ReadValue(ISimpleSettings& settings, const char16_t* key) {
  return platform::try_unbox<T>(settings.GetValue(String(key)));
}

// The parsed document's first node that `path` selects, as an element.
Ref<XmlElement> ParseAndSelect(const XOBRA_CString& text, const char16_t* path) {
  Ref<XmlDocument> document;
  if (!XmlDocument::TryParse(text.ToPlatformString(), &document) || !document) return nullptr;
  return platform::as<XmlElement>(document->SelectSingleNode(String(path)));
}

}  // namespace

// ---- the store's login operations ----

std::shared_ptr<XOBRA_ILoginSettings> XOBRA_GetLoginSettings() {
  std::shared_ptr<XOBRA_ISettings> store = XOBRA_GetSettings();
  if (!store) return nullptr;
  if (auto direct = std::dynamic_pointer_cast<XOBRA_ILoginSettings>(store)) return direct;
  auto settings = std::dynamic_pointer_cast<XOBRA_CSettings>(store);
  if (!settings) return nullptr;
  return std::make_shared<XOBRA_CSettingsLogins>(settings->GetLocalSettings(), settings->GetRoamingSettings(),
                                                 &settings->GetLock(), settings);
}

XOBRA_CSettingsLogins::XOBRA_CSettingsLogins(std::shared_ptr<ISimpleSettings> local,
                                             std::shared_ptr<ISimpleSettings> roaming, XOBRA_CCriticalSection* lock,
                                             std::shared_ptr<void> keepAlive)
    : m_local(std::move(local)), m_roaming(std::move(roaming)), m_lock(lock), m_keepAlive(std::move(keepAlive)) {}

XOBRA_CString XOBRA_CSettingsLogins::GetLoginKey(const XOBRA_CIMLoginData& record) {
  return record.GetProtocol() + u"_" + record.GetLogin();
}

// ---- stored logins ----

XOBRA_CIMRootLoginsPtr XOBRA_CSettingsLogins::LoadRootLoginsFrom(ISimpleSettings& container) {
  try {
    const XOBRA_CString text = container.GetString(XOBRA_CString(keys::kActiveLogins));
    if (text.IsEmpty()) return nullptr;
    Ref<XmlElement> element = ParseAndSelect(text, kLoginsElement);
    if (!element) return nullptr;
    auto logins = std::make_shared<XOBRA_CIMRootLogins>();
    logins->LoadFromXml(element);
    return logins;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return nullptr;
  }
}

XOBRA_CIMRootLoginsPtr XOBRA_CSettingsLogins::LoadRootLoginsFromRoaming() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  return LoadRootLoginsFrom(*m_roaming);
}

XOBRA_CIMRootLoginsPtr XOBRA_CSettingsLogins::LoadRootLoginsFromLocal() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  return LoadRootLoginsFrom(*m_local);
}

XOBRA_CIMLoginDataPtr XOBRA_CSettingsLogins::LoadLoginData(const XOBRA_CString& key) {
  XOBRA_CAutoCriticalSection guard(m_lock);
  try {
    const XOBRA_CString text = m_local->GetString(key);
    if (text.IsEmpty()) return nullptr;
    Ref<XmlElement> element = ParseAndSelect(text, kLoginElement);
    if (!element) return nullptr;
    XOBRA_CIMLoginDataPtr record = XOBRA_CIMLoginData::CreateFromXml(element);
    // A secret an older build stored in clear is replaced at once by its
    // protected form (or dropped, when the record may not keep it).
    if (record && record->ReadClearSecret()) {
      try {
        SaveLoginData(record);
      } catch (const platform::Exception&) {
        // Not writable now: the next save of the record replaces it.
      }
    }
    return record;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return nullptr;
  }
}

void XOBRA_CSettingsLogins::SaveLoginData(const XOBRA_CIMLoginDataPtr& record) {
  XOBRA_CAutoCriticalSection guard(m_lock);
  if (!record) return;
  auto document = platform::make<XmlDocument>();
  Ref<XmlElement> element = document->CreateElement(String(kLoginElement));
  document->AppendChild(element);
  record->SaveToXml(element);
  m_local->SetString(GetLoginKey(*record), XOBRA_CString(document->GetXml().View()));
}

void XOBRA_CSettingsLogins::SaveRootLogins(const XOBRA_CIMRootLoginsPtr& logins) {
  XOBRA_CAutoCriticalSection guard(m_lock);
  if (!logins) return;

  // Accounts that leave the list take their local records (and with them
  // their protected password, token and session key) along.
  if (XOBRA_CIMRootLoginsPtr previous = LoadRootLoginsFrom(*m_roaming)) {
    for (const XOBRA_CIMLoginDataPtr& old : previous->GetLogins()) {
      if (old && !logins->Find(old)) m_local->SetString(GetLoginKey(*old), XOBRA_CString());
    }
  }

  auto document = platform::make<XmlDocument>();
  Ref<XmlElement> element = document->CreateElement(String(kLoginsElement));
  document->AppendChild(element);
  logins->SaveToXml(element);
  m_roaming->SetString(XOBRA_CString(keys::kActiveLogins), XOBRA_CString(document->GetXml().View()));

  // Every record is written even when an earlier one cannot be (a login too
  // long for a settings key); the first failure then reaches the caller.
  std::exception_ptr failure;
  for (const XOBRA_CIMLoginDataPtr& record : logins->GetLogins()) {
    try {
      SaveLoginData(record);
    } catch (const platform::Exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void XOBRA_CSettingsLogins::ClearRootLogins() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  m_local->SetString(XOBRA_CString(keys::kActiveLogins), XOBRA_CString());
  XOBRA_CIMRootLoginsPtr logins = LoadRootLogins();
  if (!logins) return;
  for (const XOBRA_CIMLoginDataPtr& record : logins->GetLogins()) {
    if (record) m_local->SetString(GetLoginKey(*record), XOBRA_CString());
  }
  m_roaming->SetString(XOBRA_CString(keys::kActiveLogins), XOBRA_CString());
}

XOBRA_CIMRootLoginsPtr XOBRA_CSettingsLogins::LoadRootLogins() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  auto result = std::make_shared<XOBRA_CIMRootLogins>();
  XOBRA_CIMRootLoginsPtr roaming = LoadRootLoginsFrom(*m_roaming);
  if (!roaming) {
    // A list kept locally by an older build moves to the roaming container.
    XOBRA_CIMRootLoginsPtr local = LoadRootLoginsFrom(*m_local);
    if (!local) return nullptr;
    ClearRootLogins();
    SaveRootLogins(local);
    return local;
  }
  for (const XOBRA_CIMLoginDataPtr& record : roaming->GetLogins()) {
    if (!record) continue;
    XOBRA_CIMLoginDataPtr local = LoadLoginData(GetLoginKey(*record));
    // Settings keys ignore letter case, logins do not: a local record of
    // another account under the same key does not stand for this one.
    if (!local || !local->IsSameAccount(record) || local->HasChanges(record)) {
      result->Add(record);
      SaveLoginData(record);
    } else {
      result->Add(local);
    }
  }
  return result;
}

// ---- proxy ----

void XOBRA_CSettingsLogins::SetProxyProbeUrl(const XOBRA_CString& url) {
  SystemProxyCache& cache = GetSystemProxyCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.probeUrl = url;
}

XOBRA_CString XOBRA_CSettingsLogins::GetProxyProbeUrl() {
  SystemProxyCache& cache = GetSystemProxyCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  return cache.probeUrl;
}

void XOBRA_CSettingsLogins::SetSystemProxyQueryForTest(ProxyQuery query) {
  SystemProxyCache& cache = GetSystemProxyCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.query = std::move(query);
  cache.proxy.reset();
}

void XOBRA_CSettingsLogins::SystemProxy(XOBRA_ProxyInfo& info) {
  SystemProxyCache& cache = GetSystemProxyCache();
  // Held while the platform answers: callers on other threads wait for the
  // one answer rather than ask again.
  std::lock_guard<std::mutex> guard(cache.lock);
  if (!cache.proxy) {
    cache.proxy.emplace();
    try {
      const String url = cache.probeUrl.ToPlatformString();
      platform::net::ProxyConfiguration config =
          cache.query ? cache.query(url) : platform::net::GetProxyConfiguration(url);
      if (!config.CanConnectDirectly) {
        // The connections speak HTTP to a proxy of their own choosing only
        // (type 1); a system proxy of another kind is not adopted.
        for (const platform::net::ProxyServer& proxy : config.Proxies) {
          if (proxy.Kind != platform::net::ProxyKind::Http) continue;
          const String text = proxy.Uri();
          if (text.Length() <= static_cast<std::size_t>(kMaxProxyServerLength)) {
            *cache.proxy = XOBRA_CString(text.View());
          }
          break;
        }
      }
    } catch (const std::bad_alloc&) {
      throw;  // an allocation failure is never swallowed
    } catch (const std::exception&) {
      // A failed query counts as a direct connection.
    }
  }
  if (!cache.proxy->IsEmpty()) {
    info.type = 1;
    info.SetServer(*cache.proxy);
  }
}

XOBRA_ProxyInfo XOBRA_CSettingsLogins::GetProxySettings() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  XOBRA_ProxyInfo info;
  const std::optional<std::int32_t> type = ReadValue<std::int32_t>(*m_local, keys::kProxyType);
  if (!type || *type == 0) {
    SystemProxy(info);
    return info;
  }
  info.type = *type;
  if (auto server = ReadValue<String>(*m_local, keys::kProxyServer)) {
    if (!server->IsEmpty() && server->Length() <= static_cast<std::size_t>(kMaxProxyServerLength))
      info.SetServer(XOBRA_CString(server->View()));
  }
  if (auto port = ReadValue<std::int32_t>(*m_local, keys::kProxyPort)) info.port = *port;
  if (auto auth = ReadValue<bool>(*m_local, keys::kProxyAuth)) info.auth = *auth ? 1 : 0;
  if (auto user = ReadValue<String>(*m_local, keys::kProxyUser)) {
    if (!user->IsEmpty() && user->Length() <= static_cast<std::size_t>(kMaxProxyUserLength))
      info.SetUser(XOBRA_CString(user->View()));
  }
  if (auto stored = ReadValue<String>(*m_local, keys::kProxyPassword)) {
    XOBRA_CString password;
    if (XOBRA_TryUnprotectSecret(XOBRA_CString(stored->View()), password) && !password.IsEmpty() &&
        password.GetLength() <= kMaxProxyPasswordLength)
      info.SetPassword(password);
  }
  return info;
}

// ---- language ----

XOBRA_CString XOBRA_CSettingsLogins::GetLanguageCode(bool& stored) {
  const XOBRA_CString active = m_local->GetString(XOBRA_CString(keys::kActiveLanguage));
  stored = !active.IsEmpty();
  if (stored) return active;
  XOBRA_CString locale(platform::resources::GetUserDefaultLocaleName().View());
  if (locale.GetLength() > static_cast<int>(platform::resources::kLocaleNameMaxLength))
    locale = locale.Left(static_cast<int>(platform::resources::kLocaleNameMaxLength));
  if (locale.GetLength() < 2) return XOBRA_CString(u"en");
  return locale.Left(2);
}

XOBRA_CString XOBRA_CSettingsLogins::GetActiveLanguage() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  bool stored = false;
  XOBRA_CString code = GetLanguageCode(stored);
  if (stored) return code;
  for (const char16_t* known : {u"ru", u"en", u"de", u"uk"}) {
    if (code == known) return code;
  }
  return XOBRA_CString(u"en");
}

XOBRA_CString XOBRA_CSettingsLogins::GetActiveLanguageTag() {
  XOBRA_CAutoCriticalSection guard(m_lock);
  bool stored = false;
  XOBRA_CString code = GetLanguageCode(stored);
  if (stored) return code;
  struct Entry {
    const char16_t* code;
    const char16_t* tag;
  };
  static constexpr Entry kTags[] = {{u"ru", u"ru-RU"}, {u"en", u"en-US"}, {u"de", u"de-DE"}, {u"uk", u"uk-UA"}};
  for (const Entry& entry : kTags) {
    if (code == entry.code) return XOBRA_CString(entry.tag);
  }
  return XOBRA_CString(u"en-US");
}
