// UpdateNotifyControl: the main screen's banner for an optional update. It
// shows itself while the settings say an update notice arrived (NeedUpdate)
// and the update is not forced (a forced one is the dispatcher's dialog),
// with the notice's title and a close button when the notice allows it. A
// tap opens the product page and tells the core "click"; closing collapses
// the banner and tells the core "close" (which holds back the same
// version's next notice for a while). It follows the settings'
// PropertyChanged "NeedUpdate".
// Threading: UI thread only; the settings subscription holds the banner
// weakly.
#pragma once

#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class UpdateNotifyControl : public XamlView<UpdateNotifyControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.UpdateNotifyControl";
  static constexpr char16_t kResultKey[] = u"update_notify_result";

  UpdateNotifyControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<UpdateNotifyControl>& Descriptor();

  // Applies the settings to the banner.
  void UpdateState();

  platform::Ref<platform::xaml::controls::TextBlock> mpTitle;
  platform::Ref<AppbarButton> mpCloseButton;

 private:
  using PointerArgs = platform::Ref<platform::xaml::input::PointerRoutedEventArgs>;
  void OnBannerPointerEntered(platform::Ref<platform::Object>, PointerArgs);
  void OnBannerPointerExited(platform::Ref<platform::Object>, PointerArgs);
  void OnBannerTapped(platform::Ref<platform::Object>, platform::Ref<platform::xaml::input::TappedRoutedEventArgs>);
  void OnCloseClick(platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>);
  static void PostResult(const char16_t* result);
};

}  // namespace GUI
