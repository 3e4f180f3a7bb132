/*
 * Decides on each key press whether the edit box sends the message or handles the key itself.
 * OnKeyDown gathers the modifier states, the send setting and the key remembered from the press
 * before, and leaves the verdict to KeySends, which depends on nothing but its arguments.
 */
#include "GUI/input/message_input_rich_text.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/settings/settings.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::xaml::input::VirtualKey;
namespace ui = platform::ui;

constexpr std::int32_t kDefaultSendMode = 2;

// Without a window or core window the state reads 0, the same as None, so mode 2 still sends on
// Enter while modes 1 and 4 cannot.
std::uint32_t KeyState(VirtualKey key) {
  auto window = platform::xaml::Window::Current();
  auto core = window ? window->CoreWindow() : nullptr;
  return core ? static_cast<std::uint32_t>(core->GetAsyncKeyState(key)) : 0;
}

}  // namespace

const XamlViewDescriptor<MessageInputRichText>& MessageInputRichText::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<MessageInputRichText> d;
    d.uri = u"ms-appx:///./Controls/MessageInput/MessageInputRichText.xaml";
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kMessageInputRichTextViewRegistered =
    (static_cast<void>(MessageInputRichText::Descriptor()), true);

MessageInputRichText::MessageInputRichText() { InitializeComponent(); }

bool MessageInputRichText::KeySends(std::int32_t mode, VirtualKey key, VirtualKey previous, std::uint32_t control_state,
                                    std::uint32_t shift_state) {
  constexpr auto kDown = static_cast<std::uint32_t>(ui::CoreVirtualKeyStates::Down);
  constexpr auto kNone = static_cast<std::uint32_t>(ui::CoreVirtualKeyStates::None);
  switch (mode) {
    case 1: return key == VirtualKey::Enter && control_state == kDown;
    case 2: return key == VirtualKey::Enter && control_state == kNone && shift_state == kNone;
    // With Enter typed twice after another key, the first press goes to the box and the second
    // finds Enter as the previous key and sends.
    case 3: return key == VirtualKey::Enter && previous == VirtualKey::Enter;
    case 4: return key == VirtualKey::S && control_state == kDown;
    default: return false;
  }
}

void MessageInputRichText::OnKeyDown(const Ref<platform::xaml::input::KeyRoutedEventArgs>& e) {
  if (!e) return;
  const std::uint32_t control = KeyState(VirtualKey::Control);
  const std::uint32_t shift = KeyState(VirtualKey::Shift);
  auto settings = GetGUISettings();
  const std::int32_t mode = settings ? settings->SendMessageBy() : kDefaultSendMode;
  const VirtualKey key = e->Key();
  if (KeySends(mode, key, previous_key_, control, shift)) {
    e->Handled(true);
    SendRequested.invoke(Ref<platform::Object>(this), platform::make<MessageInputRichTextEventArgs>());
  } else {
    RichEditBox::OnKeyDown(e);
  }
  // Stored only after the check, which needs the key before this one; stored earlier, a single
  // Enter would send under mode 3.
  previous_key_ = key;
}

}  // namespace GUI
