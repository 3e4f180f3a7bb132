/*
 * Stateless helpers: they look up the account or the root frame afresh at each call, or work on
 * the controls passed in. A missing dispatcher, container or frame gives null or false, and null
 * controls are skipped.
 */
#include "GUI/contact/account_page_support.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/login/login_page.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/im_container.h"
#include "platform/xaml/media/media.h"

namespace GUI::account_page {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

Ref<CBaseIM> FirstAccount() {
  auto gui = GetGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  // A disposed account is reported as null, so callers need only one test.
  Ref<CBaseIM> account = ims ? ims->GetRootIM() : nullptr;
  return account && !account->IsDisposed() ? account : nullptr;
}

bool IsShown(const controls::Page* page) {
  auto frame = RootFrame();
  // Both sides are compared as platform::Object pointers, since a page's address may differ
  // between its base classes.
  return frame && frame->Content().get() == static_cast<const platform::Object*>(page);
}

void ShowSkin(const Ref<controls::Image>& left, const Ref<controls::Image>& right) {
  if (left) left->Source(platform::make<xaml::media::imaging::BitmapImage>(String(LoginPage::kSkinLeft)));
  if (right) right->Source(platform::make<xaml::media::imaging::BitmapImage>(String(LoginPage::kSkinRight)));
}

void FitTo(const Ref<xaml::FrameworkElement>& control, double width, double height) {
  if (!control) return;
  control->Width(width);
  control->Height(height);
}

// Removal comes before the append, so hosting a control again in the same panel moves it to the
// end.
void Host(const Ref<controls::Panel>& panel, const Ref<xaml::UIElement>& control) {
  if (!panel || !control) return;
  if (auto* old = dynamic_cast<controls::Panel*>(control->VisualParent())) {
    std::uint32_t at = 0;
    if (old->Children()->IndexOf(control, &at)) old->Children()->RemoveAt(at);
  }
  panel->Children()->Append(control);
}

}  // namespace GUI::account_page
