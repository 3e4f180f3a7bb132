// GUI::SmilesMenu: the smiley picker for one contact. It shows the smiley
// set of the contact's account, one SmilesMenuPage per group in the flip
// view "mpFlipView" and one dot per page in "EllipsesPanel" (5 x 5, the
// shown page's 8 x 8; fill and stroke the brushes "EllipseSelectedColor"
// and "EllipseBorderColor" of the control's resources). It is 320 x 450 in
// a snapped view and 500 x 300 otherwise, and so is each page. A page is
// filled when the flip view first selects it. A smiley tapped on any page
// raises SmileSelected (sender: the tapped SmileControl); the picker never
// closes or inserts anything itself. An account without a smiley set (or
// a contact without an account) gives a picker with no page. The contact
// is held weakly; the pages' handlers hold the picker weakly. The view is
// "Controls/MessageInput/Smiles/SmilesMenu.xaml". UI thread only.
#pragma once

#include "GUI/app/typed_event.h"
#include "GUI/input/smiles_menu_page.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/shapes.h"

namespace GUI {

class SmilesMenu : public XamlView<SmilesMenu, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SmilesMenu";
  static constexpr double kDot = 5;
  static constexpr double kSelectedDot = 8;

  explicit SmilesMenu(const platform::Ref<CContact>& contact);
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SmilesMenu>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

  TypedEvent<platform::Ref<CSmile>> SmileSelected;

  void OnFlipViewSelectionChanged(platform::Ref<platform::Object> sender,
                                  platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);

  platform::Ref<platform::xaml::controls::FlipView> mpFlipView;
  platform::Ref<platform::xaml::controls::Panel> EllipsesPanel;
  platform::Ref<platform::xaml::controls::Border> mpStatusListBorder;
  platform::Ref<platform::xaml::media::Brush> EllipseSelectedColor;
  platform::Ref<platform::xaml::media::Brush> EllipseBorderColor;

 private:
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
