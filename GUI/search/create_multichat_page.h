// GUI::CreateMultichatPage: the page that sets up a new group chat (the
// account's draft, Login "unknown") and creates it. A target of the root
// frame ("GUI.CreateMultichatPage", a ContactRef of the draft).
//  - The name box writes the draft's nick on every keystroke; the owner
//    radios show the draft's owner flag; the grid holds the add tile (made
//    with the page) and then the draft's members.
//  - Selecting member tiles opens the bar sticky, an empty selection closes
//    it; opening fills it through AppbarManager::FillCreateMultichatBar
//    (add 25 while the account is online, remove 26 with a selection),
//    closing empties both panels. The add tile is never part of the
//    selection.
//  - AppbarCommand (one subscription, answered only while the page is the
//    frame's current page): 25 AddMembers, 26 RemoveSelectedMembers; every
//    command closes the bar.
//  - Create: an empty stored nick shows "ErrorMultichatEmptyName", no
//    members "ErrotMultichatNoContacts" (nothing is posted); else the owner
//    flag follows mpOwnerTrue, the draft's account posts the create request
//    and the frame goes back.
// View "Controls/Multichat/CreateMultichatPage.xaml": 1 Loaded (focus on the
// name box), 2 create, 3 and 6 back, 4 SelectionChanged of the grid, 5
// TextChanged of the name box, 7 Opened / Closed of the bar. Every handler
// holds the page weakly. UI thread only.
#pragma once

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/event_args.h"
#include "GUI/search/add_contact_data_item.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class CreateMultichatPage : public XamlView<CreateMultichatPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CreateMultichatPage";

  CreateMultichatPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<CreateMultichatPage>& Descriptor();

  platform::Ref<CContact> Draft() const { return reference_ ? reference_->Contact() : nullptr; }
  // Opens the add-members page for the draft.
  void AddMembers();
  // Takes the selected member tiles out of the draft and the grid.
  void RemoveSelectedMembers();
  // The create button: checks the name and the members, then posts the
  // create request and goes back.
  void Create();
  const platform::Ref<AddContactDataItem>& AddTile() const { return add_tile_; }

  platform::Ref<platform::xaml::media::SolidColorBrush> TextColor;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<TemplatedGridView> mpContactsGrid;
  platform::Ref<platform::xaml::controls::TextBox> mpMultichatNameEdit;
  platform::Ref<platform::xaml::controls::RadioButton> mpOwnerFalse;
  platform::Ref<platform::xaml::controls::RadioButton> mpOwnerTrue;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpCreateMultichat_Title;
  platform::Ref<platform::xaml::controls::AppBar> mpPageAppBar;
  platform::Ref<platform::xaml::controls::StackPanel> mpAppBarLeftPath;
  platform::Ref<platform::xaml::controls::StackPanel> mpAppBarRightPath;

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void OnLoaded(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnCreateClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnBackClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSelectionChanged(platform::Ref<platform::Object> sender,
                          platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnNameChanged(platform::Ref<platform::Object> sender,
                     platform::Ref<platform::xaml::controls::TextChangedEventArgs> e);
  void OnAppBarOpened(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);
  void OnAppBarClosed(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);
  void OnAppbarCommand(const platform::Ref<CAppbarCommandArgs>& e);

  platform::Ref<ContactRef> reference_;
  platform::Ref<AddContactDataItem> add_tile_;
  bool commands_subscribed_ = false;
};

}  // namespace GUI
