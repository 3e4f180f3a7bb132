/*
 * Shows a group chat's members as selectable tiles and carries out the leave, add and remove
 * commands of its application bar. Navigation stores the chat's reference, places the add tile
 * first and fills in the members, and later change notices of the chat refill them. Selecting a
 * member opens the bar, whose Opened handler has the bar manager fill the two panels; the chosen
 * command then comes back through the notification hub. Leaving and removing wait for a confirmed
 * question, so their callbacks run after the method that asked has returned.
 */
#include "GUI/search/multichat_profile_page.h"

#include <vector>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/search/multichat_page_support.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using namespace multichat_pages;

const XamlViewDescriptor<MultichatProfilePage>& MultichatProfilePage::Descriptor() {
  static const auto descriptor = [] {
    using P = MultichatProfilePage;
    XamlViewDescriptor<P> d;
    d.uri = u"ms-appx:///Controls/Multichat/MultichatProfilePage.xaml";
    d.Bind(u"BottomRow", &P::BottomRow);
    d.Bind(u"mpContactsGrid", &P::mpContactsGrid);
    d.Bind(u"BackButton", &P::BackButton);
    d.Bind(u"Multichat_Title", &P::Multichat_Title);
    d.Bind(u"FullScreenLandscape", &P::FullScreenLandscape);
    d.Bind(u"Filled", &P::Filled);
    d.Bind(u"FullScreenPortrait", &P::FullScreenPortrait);
    d.Bind(u"Snapped", &P::Snapped);
    d.Bind(u"mpPageAppBar", &P::mpPageAppBar);
    d.Bind(u"mpAppBarLeftPath", &P::mpAppBarLeftPath);
    d.Bind(u"mpAppBarRightPath", &P::mpAppBarRightPath);
    d.Wire(1, &controls::Selector::SelectionChanged, &P::OnSelectionChanged);
    d.Wire(2, &controls::ButtonBase::Click, &P::OnBackClick);
    d.Wire(3, &controls::AppBar::Opened, &P::OnAppBarOpened);
    d.Wire(3, &controls::AppBar::Closed, &P::OnAppBarClosed);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kMultichatProfilePageRegistered =
    (static_cast<void>(MultichatProfilePage::Descriptor()), true);

MultichatProfilePage::MultichatProfilePage() {
  InitializeComponent();
  // The grid holds two kinds of tile, so it needs the template of the add tile as well as that of
  // the members.
  RegisterTemplates(*this, mpContactsGrid, {AddContactDataItem::kStyleName, MultichatContactDataItem::kStyleName});
  UseMultipleSelection(mpContactsGrid);
  const Ref<MultichatProfilePage> self(this);
  FollowViewStateByName(self);
  SubscribeReturnToMainPage(self);
}

// With the resource text Leave and the nick Team the result is: Leave "Team"? A null chat leaves
// the quotes empty.
String MultichatProfilePage::LeaveText(const Ref<CContact>& chat) {
  std::u16string text = LoadResourceString(u"ExitMultichatWarningMessageText").Str();
  text += u" \"";
  if (chat) text += chat->Nick().Str();
  text += u"\"?";
  return String(text);
}

void MultichatProfilePage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  if (!e || !e->Parameter()) return;
  // Any other parameter is a caller's fault: the cast fails the navigation.
  reference_ = platform::safe_cast<ContactRef>(e->Parameter());
  auto chat = Chat();
  if (!chat) return;
  const Ref<MultichatProfilePage> self(this);
  // Has to come before FillMembers, which relies on the add tile being item 0. A repeated
  // navigation keeps the existing tile.
  if (!add_tile_) add_tile_ = AppendAddTile(self, mpContactsGrid);
  if (Multichat_Title) Multichat_Title->Text(chat->Nick());
  FillMembers();
  // The handler is not removed anywhere in this class, so the flag keeps a second navigation from
  // adding another one, which would run each command twice.
  if (!commands_subscribed_) {
    commands_subscribed_ = true;
    SubscribeAppbarCommands(self, &MultichatProfilePage::OnAppbarCommand);
  }
  // Navigating again to the chat followed now adds no second handler. The handler of a former chat
  // stays attached to it and is filtered out by the comparison inside.
  if (subscribed_.Resolve() != chat) {
    subscribed_ = WeakRef<CContact>(chat);
    static_cast<void>(chat->PropertyChanged.add_weak<MultichatProfilePage>(
        self, [chat_ref = WeakRef<CContact>(chat)](const Ref<MultichatProfilePage>& page, const auto&,
                                                   const Ref<xaml::data::PropertyChangedEventArgs>& args) {
          // Only the notices of the chat the page shows now count.
          if (args && args->PropertyName() == String(u"MultichatContacts") &&
              page->subscribed_.Resolve() == chat_ref.Resolve()) {
            page->FillMembers();
          }
        }));
  }
}

void MultichatProfilePage::FillMembers() {
  auto chat = Chat();
  if (!chat || !mpContactsGrid) return;
  auto items = mpContactsGrid->Items();
  // Two or more items mean the add tile plus old members: add, m1, m2 shrinks to add before the
  // members are appended again. With fewer items there is nothing to remove.
  if (items->Size() >= 2) {
    auto first = items->GetAt(0);
    items->Clear();
    items->Append(first);
  }
  AppendMembers(chat, mpContactsGrid);
}

void MultichatProfilePage::AddMembers() {
  OpenAddMembers(reference_);
}

void MultichatProfilePage::OnSelectionChanged(Ref<platform::Object>, Ref<controls::SelectionChangedEventArgs>) {
  // Must run before the count, so that a tap on the add tile alone leaves a selection of 0 and
  // does not open the bar.
  DropNonMembersFromSelection(mpContactsGrid);
  FollowSelection(mpPageAppBar, SelectedMembers(mpContactsGrid).size());
}

void MultichatProfilePage::OnBackClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { GoBack(); }

void MultichatProfilePage::OnAppBarOpened(Ref<platform::Object>, Ref<platform::Object>) {
  auto chat = Chat();
  if (!chat) return;
  if (auto manager = Appbars()) {
    // The panels are filled at each opening and emptied at each closing, so the last argument
    // tells whether a member is selected at the moment the bar opens.
    manager->FillMultichatProfileBar(Ref<controls::Page>(this), mpAppBarLeftPath, mpAppBarRightPath, chat,
                                     !SelectedMembers(mpContactsGrid).empty());
  }
}

void MultichatProfilePage::OnAppBarClosed(Ref<platform::Object>, Ref<platform::Object>) {
  ClearPanels(mpAppBarLeftPath, mpAppBarRightPath);
}

void MultichatProfilePage::OnAppbarCommand(const Ref<CAppbarCommandArgs>& e) {
  // The hub's notice reaches this page even while another one is shown, so only the page in the
  // root frame may act on it.
  if (!e || !IsCurrentPage(*this)) return;
  switch (e->Command()) {
    case acExitMultichat:
      Leave();
      break;
    case acMultichatAddContacts:
      AddMembers();
      break;
    case acMultichatRemoveContacts:
      RemoveSelected();
      break;
    default:
      break;
  }
  // Runs for unknown commands too, and without waiting for the answer to a question asked above.
  // Closing also empties the panels through OnAppBarClosed.
  if (mpPageAppBar) mpPageAppBar->IsOpen(false);
}

void MultichatProfilePage::Leave() {
  auto chat = Chat();
  if (!chat) return;
  // The question may outlast the chat, so the callback holds it weakly and does nothing, not even
  // going back, once the chat or its account is gone.
  Confirm(LeaveText(chat), [named = WeakRef<CContact>(chat)] {
    auto c = named.Resolve();
    auto account = c ? c->IM() : nullptr;
    if (!account) return;
    // The strong reference c keeps the chat alive through its removal, as the comparison below
    // still needs it.
    account->RemoveContact(c);
    auto gui = GetCGUIDispatcher();
    if (gui && gui->HasMainControl()) {
      auto control = gui->GetMainControl();
      // The main control may be showing a different chat, and that view must stay open.
      if (control->Contact() == c) control->CloseActiveView();
    }
    GoBack();
  });
}

void MultichatProfilePage::RemoveSelected() {
  auto chat = Chat();
  if (!chat) return;
  // Collected before the question is shown, so a selection that changes while it is open does not
  // change who is removed.
  std::vector<String> logins;
  for (const auto& row : SelectedMembers(mpContactsGrid)) {
    if (auto member = row->Contact()) logins.push_back(member->Login());
  }
  Confirm(LoadResourceString(u"RemoveMultichatContactsWarningMessageText"),
          [reference = reference_, logins = std::move(logins)] {
            // No logins would mean leaving the chat: nothing is sent then.
            if (logins.empty()) return;
            auto c = reference ? reference->Contact() : nullptr;
            auto account = c ? c->IM() : nullptr;
            // The tiles are not touched here; they are rebuilt when the chat reports a change of
            // its members.
            if (account) account->RemoveMultichatContacts(c, logins);
          });
}

}  // namespace GUI
