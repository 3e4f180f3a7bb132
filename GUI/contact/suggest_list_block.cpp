#include "GUI/contact/suggest_list_block.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/contact_sort_strategies.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/search/suggest_data_item.h"
#include "GUI/xaml/view_lint.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/xaml/style.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

constexpr std::int32_t kSuggestionAddedActivation = 10;

}  // namespace

const XamlViewDescriptor<SuggestListBlock>& SuggestListBlock::Descriptor() {
  static const auto descriptor = [] {
    using V = SuggestListBlock;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/SuggestListBlock/SuggestListBlock.xaml";
    d.Bind(u"mpWelcome", &V::mpWelcome);
    d.Bind(u"mpSuggestContactGrid", &V::mpSuggestContactGrid);
    d.Wire(1, &controls::Selector::SelectionChanged, &V::OnSelectionChanged);
    d.Wire(2, &controls::ButtonBase::Click, &V::AddSuggestedContact);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kSuggestListBlockRegistered = (SuggestListBlock::Descriptor(), true);

SuggestListBlock::SuggestListBlock() {
  InitializeComponent();
  if (mpWelcome) mpWelcome->LabelText(LoadResourceString(u"WelcomeControl_Text/Text"));
  if (auto hub = GetGUINotificationManager()) {
    (void)hub->ContactListUpdate.add_weak<SuggestListBlock>(
        Ref<SuggestListBlock>(this),
        [](const Ref<SuggestListBlock>& block, const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>&) {
          block->Refresh();
        });
  }
  if (mpSuggestContactGrid) {
    // Any number of tiles can be selected.
    mpSuggestContactGrid->SelectionMode(controls::ListViewSelectionMode::Multiple);
    for (const char16_t* name : kRowStyles) {
      mpSuggestContactGrid->AddStyle(name, platform::as<xaml::Style>(Resources()->TryLookup(String(name))));
    }
    mpSuggestContactGrid->EnableColorAnimation(true);
  }
}

void SuggestListBlock::Clear() {
  if (mpSuggestContactGrid) mpSuggestContactGrid->ItemsSource(platform::make<platform::Vector<Ref<platform::Object>>>());
}

void SuggestListBlock::Refresh() {
  Ref<CBaseIM> account = IM();
  if (!account || account->IsDisposed()) return;
  auto rows = platform::make<ContactsCollection>();
  Ref<CGroup> group = account->GetSuggestGroup();
  if (!group) return;
  if (group->GetContactCount() != 0 && mpWelcome) mpWelcome->Visibility(xaml::Visibility::Collapsed);
  group->Sort(platform::make<CContactListMutalSort>());
  Ref<ContactSnapshot> members = group->GetContacts();
  for (std::uint32_t i = 0; members && i < members->Size(); ++i) {
    auto row = platform::make<CSuggestDataItem>();
    row->Contact(members->GetAt(i));
    rows->Append(row);
  }
  if (mpSuggestContactGrid) mpSuggestContactGrid->ItemsSource(rows);
}

const Ref<ContactVector>& SuggestListBlock::SelectedContacts() {
  if (!selection_) selection_ = platform::make<ContactVector>();
  selection_->Clear();
  if (!mpSuggestContactGrid) return selection_;
  const auto& selected = mpSuggestContactGrid->SelectedItems();
  for (std::uint32_t i = 0; selected && i < selected->Size(); ++i) {
    auto row = platform::as<CContactDataItem>(selected->GetAt(i));
    if (!row || row->IsDisposed()) continue;
    if (auto c = row->Contact()) selection_->Append(c);
  }
  return selection_;
}

void SuggestListBlock::OnSelectionChanged(Ref<platform::Object>, Ref<controls::SelectionChangedEventArgs>) {
  const auto count = static_cast<std::int32_t>(mpSuggestContactGrid ? mpSuggestContactGrid->SelectedItems()->Size() : 0);
  SelectionChanged.invoke(Ref<platform::Object>(this), platform::make<CSuggestSelecetionChangedEventArgs>(count));
}

void SuggestListBlock::AddSuggestedContact(Ref<platform::Object> sender, Ref<xaml::RoutedEventArgs>) {
  auto element = platform::as<xaml::FrameworkElement>(sender);
  auto row = element ? platform::as<CSuggestDataItem>(element->DataContext()) : nullptr;
  if (!row || row->IsDisposed()) return;
  Ref<CContact> contact = row->Contact();
  if (!contact) return;
  Ref<CBaseIM> owner = contact->IM();
  if (!owner || owner->IsDisposed()) return;

  auto request = platform::make<CAddContactEventArgs>();
  request->Contact(contact);
  request->AuthMessage(LoadResourceString(u"add_contact_default_text"));
  request->FriendlyName(contact->Nick());
  CBaseIM::Tree tree = owner->HasContactsTree() ? owner->GetContacts() : nullptr;
  Ref<CGroup> group = tree ? tree->FindGroup(kGeneralGroupLogin) : nullptr;
  if (!group) {
    group = platform::make<CGroup>();
    group->IM(owner);
    group->Login(String(kGeneralGroupLogin));
    if (tree) tree->AddGroup(group);
  }
  request->Group(group);

  auto container = platform::make<CValueContainer>();
  container->SetValue(u"add_contact_target", platform::box(request->Contact()->Login()));
  container->SetValue(u"add_contact_group", platform::box(request->Group()->Login()));
  container->SetValue(u"add_contact_friendly_name", platform::box(request->FriendlyName()));
  container->SetValue(u"add_contact_auth_message", platform::box(request->AuthMessage()));
  // The block's own account names the sender; without one the contact's.
  Ref<CBaseIM> account = IM();
  if (!account || account->IsDisposed()) account = owner;
  account->FillLoginData(container);
  if (auto gui = GetCGUIDispatcher()) {
    gui->AddContact(container);
  } else if (auto base = GetGUIDispatcher()) {
    (void)base->PostToCore(&IGuiRootDispatcher::AddContact, container);
  }

  if (tree && !tree->FindContact(contact->Login())) tree->SetContact(kGeneralGroupLogin, contact);

  if (auto hub = GetGUINotificationManager()) {
    auto update = platform::make<CContactListUpdateArgs>();
    update->Contact(contact);
    update->UpdateType(static_cast<std::int32_t>(ContactListUpdateType::ContactJoined));
    hub->Raise(hub->ContactListUpdate, update);
    auto activation = platform::make<CContactChatActivationArgs>();
    activation->Contact(contact);
    activation->Reason = kSuggestionAddedActivation;
    hub->Raise(hub->ContactChatActivation, activation);
  }
}

}  // namespace GUI
