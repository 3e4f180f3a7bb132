// Stored logins: one record per account the user has signed in with or
// added, on either network.
//
// CLoginData is the record: bindable properties (Login, VisibleLogin,
// OriginateLoginType, Password, SavePassword, FromRegistration, Active,
// Nick, AvatarUrl, AvatarBigUrl, Childs, FromService) whose setters only
// store (PropertyChanged is raised only through RaisePropertyChanged), and
// the network-specific virtuals. CVelkinLoginData ("velkin") and
// CTazuLoginData ("tazu", with an auth token, a session key and the
// network's internal login) are the two network classes.
//
// The stored-login container (one GUI::CValueContainer per record) carries
// "login", "password", "url", "urlb", "nick", "protocol",
// "login_from_registration", "save_password", "active" (and, read only by
// the Tazu record, "internal_login"); empty strings travel as null. The
// core's login records read the same keys. The password travels to the core
// in this container (the core keeps it only for a record whose
// "save_password" is true, sealed); the GUI never logs it nor writes it
// anywhere else.
// All string comparisons are exact ordinal comparisons. UI thread only;
// failures: none thrown (see CLoginDataList for its bounds).
#pragma once

#include <cstdint>

#include "core/runtime/containers/value_container.h"
#include "platform/data/json.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CBaseIM;
class CLoginDataList;

class CLoginData : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  using Container = platform::Ref<CValueContainer>;

  CLoginData();
  ~CLoginData() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CLoginData"; }

  platform::String Login() const { return login_; }
  void Login(platform::String v) { login_ = std::move(v); }
  platform::String VisibleLogin() const { return visible_login_; }
  void VisibleLogin(platform::String v) { visible_login_ = std::move(v); }
  std::int32_t OriginateLoginType() const { return originate_login_type_; }
  void OriginateLoginType(std::int32_t v) { originate_login_type_ = v; }
  platform::String Password() const { return password_; }
  void Password(platform::String v) { password_ = std::move(v); }
  bool SavePassword() const { return save_password_; }
  void SavePassword(bool v) { save_password_ = v; }
  bool FromRegistration() const { return from_registration_; }
  void FromRegistration(bool v) { from_registration_ = v; }
  bool Active() const { return active_; }
  void Active(bool v) { active_ = v; }
  platform::String Nick() const { return nick_; }
  void Nick(platform::String v) { nick_ = std::move(v); }
  platform::String AvatarUrl() const { return avatar_url_; }
  void AvatarUrl(platform::String v) { avatar_url_ = std::move(v); }
  platform::String AvatarBigUrl() const { return avatar_big_url_; }
  void AvatarBigUrl(platform::String v) { avatar_big_url_ = std::move(v); }
  platform::Ref<CLoginDataList> Childs() const;
  void Childs(platform::Ref<CLoginDataList> v);
  platform::String FromService() const { return from_service_; }
  void FromService(platform::String v) { from_service_ = std::move(v); }

  // Raises PropertyChanged.
  virtual void RaisePropertyChanged(const platform::Ref<platform::Object>& sender,
                                    const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& args);
  // The network's protocol word; null for the base class.
  virtual platform::String GetProtocol() const { return {}; }
  // A new GUI account bound to this record; null for the base class.
  virtual platform::Ref<CBaseIM> CreateIM();
  // The login under which the network knows the account (Login here).
  virtual platform::String GetNetworkLogin() const { return login_; }
  // Empties Login, Password, Nick and both avatar addresses, then takes
  // every key present; a missing flag key leaves the flag as it was. A
  // value of another kind counts as missing.
  virtual void ReadFrom(const Container& container);
  // A federated login's result: needs "ServiceId", "ScreenName",
  // "DisplayId", "DisplayName" and "Password" as JSON strings (anything
  // missing or of another kind: false, nothing changed); then FromService,
  // Login, Nick and Password are taken; true.
  virtual bool ReadFederatedResult(const platform::Ref<platform::data::JsonObject>& result);
  // Writes every key of the stored-login container (empty values as null),
  // the password whatever SavePassword says.
  virtual void WriteTo(const Container& container) const;

 private:
  platform::String login_, visible_login_, password_, nick_, avatar_url_, avatar_big_url_, from_service_;
  std::int32_t originate_login_type_ = 0;
  bool save_password_ = false;
  bool from_registration_ = false;
  bool active_ = false;
  platform::Ref<platform::Object> childs_;  // a CLoginDataList
};

class CVelkinLoginData : public CLoginData {
 public:
  CVelkinLoginData() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinLoginData"; }
  platform::String GetProtocol() const override {
    static const platform::String protocol(u"velkin");  // made once: every routed notice asks
    return protocol;
  }
  platform::Ref<CBaseIM> CreateIM() override;
};

class CTazuLoginData : public CLoginData {
 public:
  CTazuLoginData() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CTazuLoginData"; }
  platform::String GetProtocol() const override {
    static const platform::String protocol(u"tazu");  // made once: every routed notice asks
    return protocol;
  }
  platform::Ref<CBaseIM> CreateIM() override;
  // The internal login when it is not empty, else Login.
  platform::String GetNetworkLogin() const override;
  // The base reading, then "internal_login" when present.
  void ReadFrom(const Container& container) override;
  // The base reading; on success "AuthToken" and "SessionKey" are taken
  // only when both are present as strings. The answer is the base's.
  bool ReadFederatedResult(const platform::Ref<platform::data::JsonObject>& result) override;

  platform::String AuthToken() const { return auth_token_; }
  void AuthToken(platform::String v) { auth_token_ = std::move(v); }
  platform::String SessionKey() const { return session_key_; }
  void SessionKey(platform::String v) { session_key_ = std::move(v); }
  platform::String InternalLogin() const { return internal_login_; }
  void InternalLogin(platform::String v) { internal_login_ = std::move(v); }

 private:
  platform::String auth_token_, session_key_, internal_login_;
};

}  // namespace GUI
