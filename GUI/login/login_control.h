// GUI::Login: the login control of the login screens. Declared here with
// its two events, which do not pass through the event hub but follow its
// raise rule (GUI::TypedEvent); the sender is the control and the login
// page subscribes to both:
//  - LoginClick: the CLoginData that the control built from its fields;
//  - ExternalLoginClick: which federated-login button (ExternalLoginArgs).
// The login screens add the control's view and members. UI thread only.
#pragma once

#include "GUI/app/external_login_args.h"
#include "GUI/app/typed_event.h"
#include "GUI/login/login_data.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class Login : public platform::xaml::controls::UserControl {
 public:
  XAML_TYPE_NAME(u"GUI.Login")
  Login() = default;

  TypedEvent<platform::Ref<CLoginData>> LoginClick;
  TypedEvent<platform::Ref<ExternalLoginArgs>> ExternalLoginClick;

 protected:
  void RaiseLoginClick(const platform::Ref<CLoginData>& login) {
    LoginClick.invoke(platform::Ref<platform::Object>(this), login);
  }
  void RaiseExternalLoginClick(std::int32_t provider) {
    ExternalLoginClick.invoke(platform::Ref<platform::Object>(this), platform::make<ExternalLoginArgs>(provider));
  }
};

}  // namespace GUI
