/*
 * Derives a suggestion row's texts and style name from its contact at each call and stores
 * nothing, so a later read reflects changes in the contact, its profile or the settings.
 */
#include "GUI/search/suggest_data_item.h"

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/group.h"
#include "GUI/settings/settings.h"

namespace GUI {

using platform::Ref;
using platform::String;

// The contact is held in a local reference, so it cannot go away between the null test and its
// use.
String CSuggestDataItem::FullName() const {
  Ref<CContact> contact = Contact();
  if (!contact) return {};
  String full = contact->FullName();
  return full.IsEmpty() ? contact->Login() : full;
}

String CSuggestDataItem::Nick() const {
  Ref<CContact> contact = Contact();
  if (!contact) return {};
  // A contact without a profile is treated like one with an empty nick.
  Ref<CContactInfo> info = contact->Info();
  const String nick = info ? info->Nick() : String();
  if (!nick.IsEmpty()) return String(u" (") + nick + String(u")");
  if (!contact->FullName().IsEmpty()) return {};
  return contact->Login();
}

String CSuggestDataItem::MutalFriends() const {
  Ref<CContact> contact = Contact();
  Ref<CContactInfo> info = contact ? contact->Info() : nullptr;
  if (!info || info->iMutalFriends() == 0) return {};
  // The number iMutalFriends picks the word form; the count shown is the profile's own text.
  const String word =
      GetPluralForm(info->iMutalFriends(), LoadResourceString(u"SuggestBlock_MutalValueName_one"),
                    LoadResourceString(u"SuggestBlock_MutalValueName_two"),
                    LoadResourceString(u"SuggestBlock_MutalValueName_five"));
  return info->MutalFriends() + String(u" ") + word;
}

String CSuggestDataItem::GetStyleName() {
  // Missing settings count as avatars on. The avatar test comes first, so suggestions lose their
  // special style too while avatars are off.
  Ref<CSettings> settings = GetGUISettings();
  if (settings && !settings->ShowAvatars()) return u"ContactListItemNoImageStyle";
  Ref<CContact> contact = Contact();
  Ref<CGroup> group = contact ? contact->Group() : nullptr;
  if (group && group->Login() == kSuggestGroupLogin) return u"ContactListSuggestItemStyle";
  return u"ContactListItemStyle";
}

}  // namespace GUI
