/*
 * Lets the user pick contacts of one chat's account and add them to that chat. Navigation hands
 * over a ContactRef, from which the candidate tiles are built and shown in a multiple-selection
 * grid. Adding turns the selected tiles back into contacts and either changes a draft's member
 * group directly or passes one list of logins to the account. The chat is looked up through the
 * stored reference again when Add is pressed, so a chat that is gone by then is left alone and the
 * page just goes back.
 */
#include "GUI/search/multichat_add_contact_page.h"

#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/multichat_page_support.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using namespace multichat_pages;

const XamlViewDescriptor<MultichatAddContactPage>& MultichatAddContactPage::Descriptor() {
  // Built by the first call and shared by all instances of the page; the registration constant
  // below makes sure a call happens while the program starts.
  static const auto descriptor = [] {
    using P = MultichatAddContactPage;
    XamlViewDescriptor<P> d;
    d.uri = u"ms-appx:///Controls/Multichat/MultichatAddContactPage.xaml";
    d.Bind(u"TextColor", &P::TextColor);
    d.Bind(u"mpSkinImageLeft", &P::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &P::mpSkinImageRight);
    d.Bind(u"mpContactsGrid", &P::mpContactsGrid);
    d.Bind(u"BackButton", &P::BackButton);
    d.Bind(u"mpCreateMultichat_Title", &P::mpCreateMultichat_Title);
    d.Wire(1, &controls::ButtonBase::Click, &P::OnAddClick);
    d.Wire(2, &controls::ButtonBase::Click, &P::OnBackClick);
    d.Wire(3, &controls::ButtonBase::Click, &P::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kMultichatAddContactPageRegistered =
    (static_cast<void>(MultichatAddContactPage::Descriptor()), true);

MultichatAddContactPage::MultichatAddContactPage() {
  InitializeComponent();
  // Must follow InitializeComponent, because this and the next calls use the fields bound in
  // Descriptor.
  RegisterTemplates(*this, mpContactsGrid, {MultichatContactDataItem::kStyleName});
  UseMultipleSelection(mpContactsGrid);
  if (mpContactsGrid) mpContactsGrid->EnableColorAnimation(true);
  SetSkinImages(mpSkinImageLeft, mpSkinImageRight);
  SubscribeReturnToMainPage(Ref<MultichatAddContactPage>(this));
}

bool MultichatAddContactPage::IsCandidate(const Ref<CContact>& chat, const Ref<CContact>& contact) {
  if (!chat || !contact) return false;
  auto account = chat->IM();
  if (!account) return false;
  if (contact->IsMultichat()) return false;
  const auto& own = account->Login();
  if (own && contact->Login() == own->Login()) return false;
  if (contact->IsTemporary()) return false;
  if (contact->IsNotAuthorized()) return false;
  // A chat without a member group rules nobody out here.
  auto members = chat->MultichatContacts();
  if (members && members->FindContact(contact->Login())) return false;
  auto status = account->Status();
  // Without a status there is no service to compare, so no contact qualifies.
  return status && static_cast<std::int32_t>(contact->Service()) == status->Service();
}

// Returns an empty collection, not null, when the chat or its account is missing, so the caller
// can hand the result to the grid as it is.
Ref<ContactsCollection> MultichatAddContactPage::Candidates(const Ref<CContact>& chat) {
  auto collection = platform::make<ContactsCollection>();
  auto account = chat ? chat->IM() : nullptr;
  if (!account) return collection;
  for (const auto& group : account->GetGroups()) {
    if (!group) continue;
    auto contacts = group->GetContacts();
    if (!contacts) continue;
    for (std::uint32_t i = 0; i < contacts->Size(); ++i) {
      auto contact = contacts->GetAt(i);
      // A tile already listed (the contact lies in an earlier group) is
      // neither tested nor made again.
      if (!contact || collection->Contains(CContactDataItem::GetContactKey(contact))) continue;
      // A rejected contact leaves no tile, so it is tested again in each later group that holds
      // it. A contact accepted in the first of two groups is skipped in the second by its key.
      if (IsCandidate(chat, contact)) collection->Append(platform::make<MultichatContactDataItem>(contact));
    }
  }
  return collection;
}

void MultichatAddContactPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  if (!e || !e->Parameter()) return;
  reference_ = platform::safe_cast<ContactRef>(e->Parameter());
  auto chat = Chat();
  if (!chat || !mpContactsGrid) return;
  candidates_ = Candidates(chat);
  mpContactsGrid->ItemsSource(candidates_);
}

void MultichatAddContactPage::AddSelected() {
  auto chat = Chat();
  auto members = chat ? chat->MultichatContacts() : nullptr;
  if (chat && members && mpContactsGrid) {
    // The login alone tells a draft from a chat on the server.
    const bool draft = chat->Login() == String(kDraftLogin);
    std::vector<String> logins;
    for (const auto& row : SelectedMembers(mpContactsGrid)) {
      auto contact = row->Contact();
      // Tested again although Candidates left members out: the tiles date from the navigation, and
      // the member group may have grown since.
      if (!contact || members->FindContact(contact->Login())) continue;
      // For a chat on the server the member group does not change in this loop, so this list is
      // what stops repeats: selected logins a, b, a give the request a, b.
      if (std::find(logins.begin(), logins.end(), contact->Login()) != logins.end()) continue;
      // A draft's members change here; a chat on the server changes when
      // the server agrees (the request's success adds them).
      if (draft) members->AddContact(contact);
      logins.push_back(contact->Login());
    }
    if (!draft && !logins.empty()) {
      if (auto account = chat->IM()) account->AddMultichatContacts(chat, std::move(logins));
    }
  }
  // Reached on all paths, also when nothing was selected or the chat is gone.
  GoBack();
}

void MultichatAddContactPage::OnAddClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { AddSelected(); }

void MultichatAddContactPage::OnBackClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { GoBack(); }

}  // namespace GUI
