// GUI::MultichatContactsBlock: the panel the chat view shows for a group
// chat: the chat's name and its members' small avatars, three to a row.
//  - Contact (held weakly): setting it clears the rows, then fills them from
//    the chat's member list at once, or, while that list is empty, asks the
//    core for the members (once while an answer is pending) and follows the
//    chat's "MultichatContacts" change to fill them when they arrive. One
//    change subscription per block: it moves to the new chat.
//  - Pointer over the panel: hand cursor and a highlight; leaving it, or a
//    tap: arrow cursor, no highlight. A tap opens the chat's profile page
//    ("GUI.MultichatProfilePage", with a ContactRef) while the chat exists.
// UI thread only.
#pragma once

#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class MultichatContactsBlock : public XamlView<MultichatContactsBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MultichatContactsBlock";
  static constexpr std::uint32_t kAvatarsPerRow = 3;
  static constexpr double kAvatarSize = 54;

  MultichatContactsBlock();
  ~MultichatContactsBlock() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MultichatContactsBlock>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact);

  void OnPointerEntered(platform::Ref<platform::Object> sender,
                        platform::Ref<platform::xaml::input::PointerRoutedEventArgs> e);
  void OnPointerExited(platform::Ref<platform::Object> sender,
                       platform::Ref<platform::xaml::input::PointerRoutedEventArgs> e);
  void OnTapped(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);

  platform::Ref<platform::xaml::controls::Grid> RootGrid;
  platform::Ref<platform::xaml::controls::Panel> VerticalPanel;
  platform::Ref<platform::xaml::controls::TextBlock> mpNickText;

 private:
  void Unsubscribe();
  void OnContactPropertyChanged(const platform::String& name);
  void Fill(const platform::Ref<CContact>& contact);
  void AddAvatar(const platform::Ref<CContact>& member);
  void ClearRows();
  void Unhighlight();

  platform::Ref<platform::xaml::controls::StackPanel> current_row_;
  platform::WeakRef<CContact> contact_;
  platform::WeakRef<CContact> subscribed_;
  platform::EventRegistrationToken change_token_{};
  // The chat whose members were asked for and have not arrived yet.
  platform::WeakRef<CContact> pending_;
};

}  // namespace GUI
