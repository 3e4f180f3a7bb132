// ContactsList: the search. The listed contacts are filtered by the typed
// text (or the hub's search query) into new rows shown by the search list
// in the contact list's place. A contact matches when its lower-cased nick
// or login contains the lower-cased query anywhere, or its nick's Latin form
// contains the query's Latin form. Choosing a result leaves the search,
// raises SearchContactSelected and selects the contact in the list (its
// collapsed group expanded first, unless it is offline in an online-only
// list).
#include <string>

#include "GUI/contactlist/contacts_list.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/model/base_im.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/select_item_event_args.h"
#include "GUI/settings/settings.h"
#include "core/runtime/text/translit_table.h"
#include "platform/core/exception.h"
#include "platform/text/case_map.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;

namespace {

constexpr std::int32_t kEnter = 13;
constexpr std::int32_t kEscape = 27;

std::u16string Lower(std::u16string_view text) { return platform::text::ToLower(text); }

// The first group of the contact's account holding a contact of its login.
Ref<CGroup> FindGroupOf(const Ref<CContact>& contact) {
  auto account = contact->IM();
  if (!account) return nullptr;
  const String login = contact->Login();
  for (const auto& group : account->GetGroups()) {
    if (group && group->FindContact(login)) return group;
  }
  return nullptr;
}

}  // namespace

void ContactsList::ApplySearch(const Ref<CSearchQueryChangedArgs>& args) {
  if (!args) return;
  const String text = args->QueryText();
  if (text.IsEmpty()) {
    ShowSearchResults(false);
    return;
  }
  if (!listed_contacts_) return;
  search_rows_ = platform::make<ContactsCollection>();
  const std::u16string query = Lower(text.View());
  const std::u16string query_latin = Lower(alphabet_->Transliterate(XOBRA_CString(text.View())).View());
  for (const auto& contact : *listed_contacts_) {
    try {
      if (!contact) continue;
      const String nick_text = contact->Nick();
      const std::u16string nick = Lower(nick_text.View());
      const std::u16string login = Lower(contact->Login().View());
      const std::u16string nick_latin = Lower(alphabet_->Transliterate(XOBRA_CString(nick_text.View())).View());
      if (nick.find(query) == std::u16string::npos && login.find(query) == std::u16string::npos &&
          nick_latin.find(query_latin) == std::u16string::npos) {
        continue;
      }
      auto row = platform::make<CContactDataItem>();
      row->Contact(contact);
      search_rows_->Append(row);
    } catch (const platform::Exception&) {
      // This contact is left out; the others are still searched.
    }
  }
  mpSearchContactsListControl->ItemsSource(search_rows_->GetRows());
  ShowSearchResults(true);
  if (args->IsSubmitted() && search_rows_->Size() != 0) mpSearchContactsListControl->SelectedIndex(0);
}

void ContactsList::OnSearchQueryChanged(const Ref<platform::Object>&, const Ref<CSearchQueryChangedArgs>& args) {
  ApplySearch(args);
  UpdateOpenChatsStrip();
}

void ContactsList::OnSearchTextChanged(Sender, Ref<controls::TextChangedEventArgs>) {
  auto args = platform::make<CSearchQueryChangedArgs>();
  args->QueryText(mpSearchContactText->Text());
  ApplySearch(args);
}

void ContactsList::OnSearchKeyDown(Sender, Ref<input::KeyRoutedEventArgs> e) {
  if (!e) return;
  const auto key = static_cast<std::int32_t>(e->Key());
  if (key == kEnter) {
    auto args = platform::make<CSearchQueryChangedArgs>();
    args->QueryText(mpSearchContactText->Text());
    args->IsSubmitted(true);
    ApplySearch(args);
  } else if (key == kEscape) {
    // The TextChanged of the emptied box runs the empty search.
    mpSearchContactText->Text(String());
  }
}

void ContactsList::OnSearchSelectionChanged(Sender, Ref<controls::SelectionChangedEventArgs> e) {
  // A change that adds no item (the source replaced on the next keystroke,
  // a deselection) leaves the search as it is: the user may be typing.
  if (!e || !e->AddedItems() || e->AddedItems()->Size() == 0) return;
  ShowSearchResults(false);
  try {
    auto row = platform::as<CContactDataItem>(e->AddedItems()->GetAt(0));
    auto contact = row ? row->Contact() : nullptr;
    if (!contact) return;
    RaiseFor(SearchContactSelected, contact);
    auto group = FindGroupOf(contact);
    if (group && group->IsCollapsed()) {
      auto settings = GetGUISettings();
      auto status = contact->Status();
      const bool offline = status && status->Id() == kStatusOffline;
      if (!(offline && settings && settings->OnlineOnly())) {
        group->IsCollapsed(false);
        Rebuild();
      }
    }
    if (auto shown = platform::as<CContactDataItem>(shown_rows_ ? shown_rows_->Find(row->GetKey()) : nullptr)) {
      SelectContact(shown->Contact(), true);
    }
  } catch (const platform::Exception&) {
    // The list is back; the pick ends quietly.
  }
}

}  // namespace GUI
