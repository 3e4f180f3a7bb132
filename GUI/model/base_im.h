// GUI::CBaseIM: the GUI object of one account, with the two network classes
// GUI::CVelkinIM and GUI::CTazuIM, each made from and bound to the account's
// stored login (CLoginData, Login()). Only the members that the GUI's
// present code uses are declared here; the account object adds the rest.
// UI thread only.
#pragma once

#include "GUI/login/login_data.h"
#include "platform/core/object.h"

namespace GUI {

class CBaseIM : public platform::Object {
 public:
  CBaseIM() = default;
  explicit CBaseIM(platform::Ref<CLoginData> login) : login_(std::move(login)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CBaseIM"; }

  // The account's stored login.
  const platform::Ref<CLoginData>& Login() const { return login_; }

 private:
  platform::Ref<CLoginData> login_;
};

class CVelkinIM : public CBaseIM {
 public:
  explicit CVelkinIM(platform::Ref<CLoginData> login) : CBaseIM(std::move(login)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinIM"; }
};

class CTazuIM : public CBaseIM {
 public:
  explicit CTazuIM(platform::Ref<CLoginData> login) : CBaseIM(std::move(login)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CTazuIM"; }
};

}  // namespace GUI
