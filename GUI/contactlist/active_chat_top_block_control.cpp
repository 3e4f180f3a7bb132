#include "GUI/contactlist/active_chat_top_block_control.h"

#include <string>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/resource_texts.h"
#include "platform/core/box.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace anim = platform::xaml::media::animation;

const XamlViewDescriptor<ActiveChatTopBlockControl>& ActiveChatTopBlockControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ActiveChatTopBlockControl> d;
    d.uri = u"ms-appx:///./Controls/ContactList/ActiveChatTopBlockControl.xaml";
    d.Bind(u"mpTopBlockGrid", &ActiveChatTopBlockControl::mpTopBlockGrid);
    d.Bind(u"mpArrowImage", &ActiveChatTopBlockControl::mpArrowImage);
    d.Bind(u"mpActiveChatText", &ActiveChatTopBlockControl::mpActiveChatText);
    d.Bind(u"mpUnreadMessageField", &ActiveChatTopBlockControl::mpUnreadMessageField);
    d.Bind(u"mpUnreadMessageCounter", &ActiveChatTopBlockControl::mpUnreadMessageCounter);
    d.Wire(1, &xaml::UIElement::Tapped, &ActiveChatTopBlockControl::OnStripTapped);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kActiveChatTopBlockViewRegistered = (ActiveChatTopBlockControl::Descriptor(), true);

ActiveChatTopBlockControl::ActiveChatTopBlockControl() { InitializeComponent(); }

ActiveChatTopBlockControl::~ActiveChatTopBlockControl() { TopBlockTapped.clear(); }

void ActiveChatTopBlockControl::ActiveChatCount(std::int32_t count) {
  active_chat_count_ = count;
  String word = GetPluralForm(count, LoadResourceString(u"active_chat_count_one"),
                              LoadResourceString(u"active_chat_count_two"),
                              LoadResourceString(u"active_chat_count_five"));
  mpActiveChatText->Text(String::FromUtf8(std::to_string(count) + " ") + word);
}

void ActiveChatTopBlockControl::UnreadMessageCount(std::int32_t count) {
  unread_message_count_ = count;
  mpUnreadMessageField->Visibility(count == 0 ? xaml::Visibility::Collapsed : xaml::Visibility::Visible);
  mpUnreadMessageCounter->Text(count >= 100 ? String(u"99+") : String::FromUtf8(std::to_string(count)));
}

void ActiveChatTopBlockControl::AnimateHeight() {
  if (shown_) return;
  Slide(0.0, kShownHeight);
  shown_ = true;
}

void ActiveChatTopBlockControl::AnimateHeightBack() {
  if (!shown_) return;
  Slide(kShownHeight, 0.0);
  shown_ = false;
}

void ActiveChatTopBlockControl::Slide(double from, double to) {
  auto animation = platform::make<anim::DoubleAnimation>();
  anim::Storyboard::SetTarget(animation, Ref<xaml::DependencyObject>(this));
  anim::Storyboard::SetTargetProperty(animation, u"(UIElement.Height)");
  animation->From(from);
  animation->To(to);
  auto ease = platform::make<anim::CircleEase>();
  ease->EasingMode(anim::EasingMode::EaseIn);
  animation->EasingFunction(ease);
  animation->EnableDependentAnimation(true);
  auto storyboard = platform::make<anim::Storyboard>();
  storyboard->Children()->Append(animation);
  storyboard->SpeedRatio(kSpeedRatio);
  storyboard->Begin();
}

void ActiveChatTopBlockControl::OnStripTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  TopBlockTapped.invoke(Ref<platform::Object>(this), platform::make<CActiveChatTopBlockEventArgs>());
}

}  // namespace GUI
