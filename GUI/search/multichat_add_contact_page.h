// GUI::MultichatAddContactPage: picks contacts of a group chat's account to
// add as members. A target of the root frame ("GUI.MultichatAddContactPage",
// a ContactRef of the chat: a draft or a chat on the server).
//  - At navigation the grid's items source becomes a ContactsCollection of
//    one tile per candidate, in the account's group order (GetGroups) and
//    each group's own order; a contact in several groups gives one tile.
//    A candidate is, tested in this order: no group chat, not the account's
//    own login, not temporary, authorised, not a member yet, and of the
//    service of the account's current status.
//  - Add: the selected tiles that are not members yet, in selection order.
//    For a draft they join its member group at once and nothing is posted;
//    for a chat on the server one request with their logins is posted and
//    the member group changes only when the server agrees. Then back.
// View "Controls/Multichat/MultichatAddContactPage.xaml": 1 add, 2 and 3
// back. Every handler holds the page weakly. UI thread only.
#pragma once

#include <algorithm>
#include <vector>

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/contact_ref.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class MultichatAddContactPage : public XamlView<MultichatAddContactPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MultichatAddContactPage";

  MultichatAddContactPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MultichatAddContactPage>& Descriptor();

  platform::Ref<CContact> Chat() const { return reference_ ? reference_->Contact() : nullptr; }
  // Whether `contact` may join `chat` (the candidate tests above).
  static bool IsCandidate(const platform::Ref<CContact>& chat, const platform::Ref<CContact>& contact);
  // The candidate tiles of `chat`, one per contact.
  static platform::Ref<ContactsCollection> Candidates(const platform::Ref<CContact>& chat);
  // Adds the selected candidates (see above), then goes back.
  void AddSelected();

  platform::Ref<platform::xaml::media::SolidColorBrush> TextColor;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<TemplatedGridView> mpContactsGrid;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpCreateMultichat_Title;

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void OnAddClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnBackClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

  platform::Ref<ContactsCollection> candidates_;
  platform::Ref<ContactRef> reference_;
};

}  // namespace GUI
