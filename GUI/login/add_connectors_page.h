// GUI::AddConnectorsPage (type name "GUI.AddConnectorsPage", view
// "Pages/AddConnectors/AddConnectorsPage.xaml"): a full page that shows the
// first account's AddConnectorsBlock (kept by the account's active controls,
// so the same block on every visit) in mpActiveView, sized to the panel and
// resized with it (a size handler holding the block and the page weakly).
// Leaving the page takes the block out again; the change-user button takes
// it out, then logs every account out (CGUIDispatcher::Logout with an empty
// container), which shows the login page. The back button goes back when
// the frame can; snapping the window does the same. Without an account the
// panel stays empty. UI thread only; platform failures propagate.
#pragma once

#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class VisualStateParams;

inline constexpr const char16_t* kAddConnectorsPageType = u"GUI.AddConnectorsPage";

class AddConnectorsPage : public XamlView<AddConnectorsPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = kAddConnectorsPageType;

  AddConnectorsPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddConnectorsPage>& Descriptor();

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::StackPanel> mpActiveView;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpAddConnectors_Title;
  platform::Ref<platform::xaml::controls::AppBar> mpAddConnectorsPageAppBar;
  platform::Ref<AppbarButton> mpChangeUserButton;

  using Sender = platform::Ref<platform::Object>;
  void OnBackClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnChangeUserClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatingFrom(const platform::Ref<platform::xaml::navigation::NavigatingCancelEventArgs>& e) override;
};

}  // namespace GUI
