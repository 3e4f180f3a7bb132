/*
 * Builds the smiley picker's pages and page dots and keeps the dots in step with the page shown.
 * The constructor fixes the picker's size, then adds a dot and an unfilled page for each group of
 * the account's set. When the flip view's selection changes, the handler has the new page create
 * its smileys and resizes the dots. Dots and pages are matched by index alone, so the two
 * collections must be filled in the same order. A page's selection event is passed on with its
 * sender unchanged.
 */
#include "GUI/input/smiles_menu.h"

#include "GUI/model/base_im.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;
namespace viewmanagement = platform::ui::viewmanagement;

Ref<xaml::media::Brush> OwnBrush(SmilesMenu& menu, const char16_t* key) {
  return platform::as<xaml::media::Brush>(menu.Resources()->TryLookup(key));
}

}  // namespace

const XamlViewDescriptor<SmilesMenu>& SmilesMenu::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SmilesMenu> d;
    d.uri = u"ms-appx:///Controls/MessageInput/Smiles/SmilesMenu.xaml";
    d.Bind(u"EllipseSelectedColor", &SmilesMenu::EllipseSelectedColor);
    d.Bind(u"EllipseBorderColor", &SmilesMenu::EllipseBorderColor);
    d.Bind(u"mpFlipView", &SmilesMenu::mpFlipView);
    d.Bind(u"EllipsesPanel", &SmilesMenu::EllipsesPanel);
    d.Bind(u"mpStatusListBorder", &SmilesMenu::mpStatusListBorder);
    d.Wire(1, &xaml::controls::Selector::SelectionChanged, &SmilesMenu::OnFlipViewSelectionChanged);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered while the program starts, so that the views' lint finds it.
[[maybe_unused]] static const bool kSmilesMenuViewRegistered = (static_cast<void>(SmilesMenu::Descriptor()), true);

SmilesMenu::SmilesMenu(const Ref<CContact>& contact) : contact_(contact) {
  InitializeComponent();
  Ref<CSmilesSet> set;
  if (contact) {
    if (auto im = contact->IM()) set = im->GetSmilesSet();
  }
  // The size is chosen once, from the view state at construction, and must be set before the loop,
  // which copies Width() and Height() to the pages. It is also set when there is no smiley set, so
  // an empty picker keeps its normal size.
  if (viewmanagement::ApplicationView::Value() == viewmanagement::ApplicationViewState::Snapped) {
    Width(320);
    Height(450);
  } else {
    Width(500);
    Height(300);
  }
  if (!set || !mpFlipView || !EllipsesPanel) return;
  Ref<SmilesMenu> self(this);
  for (const Ref<CSmilesGroup>& group : *set->Set()) {
    auto page = platform::make<SmilesMenuPage>();
    page->Width(Width());
    page->Height(Height());
    // FillSmiles reads the page's width and group, so both are set before the page enters the flip
    // view and can be selected.
    page->SmilesGroup(group);

    auto dot = platform::make<xaml::shapes::Ellipse>();
    dot->Width(kDot);
    dot->Height(kDot);
    dot->Margin(xaml::Thickness{7, 0, 7, 0});
    dot->StrokeThickness(2);
    dot->Fill(OwnBrush(*this, u"EllipseSelectedColor"));
    dot->Stroke(OwnBrush(*this, u"EllipseBorderColor"));
    // The dot goes in before its page. If adding the first page makes the flip view select it at
    // once, the handler already finds the matching dot to enlarge.
    EllipsesPanel->Children()->Append(dot);

    mpFlipView->Items()->Append(page);
    (void)page->SmileSelected.add_weak<SmilesMenu>(
        self, [](const Ref<SmilesMenu>& menu, const Ref<platform::Object>& sender, const Ref<CSmile>& smile) {
          menu->SmileSelected.invoke(sender, smile);
        });
  }
}

void SmilesMenu::OnFlipViewSelectionChanged(Ref<platform::Object>,
                                            Ref<xaml::controls::SelectionChangedEventArgs> e) {
  // A change that only removes items has nothing to show, so the dots keep their sizes.
  if (!e || !e->AddedItems() || e->AddedItems()->Size() == 0 || !mpFlipView || !EllipsesPanel) return;
  auto shown = platform::as<SmilesMenuPage>(e->AddedItems()->GetAt(0));
  // Safe to repeat when the user flips back: a page that is already filled returns at once.
  if (shown) shown->FillSmiles();
  const auto& items = mpFlipView->Items();
  // Stops at the shorter collection, since the constructor can be between adding a dot and its
  // page when this runs.
  for (std::uint32_t i = 0; i < items->Size() && i < EllipsesPanel->Children()->Size(); ++i) {
    auto dot = platform::as<xaml::FrameworkElement>(EllipsesPanel->Children()->GetAt(i));
    if (!dot) continue;
    // Compares object identity. If the added item is not a SmilesMenuPage, shown is null and no
    // page matches, so the dots all take the small size.
    const double side = items->GetAt(i) == Ref<platform::Object>(shown) ? kSelectedDot : kDot;
    dot->Width(side);
    dot->Height(side);
  }
}

}  // namespace GUI
