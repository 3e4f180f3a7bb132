// The second network's stored login: the account it makes, its network
// login, the internal login read from the core's records and the tokens of
// a federated login.
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// Whether the container holds `key` at all (a key may hold null: empty
// texts travel as null).
bool Holds(CValueContainer& c, const char16_t* key) {
  if (c.GetValue(key)) return true;
  for (Ref<CValueContainerPair> pair = c.First(); pair; pair = c.Next()) {
    if (pair->Key() == key) return true;
  }
  return false;
}

// A member present as a JSON string.
bool JsonText(const platform::data::JsonObject& o, const char16_t* name, String* out) {
  if (!o.HasKey(name)) return false;
  Ref<platform::data::IJsonValue> v = o.Lookup(name);
  if (!v || v->ValueType() != platform::data::JsonValueType::String) return false;
  *out = v->GetString();
  return true;
}

}  // namespace

Ref<CBaseIM> CTazuLoginData::CreateIM() { return platform::make<CTazuIM>(Ref<CLoginData>(this)); }

String CTazuLoginData::GetNetworkLogin() const { return internal_login_.IsEmpty() ? Login() : internal_login_; }

void CTazuLoginData::ReadFrom(const Container& container) {
  CLoginData::ReadFrom(container);
  if (!container || !Holds(*container, u"internal_login")) return;
  // Present: its text; null is the empty text, a value of another kind
  // counts as missing.
  Ref<platform::Object> value = container->GetValue(u"internal_login");
  if (!value) {
    internal_login_ = String();
  } else if (auto text = platform::try_unbox<String>(value)) {
    internal_login_ = *text;
  }
}

bool CTazuLoginData::ReadFederatedResult(const Ref<platform::data::JsonObject>& result) {
  if (!CLoginData::ReadFederatedResult(result)) return false;
  // Both tokens or neither: a half-updated record is never left behind.
  String token, key;
  if (JsonText(*result, u"AuthToken", &token) && JsonText(*result, u"SessionKey", &key)) {
    auth_token_ = std::move(token);
    session_key_ = std::move(key);
  }
  return true;
}

}  // namespace GUI
