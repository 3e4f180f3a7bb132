// Item lists: ItemsControl (items or ItemsSource shown through one container
// per item in an items panel), Selector (SelectedIndex/SelectedItem with
// SelectionChanged carrying the added and removed items), ListViewBase with
// ListView and GridView (selection modes, item clicks, dragging, incremental
// loading), ComboBox and FlipView.
//
// Containers: one per item, made when the items change, except in a
// ListView's default panel (ItemsStackPanel), which realises containers only
// for the rows in and near its scroll viewer's viewport and drops them as
// they leave: there ContainerFromIndex / ContainerFromItem answer null for a
// row out of view (ScrollIntoView realises it), and ItemCount still counts
// every item. Other panels give every item a container. An item
// that is its own container (an element, or a ListViewItem in a ListView) is
// used as it is; otherwise GetContainerForItemOverride makes one and
// PrepareContainerForItemOverride gives it the item as Content and
// DataContext, the ItemTemplate and the ItemContainerStyle. ObservableVector
// sources (and the program's bindable vectors, IBindableObservableVector) are
// followed synchronously.
//
// Without a Template, a ListView hosts its panel in a vertical ScrollViewer
// (a GridView in a horizontal one); with a template the panel goes into the
// template's ItemsPresenter and the first ScrollViewer of the template
// scrolls. A source that supports incremental loading is asked for more
// (LoadMoreItemsAsync, one request at a time) whenever less than
// max(IncrementalLoadingThreshold, 1) viewport lengths of content remain
// after the viewport; the count asked is DataFetchSize viewports of items
// (at least one). UI thread only.
#pragma once

#include <unordered_map>
#include <vector>

#include "platform/threading/async_operation.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items_stack_panel.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"

namespace platform::xaml::data {

// A vector of items the program owns that announces its changes.
class IBindableObservableVector {
 public:
  virtual ~IBindableObservableVector() = default;
  virtual std::uint32_t Size() const = 0;
  virtual Ref<Object> GetAt(std::uint32_t index) const = 0;
  Event<Ref<Object>, VectorChangedEventArgs> VectorChanged;
};

struct LoadMoreItemsResult {
  std::uint32_t Count = 0;
};

// A source that can load more items on demand.
class ISupportIncrementalLoading {
 public:
  virtual ~ISupportIncrementalLoading() = default;
  virtual bool HasMoreItems() = 0;
  virtual Ref<AsyncOperation<LoadMoreItemsResult>> LoadMoreItemsAsync(std::uint32_t count) = 0;
};

}  // namespace platform::xaml::data

namespace platform::xaml::controls {

class ItemsPanelTemplate : public FrameworkTemplate {
 public:
  using FrameworkTemplate::FrameworkTemplate;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ItemsPanelTemplate")
};

// Where a templated items control puts its panel.
class ItemsPresenter : public FrameworkElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ItemsPresenter")
  void Host(const Ref<Panel>& panel);

 private:
  Ref<Panel> panel_;
};

class ItemsControl;

// The container of a selectable item.
class SelectorItem : public ContentControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Primitives.SelectorItem")
  XAML_DP(bool, IsSelected)
  ItemsControl* Owner() const { return owner_; }
  void Owner(ItemsControl* o) { owner_ = o; }
  // A pointer's tap on what the item shows, also when the handlers of the
  // item's own template handled it first (a window's pointer selects the row
  // it taps, as a list's pointer gesture does): the item takes it as it
  // takes a tap that reaches it, once per tap; one on an enabled button in
  // the item is the button's.
  void TakeTap(const Ref<input::TappedRoutedEventArgs>& e);

 protected:
  void OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

 private:
  void Take(const Ref<input::TappedRoutedEventArgs>& tapped);
  ItemsControl* owner_ = nullptr;
  WeakRef<input::TappedRoutedEventArgs> taken_;  // the last tap taken
};

class ListViewItem : public SelectorItem {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ListViewItem")
};
class GridViewItem : public SelectorItem {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.GridViewItem")
};
class ComboBoxItem : public SelectorItem {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ComboBoxItem")
};
class FlipViewItem : public SelectorItem {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.FlipViewItem")
};
class ListBoxItem : public SelectorItem {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ListBoxItem")
};

