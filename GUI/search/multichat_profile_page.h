// GUI::MultichatProfilePage: the page of one existing group chat, a target
// of the root frame ("GUI.MultichatProfilePage", a ContactRef of the chat as
// the parameter). Title: the chat's Nick. Grid: the add tile, then one
// member tile per member, filled again on the chat's "MultichatContacts"
// notice (another property name changes nothing). The page follows the
// view state of ActivePages.
//  - Selecting member tiles opens the bar sticky; an empty selection closes
//    it. Opening fills it through AppbarManager::FillMultichatProfileBar
//    (leave 4 and add 25 while the chat's account is online, remove 26 with
//    a selection); closing empties both panels. The add tile is never part
//    of the selection.
//  - AppbarCommand (one subscription, answered only while the page is the
//    frame's current page): 4 leave, 25 add members, 26 remove; every
//    command closes the bar.
//  - Leave asks "<ExitMultichatWarningMessageText> "<Nick>"?" about this
//    page's chat; yes removes that chat through its own account (nothing
//    when it is gone), closes the main screen's chat view when it shows that
//    chat, and goes back.
//  - Remove asks "RemoveMultichatContactsWarningMessageText"; yes posts one
//    request with the selected members' logins in selection order (nothing
//    for none). The grid changes when the server agrees.
// View "Controls/Multichat/MultichatProfilePage.xaml": 1 SelectionChanged of
// mpContactsGrid, 2 the back button, 3 Opened / Closed of the bar. Every
// handler holds the page weakly. UI thread only.
#pragma once

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/event_args.h"
#include "GUI/search/add_contact_data_item.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class MultichatProfilePage : public XamlView<MultichatProfilePage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MultichatProfilePage";

  MultichatProfilePage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MultichatProfilePage>& Descriptor();

  platform::Ref<CContact> Chat() const { return reference_ ? reference_->Contact() : nullptr; }
  // The leave and remove questions' texts.
  static platform::String LeaveText(const platform::Ref<CContact>& chat);
  void AddMembers();
  const platform::Ref<AddContactDataItem>& AddTile() const { return add_tile_; }

  platform::Ref<platform::xaml::controls::RowDefinition> BottomRow;
  platform::Ref<TemplatedGridView> mpContactsGrid;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> Multichat_Title;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape, Filled, FullScreenPortrait, Snapped;
  platform::Ref<platform::xaml::controls::AppBar> mpPageAppBar;
  platform::Ref<platform::xaml::controls::StackPanel> mpAppBarLeftPath;
  platform::Ref<platform::xaml::controls::StackPanel> mpAppBarRightPath;

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void FillMembers();
  void OnSelectionChanged(platform::Ref<platform::Object> sender,
                          platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnBackClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnAppBarOpened(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);
  void OnAppBarClosed(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);
  void OnAppbarCommand(const platform::Ref<CAppbarCommandArgs>& e);
  void Leave();
  void RemoveSelected();

  platform::Ref<ContactRef> reference_;
  platform::Ref<AddContactDataItem> add_tile_;
  platform::WeakRef<CContact> subscribed_;
  bool commands_subscribed_ = false;
};

}  // namespace GUI
