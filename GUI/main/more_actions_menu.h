// GUI::MoreActionsMenu: the pop-up list of the application-bar commands the
// bar has no room for: a vertical stack (the view's StackPanel mpPanel) of
// the elements its caller hands it, with horizontal lines between groups.
// The view is "Controls/BottomAppbar/MoreActionsMenu.xaml" (no
// connections). AddItem appends an element; AddDelimiter appends a Border
// styled by the application resource "HorizontalLineDelimiter", except on an
// empty menu (a line is never first); Clear empties it. The menu raises
// nothing itself; the application bar hosts it in a light-dismiss popup.
// UI thread only. Failures (a missing or mistyped line style) leave
// AddDelimiter with the menu unchanged.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"

namespace GUI {

class MoreActionsMenu : public XamlView<MoreActionsMenu, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MoreActionsMenu";
  static constexpr const char16_t* kDelimiterStyleKey = u"HorizontalLineDelimiter";

  MoreActionsMenu() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MoreActionsMenu>& Descriptor();

  void AddDelimiter();
  void AddItem(const platform::Ref<platform::xaml::UIElement>& item);
  void Clear();

  platform::Ref<platform::xaml::controls::StackPanel> mpPanel;
};

}  // namespace GUI