class ItemsControl : public Control, public IItemContainerGenerator {
 public:
  ItemsControl();
  ~ItemsControl() override;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ItemsControl")
  XAML_DP_REF(Object, ItemsSource)
  XAML_DP_REF(DataTemplate, ItemTemplate)
  XAML_DP_REF(DataTemplateSelector, ItemTemplateSelector)
  XAML_DP_REF(xaml::Style, ItemContainerStyle)
  XAML_DP_REF(ItemsPanelTemplate, ItemsPanel)
  XAML_DP(String, DisplayMemberPath)

  // The items when no ItemsSource is set.
  const Ref<ObservableVector<Ref<Object>>>& Items() const { return items_; }
  // The items shown (from the source or Items).
  std::uint32_t ItemCount() const;
  Ref<Object> ItemAt(std::uint32_t index) const;
  // Index of `item` (value equality for boxed items), or -1.
  std::int32_t IndexOfItem(const Ref<Object>& item) const;

  Ref<DependencyObject> ContainerFromItem(const Ref<Object>& item) const;
  Ref<Object> ItemFromContainer(const Ref<DependencyObject>& container) const;
  Ref<DependencyObject> ContainerFromIndex(std::int32_t index) const;
  std::int32_t IndexFromContainer(const Ref<DependencyObject>& container) const;
  const Ref<Panel>& ItemsPanelRoot() const { return panel_; }
  // The ItemsControl that owns `container`, or null.
  static Ref<ItemsControl> ItemsControlFromItemContainer(const Ref<DependencyObject>& container);

  // A container was tapped (containers call this).
  virtual void OnContainerTapped(SelectorItem& container, const Ref<input::TappedRoutedEventArgs>& e) {
    (void)container;
    (void)e;
  }
  // A container's IsSelected changed (containers call this).
  virtual void OnContainerSelectionChanged(SelectorItem& container, bool selected) {
    (void)container;
    (void)selected;
  }

  // --- List virtualisation ---
  // The generator of a virtualising panel (ItemsStackPanel).
  std::uint32_t GeneratorItemCount() const override { return ItemCount(); }
  Ref<UIElement> RealizeContainer(std::uint32_t index) override;
  void ReleaseContainer(std::uint32_t index) override;
  // The panel when it realises only the rows in view, else null.
  ItemsStackPanel* VirtualizingPanel() const { return dynamic_cast<ItemsStackPanel*>(panel_.get()); }

 protected:
  virtual Ref<DependencyObject> GetContainerForItemOverride();
  virtual bool IsItemItsOwnContainerOverride(const Ref<Object>& item);
  virtual void PrepareContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item);
  virtual void ClearContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item);
  virtual void OnItemsChanged(const VectorChangedEventArgs& e) { (void)e; }
  // The panel made when no ItemsPanel is set.
  virtual Ref<Panel> MakeDefaultPanel();
  // Hosts the panel when there is no template (default: directly).
  virtual void HostPanel(const Ref<Panel>& panel);

  void OnApplyTemplate() override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  Size MeasureOverride(Size available) override;
  void ForEachLogicalChild(const std::function<void(UIElement&)>& fn) override;

  void EnsurePanel();
  void Regenerate();
  void ItemsChanged(const VectorChangedEventArgs& e);
  // The source as the program's incremental loader, if it is one.
  data::ISupportIncrementalLoading* IncrementalSource() const;

  std::vector<Ref<UIElement>> containers_;
  Ref<Panel> panel_;

 private:
  // Makes and prepares the container of the item at `index`; while it is
  // prepared IndexFromContainer already answers `index` for it.
  Ref<UIElement> MakeContainer(const Ref<Object>& item, std::uint32_t index);
  // Clears a container for the item it was prepared for.
  void ClearContainer(const Ref<UIElement>& container);
  void Unsubscribe();
  // List virtualisation: the items changed under a virtualising panel.
  void VirtualItemsChanged(ItemsStackPanel& vp, const VectorChangedEventArgs& e);
  // An empty slot (no container yet) for a new item at `index`, and the
  // removal of the slot at `index` with its container, if it had one.
  void InsertVirtualSlot(ItemsStackPanel& vp, std::uint32_t index);
  void RemoveVirtualSlot(ItemsStackPanel& vp, std::uint32_t index);

  Ref<ObservableVector<Ref<Object>>> items_;
  Ref<Object> source_;
  // source_ as the vector kinds it is read through, found once when it is
  // set (ItemCount and ItemAt run per row on layout and look-up paths).
  Vector<Ref<Object>>* source_vector_ = nullptr;
  data::IBindableObservableVector* source_bindable_ = nullptr;
  std::function<void()> unsubscribe_;
  // The item each live container was prepared for (by container identity),
  // handed back to ClearContainerForItemOverride.
  std::unordered_map<const UIElement*, Ref<Object>> container_items_;
  // The container being prepared and its index.
  const DependencyObject* preparing_ = nullptr;
  std::uint32_t preparing_index_ = 0;
};

