// GUI::AddContactPage (type "GUI.AddContactPage", view
// "Pages/AddContact/AddContactPage.xaml"): the page on which the user
// searches for people and adds them. It borrows the first account's
// add-contact form (CBaseIM::GetAddContactControl: the same form on every
// visit, in whatever state it was left) into mpActiveView, sizes it to the
// free area and frames it with the login page's pictures, a title, a back
// button and an app bar (sign out; information on the contact picked in
// the form, shown only while there is one).
//  - ActiveViewMargin: left 130 in the snapped view and in full-screen
//    landscape when mpRootGrid is at least 1366 wide, else 50; the rest 0.
//    mpActiveViewGrid's Margin is bound to it; each size change of
//    mpActiveViewGrid sizes the form to the grid's width less that left
//    margin and to its height.
//  - Leaving the page (and signing out, before CGUIDispatcher::Logout)
//    takes the form out; leaving also drops the Margin binding and the size
//    handler of the visit.
//  - While the page is on show, snapping the window opens MainPage (with
//    the main screen's contact as a ContactRef when it has one), another
//    view state switches the page's visual state, and a ContactChatActivation
//    of kind 3, 6, 8, 9 or 10 opens MainPage.
//  - Without an account (or a form) the page shows only its frame.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include "GUI/main/appbar_button.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class AddContactForm;
class VisualStateParams;
class WeakMemberSource;

class AddContactPage : public XamlView<AddContactPage, platform::xaml::controls::Page>,
                       public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddContactPage";
  // The left margin of the form area in the wide and the narrow layouts,
  // and the root width from which full-screen landscape is wide.
  static constexpr double kWideMargin = 130;
  static constexpr double kNarrowMargin = 50;
  static constexpr double kWideWidth = 1366;

  AddContactPage();
  ~AddContactPage() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddContactPage>& Descriptor();

  platform::xaml::Thickness ActiveViewMargin() const;
  void RaisePropertyChanged(const platform::Ref<platform::Object>& sender,
                            const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  // Releases the named parts (once).
  void Dispose();

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Grid> mpRootGrid;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::Grid> mpActiveViewGrid;
  platform::Ref<platform::xaml::controls::Panel> mpActiveView;
  platform::Ref<AppbarButton> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpAddContact_Title;
  platform::Ref<platform::xaml::controls::AppBar> mpAddContactPageAppBar;
  platform::Ref<AppbarButton> mpChangeUserButton;
  platform::Ref<AppbarButton> mpContactInfoButton;

  using Sender = platform::Ref<platform::Object>;
  using Click = platform::Ref<platform::xaml::RoutedEventArgs>;
  void OnBackButtonClick(Sender sender, Click e);
  void OnAppBarOpened(Sender sender, platform::Ref<platform::Object> e);
  void OnChangeUserClick(Sender sender, Click e);
  void OnContactInfoClick(Sender sender, Click e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);
  void OnContactChatActivation(const Sender& sender, const platform::Ref<CContactChatActivationArgs>& e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatingFrom(const platform::Ref<platform::xaml::navigation::NavigatingCancelEventArgs>& e) override;

 private:
  static platform::Ref<AddContactForm> Form();
  void OnActiveViewGridSizeChanged(const platform::Ref<AddContactForm>& form);
  void Unhost();

  platform::Ref<WeakMemberSource> source_;
  platform::EventRegistrationToken size_token_{};
  bool size_subscribed_ = false;
  bool disposed_ = false;
};

}  // namespace GUI
