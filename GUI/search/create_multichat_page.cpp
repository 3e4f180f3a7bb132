/*
 * Edits a draft group chat in place and hands it to its account when the user confirms. Navigation
 * supplies the reference; methods that touch the draft resolve it afresh and return early when
 * there is none. Name edits and member removals reach the draft at once, whereas the owner choice
 * is written only by Create. The grid's selection drives the command bar, whose commands come back
 * through a shared event to the member methods.
 */
#include "GUI/search/create_multichat_page.h"

#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/model/base_im.h"
#include "GUI/model/group.h"
#include "GUI/search/multichat_page_support.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using namespace multichat_pages;

const XamlViewDescriptor<CreateMultichatPage>& CreateMultichatPage::Descriptor() {
  static const auto descriptor = [] {
    using P = CreateMultichatPage;
    XamlViewDescriptor<P> d;
    d.uri = u"ms-appx:///Controls/Multichat/CreateMultichatPage.xaml";
    d.Bind(u"TextColor", &P::TextColor);
    d.Bind(u"mpSkinImageLeft", &P::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &P::mpSkinImageRight);
    d.Bind(u"mpContactsGrid", &P::mpContactsGrid);
    d.Bind(u"mpMultichatNameEdit", &P::mpMultichatNameEdit);
    d.Bind(u"mpOwnerFalse", &P::mpOwnerFalse);
    d.Bind(u"mpOwnerTrue", &P::mpOwnerTrue);
    d.Bind(u"BackButton", &P::BackButton);
    d.Bind(u"mpCreateMultichat_Title", &P::mpCreateMultichat_Title);
    d.Bind(u"mpPageAppBar", &P::mpPageAppBar);
    d.Bind(u"mpAppBarLeftPath", &P::mpAppBarLeftPath);
    d.Bind(u"mpAppBarRightPath", &P::mpAppBarRightPath);
    d.Wire(1, &xaml::FrameworkElement::Loaded, &P::OnLoaded);
    d.Wire(2, &controls::ButtonBase::Click, &P::OnCreateClick);
    d.Wire(3, &controls::ButtonBase::Click, &P::OnBackClick);
    d.Wire(4, &controls::Selector::SelectionChanged, &P::OnSelectionChanged);
    d.Wire(5, &controls::TextBox::TextChanged, &P::OnNameChanged);
    d.Wire(6, &controls::ButtonBase::Click, &P::OnBackClick);
    d.Wire(7, &controls::AppBar::Opened, &P::OnAppBarOpened);
    d.Wire(7, &controls::AppBar::Closed, &P::OnAppBarClosed);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Forces the descriptor to be built during static initialisation, so the lint registration does
// not wait for the first page to be created.
[[maybe_unused]] static const bool kCreateMultichatPageRegistered =
    (static_cast<void>(CreateMultichatPage::Descriptor()), true);

CreateMultichatPage::CreateMultichatPage() {
  // Comes first because the calls below use the parts it fills in, such as mpContactsGrid.
  InitializeComponent();
  RegisterTemplates(*this, mpContactsGrid, {AddContactDataItem::kStyleName, MultichatContactDataItem::kStyleName});
  UseMultipleSelection(mpContactsGrid);
  const Ref<CreateMultichatPage> self(this);
  add_tile_ = AppendAddTile(self, mpContactsGrid);
  SetSkinImages(mpSkinImageLeft, mpSkinImageRight);
  SubscribeReturnToMainPage(self);
}

void CreateMultichatPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  if (!e || !e->Parameter()) return;
  reference_ = platform::safe_cast<ContactRef>(e->Parameter());
  auto draft = Draft();
  if (!draft) return;
  if (mpMultichatNameEdit) mpMultichatNameEdit->Text(draft->Nick());
  if (mpOwnerFalse) mpOwnerFalse->IsChecked(platform::box(!draft->MultichatOwner()));
  if (mpOwnerTrue) mpOwnerTrue->IsChecked(platform::box(draft->MultichatOwner()));
  AppendMembers(draft, mpContactsGrid);
  // Navigating to the same page object again must not subscribe twice, or one command would run
  // its action twice. An arrival without a draft returns earlier and leaves the flag clear, so a
  // later one can still subscribe.
  if (commands_subscribed_) return;
  commands_subscribed_ = true;
  SubscribeAppbarCommands(Ref<CreateMultichatPage>(this), &CreateMultichatPage::OnAppbarCommand);
}

void CreateMultichatPage::OnLoaded(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  if (mpMultichatNameEdit) mpMultichatNameEdit->Focus(xaml::FocusState::Keyboard);
}

void CreateMultichatPage::OnNameChanged(Ref<platform::Object>, Ref<controls::TextChangedEventArgs>) {
  auto draft = Draft();
  // The box can change before navigation has supplied a draft; such text is not stored.
  if (draft && mpMultichatNameEdit) draft->Nick(mpMultichatNameEdit->Text());
}

void CreateMultichatPage::AddMembers() {
  OpenAddMembers(reference_);
}

void CreateMultichatPage::RemoveSelectedMembers() {
  auto draft = Draft();
  if (!draft || !mpContactsGrid) return;
  // Taken up front, because removing tiles from the grid below also changes the selection it was
  // read from.
  const auto rows = SelectedMembers(mpContactsGrid);
  auto members = draft->MultichatContacts();
  for (const auto& row : rows) {
    if (auto member = row->Contact(); member && members) members->RemoveContactByLogin(member->Login());
  }
  auto items = mpContactsGrid->Items();
  for (const auto& row : rows) {
    std::uint32_t at = 0;
    // Looked up anew for each row since a removal shifts the later tiles: with rows at 2 and 4
    // selected, removing the first moves the second to 3. A row already gone is skipped.
    if (items->IndexOf(Ref<platform::Object>(row), &at)) items->RemoveAt(at);
  }
}

void CreateMultichatPage::OnCreateClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { Create(); }

void CreateMultichatPage::Create() {
  auto draft = Draft();
  if (!draft) return;
  if (draft->StoredNick().IsEmpty()) {
    ShowError(LoadResourceString(u"ErrorMultichatEmptyName"));
    return;
  }
  // Counts the draft's members, not the grid's tiles, so a grid showing only the add tile is
  // refused.
  auto members = draft->MultichatContacts();
  if (!members || members->GetContactCount() == 0) {
    ShowError(LoadResourceString(u"ErrotMultichatNoContacts"));
    return;
  }
  bool owner = false;
  // IsChecked is a nullable box; an indeterminate null counts as not owner.
  if (mpOwnerTrue) owner = platform::try_unbox<bool>(mpOwnerTrue->IsChecked()).value_or(false);
  draft->MultichatOwner(owner);
  if (auto account = draft->IM()) account->CreateMultichat(draft);
  GoBack();
}

void CreateMultichatPage::OnBackClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { GoBack(); }

void CreateMultichatPage::OnSelectionChanged(Ref<platform::Object>, Ref<controls::SelectionChangedEventArgs>) {
  // Runs before the count, so selecting the add tile along with two members gives 2, not 3, and
  // the add tile alone gives 0.
  DropNonMembersFromSelection(mpContactsGrid);
  FollowSelection(mpPageAppBar, SelectedMembers(mpContactsGrid).size());
}

void CreateMultichatPage::OnAppBarOpened(Ref<platform::Object>, Ref<platform::Object>) {
  auto draft = Draft();
  if (!draft) return;
  if (auto manager = Appbars()) {
    manager->FillCreateMultichatBar(Ref<controls::Page>(this), mpAppBarLeftPath, mpAppBarRightPath, draft,
                                    !SelectedMembers(mpContactsGrid).empty());
  }
}

void CreateMultichatPage::OnAppBarClosed(Ref<platform::Object>, Ref<platform::Object>) {
  ClearPanels(mpAppBarLeftPath, mpAppBarRightPath);
}

void CreateMultichatPage::OnAppbarCommand(const Ref<CAppbarCommandArgs>& e) {
  // The subscription outlasts a single visit, so commands meant for another page can arrive here
  // too.
  if (!e || !IsCurrentPage(*this)) return;
  if (e->Command() == acMultichatAddContacts) {
    AddMembers();
  } else if (e->Command() == acMultichatRemoveContacts) {
    RemoveSelectedMembers();
  }
  if (mpPageAppBar) mpPageAppBar->IsOpen(false);
}

}  // namespace GUI
