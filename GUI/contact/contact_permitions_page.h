// GUI::ContactPermitionsPage (type "GUI.ContactPermitionsPage", view
// "Pages/ContactPermitions/ContactPermitionsPage.xaml"): the first
// account's ignore list, from which the user takes contacts off it. The
// page borrows the account's IgnoreListBlock (the same block on every
// visit) into mpActiveView, sized to the panel, within the login page's
// pictures, a title, a back button and an app bar that opens while
// contacts are selected and closes when none are.
//  - Restore: CBaseIM::SetContactPermission of kind 2 for each selected
//    contact, in selection order (the account sends the requests after the
//    click and puts a contact back, with its message, when refused).
//  - Information: the contact information page of the last selected one.
//  - While the page is on show, snapping the window goes back when the
//    frame can.
//  - Leaving takes the block out and removes the visit's selection and
//    size handlers, so the block carries one selection handler at most.
//  - Without an account the page shows only its frame.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include "GUI/contact/ignore_list_block.h"
#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class VisualStateParams;

class ContactPermitionsPage : public XamlView<ContactPermitionsPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ContactPermitionsPage";
  // The permission change that takes a contact off the ignore list.
  static constexpr std::int32_t kRemoveIgnore = 2;

  ContactPermitionsPage();
  ~ContactPermitionsPage() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactPermitionsPage>& Descriptor();

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::Panel> mpActiveView;
  platform::Ref<AppbarButton> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpIgnoreContact_Title;
  platform::Ref<platform::xaml::controls::AppBar> mpContactPermitionsPageAppBar;
  platform::Ref<AppbarButton> mpContactInfoButton;
  platform::Ref<AppbarButton> mpContactRestoreButton;

  using Sender = platform::Ref<platform::Object>;
  using Click = platform::Ref<platform::xaml::RoutedEventArgs>;
  void OnBackButtonClick(Sender sender, Click e);
  void OnContactInfoClick(Sender sender, Click e);
  void OnContactRestoreClick(Sender sender, Click e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);
  void OnIgnoreSelectionChanged(const Sender& sender, const platform::Ref<CIgnoreSelecetionChangedEventArgs>& e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatingFrom(const platform::Ref<platform::xaml::navigation::NavigatingCancelEventArgs>& e) override;

 private:
  static platform::Ref<IgnoreListBlock> Block();
  void Unsubscribe();

  // The block of this visit and the handlers the visit added.
  platform::WeakRef<IgnoreListBlock> block_;
  platform::EventRegistrationToken selection_token_{};
  platform::EventRegistrationToken size_token_{};
  bool subscribed_ = false;
};

}  // namespace GUI
