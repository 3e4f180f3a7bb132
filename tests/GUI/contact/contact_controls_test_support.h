// Helpers of the contact detail control suites: the phone list rig (real
// GUI and root dispatchers, a test session) with the program's views in the
// test's package, binding paths resolved through the program's type table,
// and a window of a known size whose root frame the popups follow.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "GUI/xaml/xaml_type_info.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/data/binding.h"
#include "tests/GUI/input/phone_list_test_support.h"

namespace contact_controls_test {

using namespace phone_list_test;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using xaml::input::VirtualKey;

// Binding paths through the program's type table, as the views' members.
class TypeTableResolver : public xaml::data::IMemberResolver {
 public:
  Ref<xaml::data::ICustomProperty> FindMember(const Ref<platform::Object>& instance, const String& name) override {
    if (!instance) return nullptr;
    auto m = GUI::XamlTypes().FindMember(instance->GetRuntimeClassName(), name);
    return m ? platform::make<xaml::data::CustomProperty>(name, m->getter, m->setter) : nullptr;
  }
};

// The first element of type T below `root` (depth first), or null.
template <class T>
Ref<T> FirstOf(const Ref<xaml::DependencyObject>& root) {
  if (!root) return nullptr;
  for (std::int32_t i = 0; i < xaml::VisualTreeHelper::GetChildrenCount(root); ++i) {
    auto child = xaml::VisualTreeHelper::GetChild(root, i);
    if (auto hit = platform::as<T>(child)) return hit;
    if (auto deeper = FirstOf<T>(child)) return deeper;
  }
  return nullptr;
}

class ContactControlsTest : public PhoneListRig {
 protected:
  ContactControlsTest() {
    namespace fs = std::filesystem;
    fs::copy(fs::path(VELKIN_SOURCE_DIR) / "GUI/views", strings_.Root(), fs::copy_options::recursive);
    xaml::data::SetMemberResolver(std::make_shared<TypeTableResolver>());
    driver_.SetWindowSize(1000, 600);
    frame_ = rig_.Gui().GetActivePages()->GetRootFrame();
    driver_.RunIdle();
  }
  ~ContactControlsTest() override {
    for (const auto& popup : controls::primitives::Popup::OpenPopups()) popup->IsOpen(false);
    xaml::data::SetMemberResolver(nullptr);
  }

  // Shows `control` as its host does: the child of an open popup.
  template <class T>
  Ref<T> Shown(const Ref<T>& control) {
    auto popup = platform::make<controls::primitives::Popup>();
    popup->Child(control);
    popup->IsOpen(true);
    popups_.push_back(popup);
    driver_.RunIdle();
    return control;
  }
  // Raises KeyDown on `element` as the keyboard does for the focused one.
  void Key(const Ref<controls::Control>& element, VirtualKey key) {
    ASSERT_TRUE(element);
    static_cast<void>(element->Focus(xaml::FocusState::Keyboard));
    driver_.PressKey(key);
  }
  void Keyboard(bool shown, double height) {
    auto args = platform::make<GUI::CKeyboardShowedArgs>();
    args->IsShowed(shown);
    args->Height(height);
    auto hub = GUI::GetGUINotificationManager();
    hub->Raise(hub->KeyboardShowed, args);
  }

  Ref<controls::Frame> frame_;
  std::vector<Ref<controls::primitives::Popup>> popups_;
};

}  // namespace contact_controls_test
