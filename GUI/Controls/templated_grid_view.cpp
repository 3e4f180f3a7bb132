/*
 * Ties each row to the container that shows it and copies the grid's selection into the rows.
 * Preparing a container gives it the row's Style and stores it in the row, and clearing takes it
 * out again. Selection changes arrive through the handler added in the constructor and end in
 * MarkRow, as do direct calls of SelectItem and DeselectItem.
 */
#include "GUI/Controls/templated_grid_view.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

}  // namespace

TemplatedGridView::TemplatedGridView() {
  EnableColorAnimation(false);
  AnimationMinColor(xaml::Color::FromArgb(0, 255, 255, 255));
  AnimationMaxColor(xaml::Color::FromArgb(220, 218, 222, 227));
  // The grid owns this event, so a strong reference to the grid in the handler would keep it alive
  // for good.
  SelectionChanged.add_weak<TemplatedGridView>(
      Ref<TemplatedGridView>(this),
      [](const Ref<TemplatedGridView>& self, const Ref<platform::Object>&,
         const Ref<controls::SelectionChangedEventArgs>& e) { self->OnBaseSelectionChanged(e); });
}

void TemplatedGridView::PrepareContainerForItemOverride(const Ref<xaml::DependencyObject>& element,
                                                        const Ref<platform::Object>& item) {
  GridView::PrepareContainerForItemOverride(element, item);
  auto* row = AsTemplatedRow(item);
  auto container = platform::as<controls::GridViewItem>(element);
  if (!row || !container) return;
  container->Style(FindStyle(row->GetStyleName()));
  // Must come before ViewItem is set below: the test asks for a row without a container, which no
  // row would pass afterwards.
  if (!row->ViewItem() && item && item == SelectedItem()) row->DefaultColor(animation_max_color_);
  row->ViewItem(container);
}

void TemplatedGridView::ClearContainerForItemOverride(const Ref<xaml::DependencyObject>& element,
                                                      const Ref<platform::Object>& item) {
  GridView::ClearContainerForItemOverride(element, item);
  auto* row = AsTemplatedRow(item);
  if (row && platform::as<controls::GridViewItem>(element)) row->ViewItem(nullptr);
}

void TemplatedGridView::OnContainerTapped(controls::SelectorItem& container,
                                          const Ref<xaml::input::TappedRoutedEventArgs>& e) {
  if (!IsItemClickEnabled()) {
    auto* row = AsTemplatedRow(ItemFromContainer(Ref<xaml::DependencyObject>(&container)));
    if (row && !row->IsSelectable()) return;
  }
  GridView::OnContainerTapped(container, e);
}

void TemplatedGridView::OnBaseSelectionChanged(const Ref<controls::SelectionChangedEventArgs>& e) {
  if (!e) return;
  // Each side is mirrored only when it holds exactly one item. Moving the selection from A to B
  // marks B first and then unmarks A.
  if (e->AddedItems()->Size() == 1) SelectItem(e->AddedItems()->GetAt(0));
  if (e->RemovedItems()->Size() == 1) DeselectItem(e->RemovedItems()->GetAt(0));
}

void TemplatedGridView::SelectItem(const Ref<platform::Object>& item) { MarkRow(item, true); }

void TemplatedGridView::DeselectItem(const Ref<platform::Object>& item) { MarkRow(item, false); }

void TemplatedGridView::MarkRow(const Ref<platform::Object>& item, bool selected) {
  auto* row = AsTemplatedRow(item);
  if (!row) return;
  row->IsSelected(selected);
  // The flag above changes in any case; only the colour depends on the switch and on the row
  // having a colour animation.
  if (enable_color_animation_ && HasColorAnimation(*row)) {
    row->DefaultColor(selected ? animation_max_color_ : animation_min_color_);
  }
}

}  // namespace GUI
