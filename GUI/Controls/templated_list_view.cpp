/*
 * Replaces the base list's selection with a single selection of its own. A base selection is
 * cancelled and handed to SelectItem, which marks the new row, unmarks the former one and raises
 * TemplatedSelectionChanged. Two indexes, containers by pointer and rows by key, are filled as
 * containers are prepared, reduced as they are cleared and rebuilt on a reset, so they follow the
 * prepared containers and not the whole item list. The scroll position comes in through a binding
 * to the inner viewer. After Dispose the public selection calls throw, while the prepare and clear
 * overrides stop after their base call.
 */
#include "GUI/Controls/templated_list_view.h"

#include "GUI/Controls/control_properties.h"
#include "GUI/Controls/gui_helpers.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// FindScrollViewer compares this name exactly, so a viewer that reports another runtime class name
// is not found, even if it derives from ScrollViewer.
constexpr const char16_t* kScrollViewerType = u"Windows.UI.Xaml.Controls.ScrollViewer";

}  // namespace

const Ref<xaml::DependencyProperty>& TemplatedListView::ScrollOffsetProperty() {
  return ControlPropertyHandle(ControlProperty::ScrollOffset);
}

void TemplatedListView::OnScrollOffsetChanged(const Ref<xaml::DependencyObject>& sender,
                                              const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  if (!e || e->Property() != ScrollOffsetProperty()) return;
  auto list = platform::safe_cast<TemplatedListView>(sender);
  if (!list) return;
  // The viewer's offset is always a Double; anything else (a cleared
  // value, a stray SetValue) is not an offset and changes nothing.
  auto offset = platform::try_unbox<double>(e->NewValue());
  if (!offset) return;
  list->ScrollOffset(*offset);
}

TemplatedListView::TemplatedListView() {
  AnimationMinHeight(0.0);
  AnimationMaxHeight(0.0);
  EnableColorAnimation(false);
  EnableHeightAnimation(false);
  // While this is on, OnItemsChanged passes item changes to the base list; switched off, they stop
  // there.
  EnableItemChangeAnimation(true);
  EnableColorAlternate(false);
  AnimationMinColor(xaml::Color::FromArgb(0, 255, 255, 255));
  AnimationMaxColor(xaml::Color::FromArgb(220, 218, 222, 227));
  // The same transparent white as AnimationMinColor, so striped rows look alike until the owner
  // changes one of the two.
  AlternateMinColor(xaml::Color::FromArgb(0, 255, 255, 255));
  // For the life of the list: every selection of the base list is
  // cancelled and becomes the list's own.
  SelectionChanged.add_weak<TemplatedListView>(
      Ref<TemplatedListView>(this),
      [](const Ref<TemplatedListView>& self, const Ref<platform::Object>&,
         const Ref<controls::SelectionChangedEventArgs>& e) { self->OnBaseSelectionChanged(e); });
}

TemplatedListView::~TemplatedListView() = default;

void TemplatedListView::ScrollOffset(double value) {
  // Stored before the event, so a handler that reads the offset gets the new value. The path is
  // viewer, binding, dependency property, OnScrollOffsetChanged and then this setter.
  scroll_offset_ = value;
  ScrollOffsetChanged.invoke(Ref<platform::Object>(this), scroll_offset_);
}

// Setting a row does not unmark the row held before; SelectItem does that through DeselectRow.
// Null unmarks the held row and forgets it. Neither case raises TemplatedSelectionChanged.
void TemplatedListView::SelectedTemplatedItem(Ref<platform::Object> row) {
  ThrowIfDisposed();
  if (row) {
    selected_ = std::move(row);
    if (auto* r = AsTemplatedRow(selected_)) r->IsSelected(true);
    return;
  }
  if (auto* r = AsTemplatedRow(selected_)) r->IsSelected(false);
  selected_ = nullptr;
}

