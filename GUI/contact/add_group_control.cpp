/*
 * Turns the keys and buttons of a small name box into a stored group and one event. Confirming
 * goes through Save, which adds a non-empty name to the account and then calls Raise; cancelling
 * calls Raise directly with an empty string. A listener therefore cannot tell a cancel from a
 * confirmed empty box. Nothing here closes the popup.
 */
#include "GUI/contact/add_group_control.h"

#include "GUI/model/base_im.h"
#include "GUI/model/im_container.h"

namespace GUI {

using platform::Ref;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;

const XamlViewDescriptor<AddGroupControl>& AddGroupControl::Descriptor() {
  // Built on the first call and shared by reference afterwards, so the lint registration inside
  // the lambda runs once.
  static const auto descriptor = [] {
    XamlViewDescriptor<AddGroupControl> d;
    d.uri = u"ms-appx:///Controls/AddGroup/AddGroupControl.xaml";
    BindParts(d, u"mpGroupName", &AddGroupControl::mpGroupName);
    d.Wire(1, &platform::xaml::UIElement::KeyDown, &AddGroupControl::OnGroupNameKeyDown);
    d.Wire(2, &controls::ButtonBase::Click, &AddGroupControl::OnSaveClick);
    d.Wire(3, &controls::ButtonBase::Click, &AddGroupControl::OnDiscardClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

AddGroupControl::AddGroupControl() {
  InitializeComponent();
  FollowKeyboardAndFrame();
}

void AddGroupControl::OnLoaded() {
  if (mpGroupName) mpGroupName->Focus(platform::xaml::FocusState::Keyboard);
}

void AddGroupControl::OnGroupNameKeyDown(Ref<platform::Object>, Ref<input::KeyRoutedEventArgs> e) {
  if (!e) return;
  if (e->Key() == input::VirtualKey::Escape) {
    Raise(platform::String());
  } else if (e->Key() == input::VirtualKey::Enter) {
    Save();
  }
}

void AddGroupControl::OnSaveClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) { Save(); }

void AddGroupControl::OnDiscardClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  Raise(platform::String());
}

void AddGroupControl::Save() {
  // Read once, so the account and the event get the same text.
  const platform::String name = mpGroupName ? mpGroupName->Text() : platform::String();
  if (!name.IsEmpty()) {
    auto gui = GetGUIDispatcher();
    auto ims = gui ? gui->GetIMContainer() : nullptr;
    // A null dispatcher, container or account skips only the adding; the event below is raised all
    // the same, so the host still gets its answer.
    if (auto account = ims ? ims->GetRootIM() : nullptr) account->AddGroup(name);
  }
  Raise(name);
}

void AddGroupControl::Raise(platform::String name) {
  auto args = platform::make<AddGroupEventArgs>();
  args->GroupName(std::move(name));
  AddGroup.invoke(Ref<platform::Object>(this), args);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kAddGroupControlViewRegistered = (static_cast<void>(AddGroupControl::Descriptor()), true);

}  // namespace GUI
