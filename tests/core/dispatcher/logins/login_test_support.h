// Shared pieces of the login-record tests: a private key folder for the
// data protection, a stand-in session type and IM container, and a settings
// store that records the login lists it is asked to save.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/logins/im_session_factory.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/data/xml_dom.h"
#include "platform/security/data_protection.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/temp_folder.h"

namespace login_test {

// The data protection keeps its key in a fresh folder (never the keyring,
// never the user's own key) for the length of one test.
class KeyFolder {
 public:
  KeyFolder() { platform::security::DataProtection::SetKeyDirectoryForTest(dir_.Path()); }
  ~KeyFolder() { platform::security::DataProtection::SetKeyDirectoryForTest({}); }
  // Another user's (or device's) key: values protected before no longer open.
  void ReplaceKey() {
    std::error_code ec;
    std::filesystem::remove_all(dir_.Path(), ec);
    std::filesystem::create_directories(dir_.Path(), ec);
    platform::security::DataProtection::SetKeyDirectoryForTest(dir_.Path());
  }

 private:
  velkin_test::TempFolder dir_;
};

// A session that keeps the record it was made from and what it was handed.
class TestSession : public XOBRA_CIM {
 public:
  TestSession(std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* queue, IIMRootDispatcher* dispatcher)
      : record(std::move(record)), queue(queue), dispatcher(dispatcher) {}

  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus>) override { return nullptr; }
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t) override { return nullptr; }

  std::shared_ptr<XOBRA_CIMLoginData> record;
  XOBRA_CMessageQueue* queue;
  IIMRootDispatcher* dispatcher;
  int loginDataUpdates = 0;
};

// The IM container as the factories see it: sessions in creation order.
class TestHost : public XOBRA_IIMSessionHost {
 public:
  std::shared_ptr<XOBRA_CIM> FindIMForLogin(const std::shared_ptr<XOBRA_CIMLoginData>& record) override {
    ++lookups;
    for (const auto& session : sessions) {
      auto* s = static_cast<TestSession*>(session.get());
      if (s->record->GetLogin() == record->GetLogin() && s->record->GetProtocol() == record->GetProtocol())
        return session;
    }
    return nullptr;
  }
  void AddIM(const std::shared_ptr<XOBRA_CIM>& session) override { sessions.push_back(session); }

  TestSession* At(std::size_t i) const { return static_cast<TestSession*>(sessions.at(i).get()); }

  std::vector<std::shared_ptr<XOBRA_CIM>> sessions;
  int lookups = 0;
};

// Registers the test session type for both networks while it lives.
class TestSessionFactories {
 public:
  TestSessionFactories() {
    for (const char16_t* protocol : {u"velkin", u"tazu"}) {
      XOBRA_IMSessionFactory factory;
      factory.create = [](std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* queue,
                          IIMRootDispatcher* dispatcher) -> std::shared_ptr<XOBRA_CIM> {
        return std::make_shared<TestSession>(std::move(record), queue, dispatcher);
      };
      factory.setLoginData = [](const std::shared_ptr<XOBRA_CIM>& session, std::shared_ptr<XOBRA_CIMLoginData> record) {
        auto* s = static_cast<TestSession*>(session.get());
        s->record = std::move(record);
        ++s->loginDataUpdates;
      };
      XOBRA_SetIMSessionFactory(XOBRA_CString(protocol), factory);
    }
  }
  ~TestSessionFactories() {
    XOBRA_SetIMSessionFactory(XOBRA_CString(u"velkin"), {});
    XOBRA_SetIMSessionFactory(XOBRA_CString(u"tazu"), {});
  }
};

// A settings store that only records the login lists handed to it.
class RecordingStore : public velkin_test::NullSettings, public XOBRA_ILoginSettings {
 public:
  XOBRA_CIMRootLoginsPtr LoadRootLogins() override { return nullptr; }
  void SaveRootLogins(const XOBRA_CIMRootLoginsPtr& logins) override { saved.push_back(logins); }
  XOBRA_ProxyInfo GetProxySettings() override { return XOBRA_ProxyInfo(); }
  XOBRA_CString GetActiveLanguage() override { return XOBRA_CString(u"en"); }
  XOBRA_CString GetActiveLanguageTag() override { return XOBRA_CString(u"en-US"); }

  std::vector<XOBRA_CIMRootLoginsPtr> saved;
};

// Installs a store in the process-wide slot for the length of a test and
// puts the earlier one back.
using ScopedStore = velkin_test::ScopedSettingsSlot;

// --- small helpers ---

inline XOBRA_CString S(const char16_t* text) { return XOBRA_CString(text); }
inline std::u16string Str(const XOBRA_CString& s) { return std::u16string(s.View()); }
inline std::u16string Str(const platform::String& s) { return s.Str(); }

// A Velkin record of `login` with `password`.
inline XOBRA_CIMLoginDataPtr Velkin(const char16_t* login, const char16_t* password = u"pw") {
  auto r = std::make_shared<XOBRA_CVelkinLogin>();
  r->SetLogin(S(login));
  r->SetPassword(S(password));
  return r;
}

// A Tazu record of `login` with `password`.
inline std::shared_ptr<XOBRA_CTazuLogin> Tazu(const char16_t* login, const char16_t* password = u"pw") {
  auto r = std::make_shared<XOBRA_CTazuLogin>();
  r->SetLogin(S(login));
  r->SetPassword(S(password));
  return r;
}

// The records of a list as "protocol:login", comma-separated, in order.
inline std::u16string Logins(const XOBRA_CIMRootLogins& list) {
  std::u16string out;
  for (const auto& r : list.GetLogins()) {
    if (!out.empty()) out += u",";
    out += Str(r->GetProtocol()) + u":" + Str(r->GetLogin());
  }
  return out;
}

// A new element, the document element of a new document.
inline platform::Ref<platform::data::XmlElement> NewElement(const char16_t* name = u"login") {
  auto document = platform::make<platform::data::XmlDocument>();
  auto element = document->CreateElement(platform::String(name));
  document->AppendChild(element);
  return element;
}

// The first element of the parsed text.
inline platform::Ref<platform::data::XmlElement> Parse(const char16_t* xml) {
  return platform::data::XmlDocument::Parse(platform::String(xml))->DocumentElement();
}

inline std::u16string Attr(const platform::Ref<platform::data::XmlElement>& e, const char16_t* name) {
  return e->GetAttribute(platform::String(name)).Str();
}

// The string stored under a key of a container; u"<null>" for a missing key
// or a null value (GetValue answers null for both).
inline std::u16string CString(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  auto v = c->GetValue(platform::String(key));
  if (!v) return u"<null>";
  return platform::unbox<platform::String>(v).Str();
}

inline platform::Ref<GUI::CValueContainer> NewContainer() { return platform::make<GUI::CValueContainer>(); }

inline void Put(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key, const char16_t* value) {
  c->SetValue(platform::String(key), platform::box(platform::String(value)));
}
inline void PutBool(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key, bool value) {
  c->SetValue(platform::String(key), platform::box(value));
}

}  // namespace login_test
