// GUI::SmilesMenuPage: one page of the smiley picker, the smileys of one
// group in rows of equal cells (the group's cell size). FillSmiles builds
// the cells once, when the picker first shows the page (nothing without a
// group): a column of rows with 20 px left and right margins inside the
// page's Width; a row takes cells while they fit in Width - 40, so a cell
// wider than that starts a new row before the first smiley and every
// smiley sits on its own row. A tapped smiley raises SmileSelected with the
// tapped SmileControl as sender. The view is
// "Controls/MessageInput/Smiles/SmilesMenuPage.xaml" (part RootGrid). The
// cells' handlers hold the page weakly. UI thread only.
#pragma once

#include "GUI/app/typed_event.h"
#include "GUI/input/smiles_set.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"

namespace GUI {

class SmilesMenuPage : public XamlView<SmilesMenuPage, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SmilesMenuPage";
  static constexpr double kSideMargin = 20;

  SmilesMenuPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SmilesMenuPage>& Descriptor();

  const platform::Ref<CSmilesGroup>& SmilesGroup() const { return group_; }
  void SmilesGroup(platform::Ref<CSmilesGroup> group) { group_ = std::move(group); }

  void FillSmiles();
  bool IsFilled() const { return filled_; }
  // The column of rows (each a horizontal StackPanel of SmileControls).
  const platform::Ref<platform::xaml::controls::StackPanel>& Column() const { return column_; }

  TypedEvent<platform::Ref<CSmile>> SmileSelected;

  platform::Ref<platform::xaml::controls::Grid> RootGrid;

 private:
  platform::Ref<CSmilesGroup> group_;
  bool filled_ = false;
  platform::Ref<platform::xaml::controls::StackPanel> column_;
};

}  // namespace GUI
