/*
 * Enters the three web pages in the XAML type registry under the same kTypeName strings that their
 * GetRuntimeClassName returns, so a page's registered name and its runtime name cannot drift
 * apart.
 */
#include "GUI/login/web_sign_in_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/login/web_sign_in_pages.h"

namespace GUI {

void RegisterWebSignInTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  registry.Add(ExternalLoginPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<ExternalLoginPage>());
  registry.Add(VelkinRegistrationPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<VelkinRegistrationPage>());
  registry.Add(TazuEmailRegistrationPage::kTypeName, u"Windows.UI.Xaml.Controls.Page",
               Maker<TazuEmailRegistrationPage>());
}

}  // namespace GUI