class SelectionChangedEventArgs : public RoutedEventArgs {
 public:
  SelectionChangedEventArgs(std::vector<Ref<Object>> removed, std::vector<Ref<Object>> added)
      : removed_(make<Vector<Ref<Object>>>(std::move(removed))), added_(make<Vector<Ref<Object>>>(std::move(added))) {}
  const Ref<Vector<Ref<Object>>>& AddedItems() const { return added_; }
  const Ref<Vector<Ref<Object>>>& RemovedItems() const { return removed_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.SelectionChangedEventArgs"; }

 private:
  Ref<Vector<Ref<Object>>> removed_, added_;
};

class Selector : public ItemsControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Primitives.Selector")
  XAML_DP(std::int32_t, SelectedIndex)
  XAML_DP_REF(Object, SelectedItem)
  XAML_DP_REF(Object, SelectedValue)
  XAML_DP(String, SelectedValuePath)
  Event<Ref<Object>, Ref<SelectionChangedEventArgs>> SelectionChanged;

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnItemsChanged(const VectorChangedEventArgs& e) override;
  void PrepareContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item) override;
  void OnContainerSelectionChanged(SelectorItem& container, bool selected) override;
  // Sets the single selection (index -1: none) and raises the change.
  virtual void SelectSingle(std::int32_t index);
  // The items selected now (several in multiple modes).
  virtual std::vector<Ref<Object>> CurrentSelection() const;
  void RaiseSelectionChanged(std::vector<Ref<Object>> removed, std::vector<Ref<Object>> added);
  void SyncContainers();

  bool updating_ = false;

 private:
  // An index set before the items that hold it (a binding that runs before
  // the items' binding): applied when the items arrive.
  std::int32_t pending_index_ = -1;
};

class ItemClickEventArgs : public RoutedEventArgs {
 public:
  explicit ItemClickEventArgs(Ref<Object> item) : item_(std::move(item)) {}
  const Ref<Object>& ClickedItem() const { return item_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.ItemClickEventArgs"; }

 private:
  Ref<Object> item_;
};

class DragItemsStartingEventArgs : public Object {
 public:
  explicit DragItemsStartingEventArgs(std::vector<Ref<Object>> items) : items_(make<Vector<Ref<Object>>>(std::move(items))) {}
  const Ref<Vector<Ref<Object>>>& Items() const { return items_; }
  bool Cancel() const { return cancel_; }
  void Cancel(bool c) { cancel_ = c; }
  // The drag's data package (the program's own property set), null until a
  // handler gives one.
  const Ref<Object>& Data() const { return data_; }
  void Data(Ref<Object> data) { data_ = std::move(data); }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.DragItemsStartingEventArgs"; }

 private:
  Ref<Vector<Ref<Object>>> items_;
  Ref<Object> data_;
  bool cancel_ = false;
};

class ListViewBase : public Selector {
 public:
  ListViewBase();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ListViewBase")
  XAML_DP(ListViewSelectionMode, SelectionMode)
  XAML_DP(bool, IsItemClickEnabled)
  XAML_DP(bool, CanDragItems)
  XAML_DP(bool, CanReorderItems)
  XAML_DP(bool, IsSwipeEnabled)
  XAML_DP(double, IncrementalLoadingThreshold)
  XAML_DP(double, DataFetchSize)
  XAML_DP_REF(Object, Header)
  const Ref<Vector<Ref<Object>>>& SelectedItems() const { return selected_items_; }
  void SelectAll();
  void ScrollIntoView(const Ref<Object>& item);
  // Asks the source for more now (as the list does near the end).
  Ref<AsyncOperation<data::LoadMoreItemsResult>> LoadMoreItemsAsync();
  // The user starts dragging `container`'s item: raises DragItemsStarting
  // (with the selected items too when the dragged one is selected) and
  // answers its arguments; null when the list does not drag items.
  Ref<DragItemsStartingEventArgs> StartDragItems(const Ref<UIElement>& container);
  // Ends the row drag StartDragItems began (dropped anywhere, released
  // outside the list or the window, or cancelled): the root frame (the
  // window's content) gets PointerCaptureLost whose OriginalSource is this
  // list. Nothing without a drag running.
  void EndDragItems();
  bool IsDraggingItems() const { return dragging_items_; }
  // The scroll viewer the list scrolls with (own or template's).
  Ref<ScrollViewer> ScrollHost() const;
  // Checks whether the user is near the end and asks for more.
  void CheckIncrementalLoading();

