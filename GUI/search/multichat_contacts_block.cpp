/*
 * Shows one group chat's nick and its members' small avatars in rows. Setting the contact empties
 * the panel and drops the former subscription, then either fills the rows at once or requests the
 * members and waits for the chat's change notice, which leads to the same Fill. The shown, the
 * followed and the requested chat are three separate weak references, so the block keeps no chat
 * alive and its handlers must resolve the chat before using it. Pointer handlers change only the
 * cursor and the background, while a tap also navigates.
 */
#include "GUI/search/multichat_contacts_block.h"

#include "GUI/Controls/small_avatar.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/group.h"
#include "GUI/search/small_avatar_args.h"
#include "GUI/xaml/view_lint.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

constexpr xaml::Color kHighlight{40, 100, 153, 203};

void ShowCursor(platform::ui::CoreCursorType type, std::uint32_t id) {
  auto window = xaml::Window::Current();
  if (window && window->CoreWindow()) window->CoreWindow()->PointerCursor(platform::make<platform::ui::CoreCursor>(type, id));
}

}  // namespace

const XamlViewDescriptor<MultichatContactsBlock>& MultichatContactsBlock::Descriptor() {
  static const auto descriptor = [] {
    using V = MultichatContactsBlock;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/MultichatContactsBlock/MultichatContactsBlock.xaml";
    d.Bind(u"RootGrid", &V::RootGrid);
    d.Bind(u"VerticalPanel", &V::VerticalPanel);
    d.Bind(u"mpNickText", &V::mpNickText);
    d.Wire(1, &xaml::UIElement::PointerEntered, &V::OnPointerEntered);
    d.Wire(1, &xaml::UIElement::PointerExited, &V::OnPointerExited);
    d.Wire(1, &xaml::UIElement::Tapped, &V::OnTapped);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kMultichatContactsBlockRegistered = (MultichatContactsBlock::Descriptor(), true);

MultichatContactsBlock::MultichatContactsBlock() { InitializeComponent(); }

MultichatContactsBlock::~MultichatContactsBlock() { Unsubscribe(); }

// The token belongs to the chat in subscribed_, so the two must change together. When that chat is
// gone there is nothing to remove the handler from, and a second call in a row does nothing.
void MultichatContactsBlock::Unsubscribe() {
  if (auto old = subscribed_.Resolve()) old->PropertyChanged.remove(change_token_);
  subscribed_ = {};
}

void MultichatContactsBlock::Contact(const Ref<CContact>& contact) {
  contact_ = platform::WeakRef<CContact>(contact);
  // No other chat's members stay shown, and no other chat's notices are
  // followed.
  ClearRows();
  // Comes before the null test so that setting a null contact also ends the old subscription.
  Unsubscribe();
  if (!contact) {
    if (mpNickText) mpNickText->Text(String());
    return;
  }
  auto members = contact->MultichatContacts();
  // An empty group counts as not loaded yet, just like a missing one.
  if (!members || members->ContactCount() == 0) {
    // Only the chat asked last is remembered. Setting A twice while its list is empty asks once;
    // setting A, then B, then A again asks three times, because B replaced A here.
    if (pending_.Resolve() != contact) {
      pending_ = platform::WeakRef<CContact>(contact);
      contact->RequestMultichatContacts();
    }
    subscribed_ = platform::WeakRef<CContact>(contact);
    change_token_ = contact->PropertyChanged.add_weak<MultichatContactsBlock>(
        Ref<MultichatContactsBlock>(this),
        [](const Ref<MultichatContactsBlock>& self, Ref<platform::Object>,
           Ref<xaml::data::PropertyChangedEventArgs> e) {
          if (e) self->OnContactPropertyChanged(e->PropertyName());
        });
  } else {
    Fill(contact);
  }
  if (mpNickText) mpNickText->Text(contact->Nick());
}

void MultichatContactsBlock::OnContactPropertyChanged(const String& name) {
  if (name != String(u"MultichatContacts")) return;
  auto contact = contact_.Resolve();
  if (!contact) return;
  // Once the answer is in, the mark goes, so setting the same chat again with a still empty list
  // sends a new request.
  if (pending_.Resolve() == contact) pending_ = {};
  // The subscription stays after this, so further notices come here too; Fill starts by clearing,
  // which keeps the avatars from doubling.
  Fill(contact);
}

void MultichatContactsBlock::ClearRows() {
  if (VerticalPanel) VerticalPanel->Children()->Clear();
  // Must go together with the panel's children, or AddAvatar would go on filling a row that is no
  // longer shown.
  current_row_ = nullptr;
}

void MultichatContactsBlock::Fill(const Ref<CContact>& contact) {
  ClearRows();
  auto members = contact->MultichatContacts();
  if (!members) return;
  // The group itself keeps the position of this walk, so nothing called in the loop may start
  // another walk over the same group.
  for (auto member = members->GetFirstContact(); member; member = members->GetNextContact()) AddAvatar(member);
}

void MultichatContactsBlock::AddAvatar(const Ref<CContact>& member) {
  if (!VerticalPanel) return;
  // A new row starts for the first avatar and whenever the current one is full: with three per
  // row, seven members give rows of 3, 3 and 1.
  if (!current_row_ || current_row_->Children()->Size() >= kAvatarsPerRow) {
    current_row_ = platform::make<controls::StackPanel>();
    current_row_->Orientation(controls::Orientation::Horizontal);
    VerticalPanel->Children()->Append(current_row_);
  }
  auto avatar = platform::make<SmallAvatar>();
  avatar->Height(kAvatarSize);
  avatar->Width(kAvatarSize);
  avatar->Avatar(member->SmallAvatarParams());
  current_row_->Children()->Append(avatar);
}

void MultichatContactsBlock::Unhighlight() {
  ShowCursor(platform::ui::CoreCursorType::Arrow, 5);
  if (RootGrid) RootGrid->Background(nullptr);
}

void MultichatContactsBlock::OnPointerEntered(Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs>) {
  ShowCursor(platform::ui::CoreCursorType::Hand, 0);
  if (RootGrid) RootGrid->Background(platform::make<xaml::media::SolidColorBrush>(kHighlight));
}

void MultichatContactsBlock::OnPointerExited(Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs>) {
  Unhighlight();
}

void MultichatContactsBlock::OnTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  // Done before the checks below, so the highlight goes even when the chat or the frame is missing
  // and no page opens.
  Unhighlight();
  auto contact = contact_.Resolve();
  if (!contact) return;
  std::shared_ptr<CGUIDispatcherBase> gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  Ref<controls::Frame> frame = pages ? pages->GetRootFrame() : nullptr;
  if (!frame) return;
  frame->Navigate(String(u"GUI.MultichatProfilePage"), platform::make<ContactRef>(contact));
}

}  // namespace GUI