void TemplatedListView::RaisePropertyChanged(const String& name) {
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

Ref<controls::ScrollViewer> TemplatedListView::FindScrollViewer(const Ref<xaml::DependencyObject>& element) {
  return platform::as<controls::ScrollViewer>(FindDescendant(element, [](const Ref<xaml::DependencyObject>& child) {
    return child->GetRuntimeClassName() == kScrollViewerType;
  }));
}

void TemplatedListView::OnApplyTemplate() {
  ListView::OnApplyTemplate();
  AttachScrollViewer();
}

void TemplatedListView::HostPanel(const Ref<controls::Panel>& panel) {
  ListView::HostPanel(panel);
  AttachScrollViewer();
}

// Runs after the base call in both OnApplyTemplate and HostPanel. Each run searches again and
// replaces the kept viewer; when none is found, no new binding is made.
void TemplatedListView::AttachScrollViewer() {
  VerticalScrollViewer(FindScrollViewer(Ref<xaml::DependencyObject>(this)));
  if (!scroll_viewer_) return;
  auto binding = platform::make<xaml::data::Binding>();
  binding->Source(scroll_viewer_);
  binding->Path(String(u"VerticalOffset"));
  xaml::data::BindingOperations::SetBinding(this, ScrollOffsetProperty(), binding);
}

void TemplatedListView::ThrowIfDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

// Drops the list's references but leaves the rows' own flags and containers as they are. A second
// call finds everything empty already.
void TemplatedListView::Dispose() {
  disposed_ = true;
  containers_index_.clear();
  rows_index_.clear();
  styles_.Clear();
  selected_ = nullptr;
  scroll_viewer_ = nullptr;
}

void TemplatedListView::AddStyle(const String& name, Ref<xaml::Style> style) {
  ThrowIfDisposed();
  styles_.Add(name, std::move(style));
}

bool TemplatedListView::ContainsItem(const Ref<platform::Object>& row) const {
  ThrowIfDisposed();
  auto* r = AsTemplatedRow(row);
  // Answers from the index, not from the items: a row whose container was never prepared gives
  // false, and another row object with the same key gives true.
  return r && rows_index_.contains(r->GetKey());
}

void TemplatedListView::ReleaseItemsPointerCaptures() {
  ThrowIfDisposed();
  // The containers are copied first because releasing a capture can run handlers, and a change to
  // the index during the loop would invalidate its iterator.
  std::vector<Ref<controls::ListViewItem>> containers;
  containers.reserve(containers_index_.size());
  for (const auto& [key, container] : containers_index_) containers.push_back(container);
  for (const auto& container : containers) container->ReleasePointerCaptures();
}

// --- the base list's calls ---

void TemplatedListView::PrepareContainerForItemOverride(const Ref<xaml::DependencyObject>& element,
                                                        const Ref<platform::Object>& item) {
  ListView::PrepareContainerForItemOverride(element, item);
  if (disposed_) return;
  auto* row = AsTemplatedRow(item);
  auto container = platform::as<controls::ListViewItem>(element);
  if (!row || !container) return;
  container->Style(FindStyle(row->GetStyleName()));
  // A selected row coming back into view shows the selected colour.
  const bool selected = !row->ViewItem() && (item == selected_ || row->IsSelected());
  // The test above has to be made before ViewItem is set below, since it asks for a row that has
  // no container yet.
  row->DefaultColor(selected ? animation_max_color_ : animation_min_color_);
  row->ViewItem(container);
  containers_index_.try_emplace(container.get(), container);
  // try_emplace keeps an existing entry, so of two rows with the same key the first stays indexed.
  // That is why clearing compares the item before it erases the key.
  rows_index_.try_emplace(row->GetKey(), item);
  if (enable_color_alternate_) ApplyAlternateColor(*row, container);
  // A row already at the maximum keeps its height, so an expanded row comes back expanded. With a
  // minimum of 60 and a maximum of 120, a row at 120 stays and one at 80 goes to 60.
  if (enable_height_animation_ && row->DefaultHeight() != animation_max_height_) {
    row->DefaultHeight(animation_min_height_);
  }
}

void TemplatedListView::ClearContainerForItemOverride(const Ref<xaml::DependencyObject>& element,
                                                      const Ref<platform::Object>& item) {
  ListView::ClearContainerForItemOverride(element, item);
  if (disposed_) return;
  auto* row = AsTemplatedRow(item);
  auto container = platform::as<controls::SelectorItem>(element);
  if (!row || !container) return;
  // A row that meanwhile has another container keeps it.
  if (row->ViewItem() != container) return;
  containers_index_.erase(container.get());
  // The key leaves only with the very row indexed under it.
  if (auto it = rows_index_.find(row->GetKey()); it != rows_index_.end() && it->second == item) {
    rows_index_.erase(it);
  }
  container->DataContext(nullptr);
  // With no container stored, the next preparation can again recognise the row as coming back into
  // view and give it the selected colour.
  row->ViewItem(nullptr);
}

void TemplatedListView::OnItemsChanged(const platform::VectorChangedEventArgs& e) {
  // An empty list is disabled, and the first item enables it again.
  IsEnabled(ItemCount() > 0);
  // Only a reset rebuilds the indexes here; for other changes they are kept up by the prepare and
  // clear overrides.
  if (e.CollectionChange == platform::CollectionChange::Reset) ResetIndexes();
  if (enable_item_change_animation_) PassItemsChangeToBase(e);
}

void TemplatedListView::ResetIndexes() {
  containers_index_.clear();
  rows_index_.clear();
  // This platform hands the reset over after it has cleared the old
  // containers and may already have prepared new ones: those stay shown.
  const std::uint32_t count = ItemCount();
  // Container i is matched with item i, and both bounds are needed: with five containers and three
  // items only 0 to 2 are read. The ViewItem test below then confirms that the pair really belongs
  // together.
  for (std::uint32_t i = 0; i < containers_.size() && i < count; ++i) {
    auto container = platform::as<controls::ListViewItem>(containers_[i]);
    if (!container) continue;
    auto item = ItemAt(i);
    auto* row = AsTemplatedRow(item);
    if (!row || row->ViewItem() != container) continue;
    containers_index_.try_emplace(container.get(), container);
    rows_index_.try_emplace(row->GetKey(), item);
  }
}

// --- selection ---

void TemplatedListView::OnBaseSelectionChanged(const Ref<controls::SelectionChangedEventArgs>& e) {
  // The change this causes comes back here with nothing added.
  SelectedItem(nullptr);
  // The event's arguments still hold the added row after the selection was cancelled, so it can be
  // passed on. The nested change stops here because it adds nothing.
  if (disposed_ || !e || e->AddedItems()->Size() != 1) return;
  SelectItem(e->AddedItems()->GetAt(0));
}

bool TemplatedListView::SelectRow(const Ref<platform::Object>& row) {
  auto* r = AsTemplatedRow(row);
  // A row that is already selected gives false, so selecting it again raises no event.
  if (!r || !r->IsSelectable() || r->IsSelected()) return false;
  r->IsSelected(true);
  SelectedTemplatedItem(row);
  // Alternation takes precedence: while it is on, the row's own colour animation is not asked for.
  if (enable_color_alternate_) {
    if (r->ViewItem()) r->DefaultColor(animation_max_color_);
  } else if (enable_color_animation_ && HasColorAnimation(*r)) {
    r->DefaultColor(animation_max_color_);
  }
  if (enable_height_animation_ && r->HeightAnimation()) r->DefaultHeight(animation_max_height_);
  return true;
}

// Does not ask whether the row was selected, so any selectable row gives true and DeselectItem
// then raises its event.
bool TemplatedListView::DeselectRow(const Ref<platform::Object>& row) {
  auto* r = AsTemplatedRow(row);
  if (!r || !r->IsSelectable()) return false;
  r->IsSelected(false);
  // When SelectItem deselects the former row, selected_ already holds the new one, so this test
  // keeps the new selection from being cleared.
  if (row == selected_) SelectedTemplatedItem(nullptr);
  if (enable_color_alternate_) {
    if (auto container = r->ViewItem()) ApplyAlternateColor(*r, container);
  } else if (enable_color_animation_ && HasColorAnimation(*r)) {
    r->DefaultColor(animation_min_color_);
  }
  if (enable_height_animation_ && r->HeightAnimation()) r->DefaultHeight(animation_min_height_);
  return true;
}

void TemplatedListView::SelectItem(const Ref<platform::Object>& row) {
  ThrowIfDisposed();
  if (!row) return;
  // Copied because SelectRow overwrites selected_. Going from A to B, B is marked and held first,
  // then A is unmarked, and the event reports A removed and B added.
  const Ref<platform::Object> previous = selected_;
  if (!SelectRow(row)) return;
  std::vector<Ref<platform::Object>> removed;
  // A row held as selected whose flag was cleared behind the list's back
  // is selected anew, not deselected again.
  if (previous != row && DeselectRow(previous)) removed.push_back(previous);
  RaiseSelectionChanged(std::move(removed), {row});
}

void TemplatedListView::DeselectItem(const Ref<platform::Object>& row) {
  ThrowIfDisposed();
  if (!row || !DeselectRow(row)) return;
  RaiseSelectionChanged({row}, {});
}

void TemplatedListView::RaiseSelectionChanged(std::vector<Ref<platform::Object>> removed,
                                              std::vector<Ref<platform::Object>> added) {
  auto args = platform::make<controls::SelectionChangedEventArgs>(std::move(removed), std::move(added));
  // Raised after flags, colours and heights are set, so handlers see the finished state.
  TemplatedSelectionChanged.invoke(Ref<platform::Object>(this), args);
}

void TemplatedListView::ApplyAlternateColor(ITemplatedListViewDataItem& row,
                                            const Ref<xaml::DependencyObject>& container) const {
  auto owner = platform::as<controls::ListView>(controls::ItemsControl::ItemsControlFromItemContainer(container));
  if (!owner) return;
  const std::int32_t index = owner->IndexFromContainer(container);
  // Rows 0, 2 and 4 get the alternate colour, rows 1 and 3 the plain one. A negative index, for a
  // container the list does not know, also gets the plain one.
  row.DefaultColor(index >= 0 && index % 2 == 0 ? alternate_min_color_ : animation_min_color_);
}

}  // namespace GUI