  Event<Ref<Object>, Ref<ItemClickEventArgs>> ItemClick;
  Event<Ref<Object>, Ref<DragItemsStartingEventArgs>> DragItemsStarting;

  void OnContainerTapped(SelectorItem& container, const Ref<input::TappedRoutedEventArgs>& e) override;

 protected:
  void HostPanel(const Ref<Panel>& panel) override;
  void OnApplyTemplate() override;
  std::vector<Ref<Object>> CurrentSelection() const override;
  void SelectSingle(std::int32_t index) override;
  void OnContainerSelectionChanged(SelectorItem& container, bool selected) override;
  void OnItemsChanged(const VectorChangedEventArgs& e) override;
  virtual bool ScrollsVertically() const { return true; }

 private:
  void ToggleInSelection(const Ref<Object>& item);
  void WatchScrollHost();
  Ref<Vector<Ref<Object>>> selected_items_;
  Ref<ScrollViewer> own_scroll_;
  Ref<ScrollViewer> watched_scroll_;
  EventRegistrationToken view_token_{};
  bool loading_ = false;
  bool dragging_items_ = false;
};

class ListView : public ListViewBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ListView")

 protected:
  Ref<DependencyObject> GetContainerForItemOverride() override { return make<ListViewItem>(); }
  bool IsItemItsOwnContainerOverride(const Ref<Object>& item) override { return static_cast<bool>(as<ListViewItem>(item)); }
  // List virtualisation: rows realised as they come into view.
  Ref<Panel> MakeDefaultPanel() override { return make<ItemsStackPanel>(); }
};

class GridView : public ListViewBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.GridView")

 protected:
  Ref<DependencyObject> GetContainerForItemOverride() override { return make<GridViewItem>(); }
  bool IsItemItsOwnContainerOverride(const Ref<Object>& item) override { return static_cast<bool>(as<GridViewItem>(item)); }
  Ref<Panel> MakeDefaultPanel() override { return make<WrapGrid>(); }
  bool ScrollsVertically() const override { return false; }
};

// Shows the selected item; the items open in a drop-down popup.
class ComboBox : public Selector {
 public:
  ComboBox();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ComboBox")
  XAML_DP(bool, IsDropDownOpen)
  XAML_DP(double, MaxDropDownHeight)
  Event<Ref<Object>, Ref<Object>> DropDownOpened, DropDownClosed;
  const Ref<primitives::Popup>& DropDown() const { return popup_; }
  void OnContainerTapped(SelectorItem& container, const Ref<input::TappedRoutedEventArgs>& e) override;

 protected:
  Ref<DependencyObject> GetContainerForItemOverride() override { return make<ComboBoxItem>(); }
  bool IsItemItsOwnContainerOverride(const Ref<Object>& item) override { return static_cast<bool>(as<ComboBoxItem>(item)); }
  void HostPanel(const Ref<Panel>& panel) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnTapped(const Ref<input::TappedRoutedEventArgs>& e) override;

 private:
  Ref<primitives::Popup> popup_;
  Ref<ContentPresenter> shown_;
};

// Shows one item at a time: the selected one (the first when items come).
class FlipView : public Selector {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.FlipView")

 protected:
  Ref<DependencyObject> GetContainerForItemOverride() override { return make<FlipViewItem>(); }
  bool IsItemItsOwnContainerOverride(const Ref<Object>& item) override { return static_cast<bool>(as<FlipViewItem>(item)); }
  Ref<Panel> MakeDefaultPanel() override { return make<Grid>(); }
  void OnItemsChanged(const VectorChangedEventArgs& e) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

 private:
  void ShowSelected();
};

}  // namespace platform::xaml::controls
