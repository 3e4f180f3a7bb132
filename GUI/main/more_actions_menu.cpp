#include "GUI/main/more_actions_menu.h"

#include "platform/xaml/style.h"

namespace GUI {

const XamlViewDescriptor<MoreActionsMenu>& MoreActionsMenu::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<MoreActionsMenu> d;
    d.uri = u"ms-appx:///Controls/BottomAppbar/MoreActionsMenu.xaml";
    d.Bind(u"mpPanel", &MoreActionsMenu::mpPanel);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kMoreActionsMenuViewRegistered = (static_cast<void>(MoreActionsMenu::Descriptor()), true);

void MoreActionsMenu::AddDelimiter() {
  namespace xaml = platform::xaml;
  if (!mpPanel || mpPanel->Children()->Size() == 0) return;
  // The style is looked up first: a failure leaves the menu as it was.
  auto app = xaml::Application::Current();
  if (!app) throw platform::COMException(platform::E_POINTER, "no application object");
  auto style = platform::safe_cast<xaml::Style>(app->Resources()->Lookup(kDelimiterStyleKey));
  auto line = platform::make<xaml::controls::Border>();
  line->Style(style);
  AddItem(line);
}

void MoreActionsMenu::AddItem(const platform::Ref<platform::xaml::UIElement>& item) {
  if (mpPanel) mpPanel->Children()->Append(item);
}

void MoreActionsMenu::Clear() {
  if (mpPanel) mpPanel->Children()->Clear();
}

}  // namespace GUI
