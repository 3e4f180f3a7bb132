/*
 * Lays out one group's smileys as rows of fixed-size cells. The constructor makes only the empty
 * column; the cells wait for FillSmiles, which needs the group and the page's Width to be set
 * beforehand. Taps on the cells are raised again as the page's own event, with the tapped control
 * still as sender.
 */
#include "GUI/input/smiles_menu_page.h"

#include "GUI/input/smile_control.h"

namespace GUI {

namespace {

using platform::Ref;
namespace controls = platform::xaml::controls;

Ref<controls::StackPanel> NewRow() {
  auto row = platform::make<controls::StackPanel>();
  row->Orientation(controls::Orientation::Horizontal);
  return row;
}

}  // namespace

const XamlViewDescriptor<SmilesMenuPage>& SmilesMenuPage::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SmilesMenuPage> d;
    d.uri = u"ms-appx:///Controls/MessageInput/Smiles/SmilesMenuPage.xaml";
    d.Bind(u"RootGrid", &SmilesMenuPage::RootGrid);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered while the program starts, so that the views' lint finds it.
[[maybe_unused]] static const bool kSmilesMenuPageViewRegistered = (static_cast<void>(SmilesMenuPage::Descriptor()), true);

SmilesMenuPage::SmilesMenuPage() {
  InitializeComponent();
  column_ = platform::make<controls::StackPanel>();
  column_->Orientation(controls::Orientation::Vertical);
  column_->Margin(platform::xaml::Thickness{kSideMargin, 0, kSideMargin, 0});
}

// A call without a group or root grid leaves filled_ false, so a later call can still build the
// page. Once filled, changing the group or Width no longer alters the layout.
void SmilesMenuPage::FillSmiles() {
  if (filled_ || !group_ || !RootGrid) return;
  // The margins are taken off both sides: a 500 wide page leaves 460, and a 320 wide one leaves
  // 280.
  const double available = Width() - 2 * kSideMargin;
  RootGrid->Children()->Append(column_);
  auto row = NewRow();
  column_->Children()->Append(row);
  double row_width = 0;
  const double cell_width = group_->Width();
  const double cell_height = group_->Height();
  Ref<SmilesMenuPage> self(this);
  for (const Ref<CSmile>& smile : *group_->SmilesList()) {
    // Wraps before a cell that would overflow; an exact fit stays on the row. With 48 wide cells
    // and 460 available, nine cells take 432 and the tenth, reaching 480, starts a new row. With
    // 280 available, five fit.
    if (row_width + cell_width > available) {
      row = NewRow();
      column_->Children()->Append(row);
      row_width = 0;
    }
    // False selects the picker picture, Icon, instead of the rich-text one.
    auto cell = platform::make<SmileControl>(smile, false);
    cell->Width(cell_width);
    cell->Height(cell_height);
    row->Children()->Append(cell);
    row_width += cell_width;
    (void)cell->SmileSelected.add_weak<SmilesMenuPage>(
        self, [](const Ref<SmilesMenuPage>& page, const Ref<platform::Object>& sender, const Ref<CSmile>& chosen) {
          page->SmileSelected.invoke(sender, chosen);
        });
  }
  filled_ = true;
}

}  // namespace GUI
