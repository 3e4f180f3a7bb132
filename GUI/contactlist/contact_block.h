// GUI::ContactBlock: the contact header at the top of a one-to-one chat:
// the contact's big avatar, nick, status image, status text and last
// microblog record and, for a contact that is temporary, suggested or not
// authorized, a row of buttons (add, ask for authorization, report spam).
//
// SetContact binds the header: the avatar once (later avatar changes do not
// reach it), four bindings through the block's Contact ("Contact.Nick",
// "Contact.PlainStatusImage", "Contact.PlainStatusText" and, two-way,
// "Contact.Microblog.LastRecord"), the text width on root size changes, the
// button row on the contact's "IsTemporary", "StatusImage" and "IsSuggest"
// notices, and the current view state. ClearContact undoes the bindings
// and both subscriptions (the contact's only while it lives).
// A tap opens the contact's profile page ("GUI.ContactInfoPage" in the
// root frame, a ContactRef as parameter); hovering shows the hand cursor and
// a highlight. Add and ask-for-authorization raise the hub's application
// bar commands 17 and 16 (the main page acts on them); report spam asks for
// confirmation and then reports the contact through the contact's own
// account and closes the chat.
// The contact is held weakly: Contact reads null once it is gone.
// View "Controls/ContactBlock/ContactBlock.xaml"; connection 1 the header
// (pointer entered, exited, tapped), 2 to 4 the three buttons' Click, 5
// a KeyDown that does nothing.
// UI thread only; platform failures propagate, nothing is caught.
#pragma once

#include "GUI/contact/big_avatar.h"
#include "GUI/contactlist/weak_member_source.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

class ContactBlock : public XamlView<ContactBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ContactBlock";
  // The hover highlight: alpha 0x28 over 0x6499CB.
  static constexpr platform::xaml::Color kHoverColor{0x28, 0x64, 0x99, 0xCB};

  ContactBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactBlock>& Descriptor();

  void SetContact(const platform::Ref<CContact>& contact);
  void ClearContact();
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  // The chat view forwards the window's view-state changes here.
  void ApplyViewState(const platform::Ref<VisualStateParams>& params);

  platform::Ref<platform::xaml::controls::Grid> mpRootGrid;
  platform::Ref<platform::xaml::controls::StackPanel> mpContactBlockPanel;
  platform::Ref<platform::xaml::controls::StackPanel> mpContactBlockButtons;
  platform::Ref<AppbarButton> mpAddContactCB;
  platform::Ref<AppbarButton> mpRequestAuthCB;
  platform::Ref<AppbarButton> mpReportSpamCB;
  platform::Ref<platform::xaml::controls::StackPanel> mpContactBlockLayout;
  platform::Ref<platform::xaml::controls::TextBlock> mpBlogText;
  platform::Ref<platform::xaml::controls::Grid> mpContactBlockTextualInfo;
  platform::Ref<platform::xaml::controls::TextBlock> mpNickText;
  platform::Ref<platform::xaml::controls::Image> mpStatusImage;
  platform::Ref<platform::xaml::controls::TextBlock> mpStatusText;
  platform::Ref<BigAvatar> mpBigAvatar;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape, Filled, FullScreenPortrait, Snapped;

  // The prompt of the spam report for `contact`.
  static platform::String SpamPromptText(const platform::Ref<CContact>& contact);

 private:
  // The element's own pointer, tap and key hooks stay as they are.
  using platform::xaml::controls::UserControl::OnKeyDown;
  using platform::xaml::controls::UserControl::OnPointerEntered;
  using platform::xaml::controls::UserControl::OnPointerExited;
  using platform::xaml::controls::UserControl::OnTapped;

  void UpdateButtons();
  void ResetHover();
  void OnPointerEntered(platform::Ref<platform::Object> sender,
                        platform::Ref<platform::xaml::input::PointerRoutedEventArgs> e);
  void OnPointerExited(platform::Ref<platform::Object> sender,
                       platform::Ref<platform::xaml::input::PointerRoutedEventArgs> e);
  void OnTapped(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnAddContactClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnRequestAuthClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnReportSpamClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnKeyDown(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnRootGridSizeChanged();
  void OnContactPropertyChanged(const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  static void ConfirmSpamReport(const platform::WeakRef<CContact>& contact);

  platform::EventRegistrationToken size_token_{};
  platform::EventRegistrationToken contact_token_{};
  platform::WeakRef<CContact> contact_;
  platform::Ref<WeakMemberSource> source_;
};

}  // namespace GUI
