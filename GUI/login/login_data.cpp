/*
 * Moves a login record's fields between memory, a key/value container and a federated login's JSON
 * result. The helpers turn a missing or wrongly typed value into an empty optional, which the two
 * readers treat differently: ReadFrom skips that one field, while ReadFederatedResult rejects the
 * whole result. ReadFrom and WriteTo must agree on key names, or a field is lost between saving
 * and loading. Neither reader raises PropertyChanged; that takes a separate call to
 * RaisePropertyChanged.
 */
#include "GUI/login/login_data.h"

#include <optional>

#include "GUI/login/login_data_list.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// A string value of the container; empty strings travel as null, and a
// value of another kind counts as missing.
std::optional<String> ReadString(const CValueContainer& c, const char16_t* key) {
  Ref<platform::Object> v = c.GetValue(key);
  if (!v) return std::nullopt;
  return platform::try_unbox<String>(v);
}

std::optional<bool> ReadBool(const CValueContainer& c, const char16_t* key) {
  return platform::try_unbox<bool>(c.GetValue(key));
}

// A member that is present as a JSON string.
std::optional<String> JsonString(const platform::data::JsonObject& o, const char16_t* name) {
  if (!o.HasKey(name)) return std::nullopt;
  Ref<platform::data::IJsonValue> v = o.Lookup(name);
  if (!v || v->ValueType() != platform::data::JsonValueType::String) return std::nullopt;
  return v->GetString();
}

}  // namespace

CLoginData::CLoginData() = default;
CLoginData::~CLoginData() = default;

// The list's header includes this record's header, which can only forward-declare the list, so the
// field is held as a plain Object and cast back here.
Ref<CLoginDataList> CLoginData::Childs() const { return platform::as<CLoginDataList>(childs_); }
void CLoginData::Childs(Ref<CLoginDataList> v) { childs_ = std::move(v); }

void CLoginData::RaisePropertyChanged(const Ref<platform::Object>& sender,
                                      const Ref<platform::xaml::data::PropertyChangedEventArgs>& args) {
  PropertyChanged.invoke(sender, args);
}

Ref<CBaseIM> CLoginData::CreateIM() { return nullptr; }

void CLoginData::ReadFrom(const Container& container) {
  // Runs before the null check, so even a null container empties these five strings. It also makes
  // a value stored as null read back as empty instead of keeping the old text.
  login_ = password_ = nick_ = avatar_url_ = avatar_big_url_ = String();
  if (!container) return;
  const CValueContainer& c = *container;
  if (auto v = ReadString(c, u"login")) login_ = *v;
  if (auto v = ReadString(c, u"password")) password_ = *v;
  if (auto v = ReadString(c, u"url")) avatar_url_ = *v;
  if (auto v = ReadString(c, u"urlb")) avatar_big_url_ = *v;
  if (auto v = ReadString(c, u"nick")) nick_ = *v;
  if (auto v = ReadBool(c, u"login_from_registration")) from_registration_ = *v;
  if (auto v = ReadBool(c, u"save_password")) save_password_ = *v;
  if (auto v = ReadBool(c, u"active")) active_ = *v;
}

bool CLoginData::ReadFederatedResult(const Ref<platform::data::JsonObject>& result) {
  if (!result) return false;
  auto service = JsonString(*result, u"ServiceId");
  auto screen_name = JsonString(*result, u"ScreenName");
  auto display_id = JsonString(*result, u"DisplayId");
  auto display_name = JsonString(*result, u"DisplayName");
  auto password = JsonString(*result, u"Password");
  // Tested before the first assignment, so a failure changes nothing. An empty string still counts
  // as present, and DisplayId is required though not stored.
  if (!service || !screen_name || !display_id || !display_name || !password) return false;
  from_service_ = *service;
  login_ = *screen_name;
  nick_ = *display_name;
  password_ = *password;
  return true;
}

void CLoginData::WriteTo(const Container& container) const {
  if (!container) return;
  CValueContainer& c = *container;
  c.SetValue(u"login", platform::box(login_));
  c.SetValue(u"password", platform::box(password_));
  c.SetValue(u"url", platform::box(avatar_url_));
  c.SetValue(u"urlb", platform::box(avatar_big_url_));
  c.SetValue(u"nick", platform::box(nick_));
  // The word comes from the object's class; ReadFrom never takes it back, so reading cannot change
  // a record's network.
  c.SetValue(u"protocol", platform::box(GetProtocol()));
  c.SetValue(u"login_from_registration", platform::box(from_registration_));
  c.SetValue(u"save_password", platform::box(save_password_));
  c.SetValue(u"active", platform::box(active_));
}

}  // namespace GUI
