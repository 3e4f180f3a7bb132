// The operations of the settings store that interpret stored values: the
// stored login list, the proxy settings every connection asks for, and the
// user-interface language.
//
// Stored logins live in two places. The roaming container, which the
// platform copies to the user's other devices, holds the list ("ActiveLogins",
// an XML document "logins" with one "root_login" per account in its list
// form). The local container holds the full form of every record under the
// protocol name, "_" and the login ("velkin_..." / "tazu_..."), an XML
// document "login". A local "ActiveLogins" list (written by older builds) is
// moved to the roaming container the first time no roaming list is found.
//
// XOBRA_ILoginSettings is what the core calls; XOBRA_GetLoginSettings finds
// it on the process's settings store. XOBRA_CSettingsLogins implements it
// over the store's two containers and under the store's lock.
#pragma once

#include <functional>
#include <memory>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/settings/simple_settings.h"
#include "core/model/proxy_info.h"
#include "core/runtime/concurrency/critical_section.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/system_proxy.h"

// Keys of the values interpreted here.
namespace XOBRA_SettingsKeys {
inline constexpr const char16_t* kActiveLogins = u"ActiveLogins";
inline constexpr const char16_t* kActiveLanguage = u"ActiveLanguage";
inline constexpr const char16_t* kProxyType = u"proxy_type";
inline constexpr const char16_t* kProxyServer = u"proxy_server";
inline constexpr const char16_t* kProxyPort = u"proxy_port";
inline constexpr const char16_t* kProxyAuth = u"proxy_auth";
inline constexpr const char16_t* kProxyUser = u"proxy_user";
inline constexpr const char16_t* kProxyPassword = u"proxy_password";
}  // namespace XOBRA_SettingsKeys

class XOBRA_ILoginSettings {
 public:
  virtual ~XOBRA_ILoginSettings() = default;

  // The stored login list; empty when no login is stored at all.
  virtual XOBRA_CIMRootLoginsPtr LoadRootLogins() = 0;
  // Stores the list (roaming) and every record (local).
  virtual void SaveRootLogins(const XOBRA_CIMRootLoginsPtr& logins) = 0;
  // The proxy the core's connections use.
  virtual XOBRA_ProxyInfo GetProxySettings() = 0;
  // The language code ("ru", "en", "de", "uk", or a stored choice).
  virtual XOBRA_CString GetActiveLanguage() = 0;
  // The language tag ("ru-RU", "en-US", "de-DE", "uk-UA", or a stored choice).
  virtual XOBRA_CString GetActiveLanguageTag() = 0;
};

// The login operations of the process's settings store (XOBRA_GetSettings):
// the store itself when it implements them, an XOBRA_CSettingsLogins over
// an XOBRA_CSettings' containers and lock otherwise; empty without a store.
std::shared_ptr<XOBRA_ILoginSettings> XOBRA_GetLoginSettings();

class XOBRA_CSettingsLogins : public XOBRA_ILoginSettings {
 public:
  using ProxyQuery = std::function<platform::net::ProxyConfiguration(const platform::String& uri)>;

  // Texts of the proxy record: longer ones are not taken.
  static constexpr int kMaxProxyServerLength = XOBRA_ProxyInfo::kServerSize - 1;
  static constexpr int kMaxProxyUserLength = XOBRA_ProxyInfo::kUserSize - 1;
  static constexpr int kMaxProxyPasswordLength = XOBRA_ProxyInfo::kPasswordSize - 1;

  // Works on the two containers under `lock` (re-entrant; null for none).
  // `keepAlive` is held as long as this object, for the owner of the three.
  XOBRA_CSettingsLogins(std::shared_ptr<ISimpleSettings> local, std::shared_ptr<ISimpleSettings> roaming,
                        XOBRA_CCriticalSection* lock, std::shared_ptr<void> keepAlive = nullptr);

  // LoadRootLoginsFromRoaming; without a roaming list, a local list is taken
  // over (moved to roaming, records stored under their keys). With one, each
  // entry is replaced by its local full record when that is the same
  // account without changes, and otherwise stored locally anew.
  XOBRA_CIMRootLoginsPtr LoadRootLogins() override;
  // The list to roaming "ActiveLogins", then every record under its local
  // key. The local keys of accounts that left the list are deleted.
  void SaveRootLogins(const XOBRA_CIMRootLoginsPtr& logins) override;
  // Forgets the stored logins: local "ActiveLogins", and when a list is
  // found, every record's local key and the roaming list.
  void ClearRootLogins();
  // The record stored under the local key, or empty.
  XOBRA_CIMLoginDataPtr LoadLoginData(const XOBRA_CString& key);
  // Stores the record's full form under its local key.
  void SaveLoginData(const XOBRA_CIMLoginDataPtr& record);
  // The list kept in the roaming (local) "ActiveLogins"; empty when there is
  // none or its text is damaged.
  XOBRA_CIMRootLoginsPtr LoadRootLoginsFromRoaming();
  XOBRA_CIMRootLoginsPtr LoadRootLoginsFromLocal();

  // The configured proxy ("proxy_type" not 0), read afresh on every call;
  // otherwise the system proxy, asked for once per process.
  XOBRA_ProxyInfo GetProxySettings() override;
  // A stored "ActiveLanguage" unchanged; otherwise the user's locale's
  // language when it is one of "ru", "en", "de", "uk", else "en".
  XOBRA_CString GetActiveLanguage() override;
  // As GetActiveLanguage, the code mapped to "ru-RU", "en-US", "de-DE",
  // "uk-UA" ("en-US" for any other); a stored choice unchanged.
  XOBRA_CString GetActiveLanguageTag() override;

  // The local key of a record: protocol name, "_", login.
  static XOBRA_CString GetLoginKey(const XOBRA_CIMLoginData& record);

  // The web address whose system proxy the core adopts (a deployment
  // setting: the Tazu network's web site). Process-wide.
  static void SetProxyProbeUrl(const XOBRA_CString& url);
  static XOBRA_CString GetProxyProbeUrl();
  // Replaces the platform's proxy query (empty: the platform's own) and
  // forgets the cached system proxy, so the next call asks again. For tests.
  static void SetSystemProxyQueryForTest(ProxyQuery query);

 private:
  XOBRA_CIMRootLoginsPtr LoadRootLoginsFrom(ISimpleSettings& container);
  // The user's language code before it is checked against the four.
  XOBRA_CString GetLanguageCode(bool& stored);
  void SystemProxy(XOBRA_ProxyInfo& info);

  std::shared_ptr<ISimpleSettings> m_local;
  std::shared_ptr<ISimpleSettings> m_roaming;
  XOBRA_CCriticalSection* m_lock;
  std::shared_ptr<void> m_keepAlive;
};

// The settings value as it is stored: "proxy_password" protected for the
// current user (a string value), every other key unchanged. The store's
// SaveSettings stores what this answers.
platform::Ref<platform::Object> XOBRA_ProtectSettingValue(const platform::String& key,
                                                          const platform::Ref<platform::Object>& value);
// The settings value as it is handed out: "proxy_password" unprotected (a
// clear stored value unchanged, one that does not open as null), every other
// key unchanged. The store's LoadSettings answers what this answers.
platform::Ref<platform::Object> XOBRA_UnprotectSettingValue(const platform::String& key,
                                                            const platform::Ref<platform::Object>& value);
