// GUI::ContactInfoPage: the full-window page of one contact's profile, a
// target of the root frame ("GUI.ContactInfoPage", a ContactRef as the
// parameter). Arriving asks the core for the contact's profile
// (CContact::RequestInfo) and shows the contact's own ContactInfoBlock
// (borrowed from its CContactActiveControls, sized to the block area and
// given back when the page is left), so a second visit shows the same block
// and sends a second request. No parameter, another parameter type or a
// contact that is gone shows the bare page and sends nothing.
// ActiveViewMargin is the block area's left margin: 50 in full-screen
// portrait and filled, in full-screen landscape 50 below a root width of
// 1366 and 130 from it, 130 when snapped.
// The page follows the view state; snapping it goes to "GUI.MainPage" with
// the main screen's current contact (when there is one), and a chat
// activation of kind 3, 6, 8, 9 or 10 goes there without a parameter. The
// back button goes back when the frame can.
// View "Pages/ContactInfo/ContactInfoPage.xaml"; connection 1 the back
// button. Every handler holds the page (and the size handler the block)
// weakly. UI thread only; platform failures propagate.
#pragma once

#include "GUI/contactlist/contact_info_block.h"
#include "GUI/contactlist/weak_member_source.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

inline constexpr const char16_t* kContactInfoPageType = u"GUI.ContactInfoPage";

// Whether a ContactChatActivation of `kind` sends the full-window contact
// pages to the main page (3: a contact was added; 6, 8, 9; 10: a suggestion
// was added).
bool ChatActivationLeavesForMainPage(std::int32_t kind);

class ContactInfoPage : public XamlView<ContactInfoPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = kContactInfoPageType;
  static constexpr const char16_t* kSkinLeft = u"ms-appx:///Resources/LoginPage/velkin/background_dots.png";
  static constexpr const char16_t* kSkinRight = u"ms-appx:///Resources/LoginPage/velkin/background_logo.png";

  ContactInfoPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactInfoPage>& Descriptor();

  platform::xaml::Thickness ActiveViewMargin() const;

  platform::Ref<platform::xaml::controls::Grid> mpRootGrid;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::Grid> mpViewGrid;
  platform::Ref<platform::xaml::controls::StackPanel> mpActiveView;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpContactInfo_Title;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape, Filled, FullScreenPortrait, Snapped;

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatingFrom(const platform::Ref<platform::xaml::navigation::NavigatingCancelEventArgs>& e) override;

 private:
  void OnViewStateChanged(const platform::Ref<VisualStateParams>& params);
  void OnContactChatActivation(const platform::Ref<CContactChatActivationArgs>& args);
  void OnBackClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewGridSizeChanged(const platform::Ref<ContactInfoBlock>& block);

  platform::Ref<WeakMemberSource> source_;
};

}  // namespace GUI
