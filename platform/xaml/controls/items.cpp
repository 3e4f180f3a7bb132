/*
 * Turns a list of items into containers in a panel and keeps containers, selection and scrolling
 * in step as the list changes. Items come from the control's own vector or from ItemsSource; a
 * change reaches ItemsChanged, which updates `containers_` and the panel, then calls
 * OnItemsChanged, where selectors repair their selection. `containers_` is indexed like the items;
 * under a virtualizing panel it has null slots that RealizeContainer and ReleaseContainer fill and
 * empty. Selection flows both ways between properties and containers, so the selectors' own writes
 * run under `updating_`, which makes their change handlers ignore them.
 */
#include "platform/xaml/controls/items.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/window.h"

namespace platform::xaml::controls {
namespace {

// Depth-first search that answers the first match, the starting element included, or null.
template <class T>
T* FindInTree(UIElement& e, int depth) {
  if (depth > 4096) return nullptr;
  if (auto* t = dynamic_cast<T*>(&e)) return t;
  for (std::size_t i = 0; i < e.VisualChildCount(); ++i) {
    if (auto* t = FindInTree<T>(*e.VisualChild(i), depth + 1)) return t;
  }
  return nullptr;
}

// Compares with ValuesEqual, so two boxes holding the same value count as one item.
bool Contains(const std::vector<Ref<Object>>& v, const Ref<Object>& x) {
  return std::any_of(v.begin(), v.end(), [&](const Ref<Object>& y) { return ValuesEqual(x, y); });
}

// Gives what is in `a` but not in `b`, in the order of `a`: {1, 2} minus {2, 3} is {1}. Called
// both ways round it yields the removed and added lists of a selection change.
std::vector<Ref<Object>> Minus(const std::vector<Ref<Object>>& a, const std::vector<Ref<Object>>& b) {
  std::vector<Ref<Object>> out;
  for (const auto& x : a) {
    if (!Contains(b, x)) out.push_back(x);
  }
  return out;
}

}  // namespace

// --- ItemsPresenter ---

void ItemsPresenter::Host(const Ref<Panel>& panel) {
  // Null takes the current panel out. A panel that still has another parent is remembered but not
  // attached here.
  if (panel_ == panel) return;
  if (panel_) RemoveContentChild(panel_);
  panel_ = panel;
  if (panel_ && !panel_->VisualParent()) AddContentChild(panel_);
}

// --- SelectorItem ---

XAML_DEFINE_DP(SelectorItem, IsSelected, u"Boolean", box(false))

void SelectorItem::OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) {
  // The base class goes first, so a subclass's OnTapped can mark the tap handled before the item
  // looks at it.
  ContentControl::OnRoutedEvent(id, args);
  if (id != RoutedEventId::Tapped || !owner_) return;
  auto tapped = Ref<input::TappedRoutedEventArgs>(static_cast<input::TappedRoutedEventArgs*>(args.get()));
  if (tapped->Handled()) return;
  Take(tapped);
}

// Unlike the event path this does not look at Handled; it turns away a tap that this item has
// already taken.
void SelectorItem::TakeTap(const Ref<input::TappedRoutedEventArgs>& e) {
  if (!e || !owner_ || taken_.Resolve() == e) return;
  Take(e);
}

void SelectorItem::Take(const Ref<input::TappedRoutedEventArgs>& tapped) {
  // Held weakly, so remembering the last tap does not keep its args alive.
  taken_ = WeakRef<input::TappedRoutedEventArgs>(tapped.get());
  // A tap on an enabled button inside the item is the button's: it does
  // not select the item.
  for (auto* e = dynamic_cast<UIElement*>(tapped->OriginalSource().get()); e && e != this; e = e->VisualParent()) {
    // A disabled button does not claim the tap; the walk goes on and the tap can still reach the
    // list.
    if (auto* button = dynamic_cast<ButtonBase*>(e); button && button->IsEffectivelyEnabled()) return;
  }
  // A handler may drop the last reference to the list; this one keeps it alive until the call
  // returns.
  Ref<Object> keep(owner_);
  owner_->OnContainerTapped(*this, tapped);
}

void SelectorItem::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  ContentControl::OnPropertyChanged(e);
  // Runs for writes by the program and by the selector alike; the selector tells its own apart by
  // `updating_`.
  if (e.Property() == IsSelectedProperty() && owner_) owner_->OnContainerSelectionChanged(*this, IsSelected());
}

// --- ItemsControl ---

XAML_DEFINE_DP(ItemsControl, ItemsSource, u"Object", nullptr)
XAML_DEFINE_DP(ItemsControl, ItemTemplate, u"Windows.UI.Xaml.DataTemplate", nullptr)
XAML_DEFINE_DP(ItemsControl, ItemTemplateSelector, u"Windows.UI.Xaml.Controls.DataTemplateSelector", nullptr)
XAML_DEFINE_DP(ItemsControl, ItemContainerStyle, u"Windows.UI.Xaml.Style", nullptr)
XAML_DEFINE_DP(ItemsControl, ItemsPanel, u"Windows.UI.Xaml.Controls.ItemsPanelTemplate", nullptr)
XAML_DEFINE_DP(ItemsControl, DisplayMemberPath, u"String", nullptr)

ItemsControl::ItemsControl() : items_(make<ObservableVector<Ref<Object>>>()) {
  // The control owns the vector and the vector owns the handler, so a strong reference here would
  // be a cycle that keeps the control alive.
  WeakRef<ItemsControl> weak(this);
  items_->VectorChanged.add([weak](auto, VectorChangedEventArgs e) {
    // While ItemsSource is set, changes to the control's own vector are ignored.
    if (auto self = weak.Resolve(); self && !self->source_) self->ItemsChanged(e);
  });
}

ItemsControl::~ItemsControl() {
  // The source, the panel and the containers may outlive this control, so each link back to it is
  // cut. A container that another list has taken over is left alone.
  Unsubscribe();
  if (auto* vp = VirtualizingPanel()) vp->Generator(nullptr);  // list virtualisation
  for (auto& c : containers_) {
    if (auto s = as<SelectorItem>(c); s && s->Owner() == this) s->Owner(nullptr);
  }
}

void ItemsControl::Unsubscribe() {
  // With no subscription this does nothing, so callers need not check first.
  if (unsubscribe_) unsubscribe_();
  unsubscribe_ = nullptr;
}

std::uint32_t ItemsControl::ItemCount() const {
  // Once a source is set the control's own items no longer count. A source that is neither kind of
  // vector counts as empty.
  if (!source_) return items_->Size();
  if (source_vector_) return source_vector_->Size();
  if (source_bindable_) return source_bindable_->Size();
  return 0;
}

Ref<Object> ItemsControl::ItemAt(std::uint32_t i) const {
  if (!source_) return items_->GetAt(i);
  if (source_vector_) return source_vector_->GetAt(i);
  if (source_bindable_) return source_bindable_->GetAt(i);
  // ItemCount answers 0 for such a source, so no index is valid.
  throw OutOfBoundsException();
}

std::int32_t ItemsControl::IndexOfItem(const Ref<Object>& item) const {
  // Items equal by identity, or as boxed values: only when `item` is a box
  // can an item other than itself equal it, so other items (rows) are
  // compared by address alone rather than cast one by one.
  const bool boxed = item && dynamic_cast<const IBox*>(item.get()) != nullptr;
  const std::uint32_t n = ItemCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<Object> at = ItemAt(i);
    if (at.get() == item.get() || (boxed && ValuesEqual(at, item))) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Null when the source does not load in steps. The pointer is borrowed from `source_` and is good
// only while that source stays set.
data::ISupportIncrementalLoading* ItemsControl::IncrementalSource() const {
  return dynamic_cast<data::ISupportIncrementalLoading*>(source_.get());
}

Ref<DependencyObject> ItemsControl::ContainerFromItem(const Ref<Object>& item) const {
  // An unknown item gives -1, which ContainerFromIndex turns into null. Null is also the answer
  // for an item whose row is not realised.
  const auto i = IndexOfItem(item);
  return ContainerFromIndex(i);
}

Ref<DependencyObject> ItemsControl::ContainerFromIndex(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= containers_.size()) return nullptr;
  return containers_[static_cast<std::size_t>(index)];
}

std::int32_t ItemsControl::IndexFromContainer(const Ref<DependencyObject>& container) const {
  // A container being prepared is not in `containers_` yet; without this an override that asks for
  // its index during preparation would get -1.
  if (preparing_ && container.get() == preparing_) return static_cast<std::int32_t>(preparing_index_);
  for (std::size_t i = 0; i < containers_.size(); ++i) {
    if (containers_[i].get() == container.get()) return static_cast<std::int32_t>(i);
  }
  return -1;
}

Ref<Object> ItemsControl::ItemFromContainer(const Ref<DependencyObject>& container) const {
  const auto i = IndexFromContainer(container);
  return i < 0 ? nullptr : ItemAt(static_cast<std::uint32_t>(i));
}

Ref<ItemsControl> ItemsControl::ItemsControlFromItemContainer(const Ref<DependencyObject>& container) {
  // The owner link answers for selector items. Others climb the visual tree, and each items
  // control on the way is asked whether the container is its own, so one that merely lies on the
  // path is passed over.
  if (auto s = as<SelectorItem>(container); s && s->Owner()) return Ref<ItemsControl>(s->Owner());
  for (auto e = as<UIElement>(container); e; e = Ref<UIElement>(e->VisualParent())) {
    if (auto ic = as<ItemsControl>(e); ic && ic->IndexFromContainer(container) >= 0) return ic;
  }
  return nullptr;
}

Ref<DependencyObject> ItemsControl::GetContainerForItemOverride() { return make<ContentPresenter>(); }

bool ItemsControl::IsItemItsOwnContainerOverride(const Ref<Object>& item) { return static_cast<bool>(as<UIElement>(item)); }

void ItemsControl::PrepareContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item) {
  // An item that is its own container is left as it is: no data context, content or
  // ItemContainerStyle is applied.
  if (element.get() == item.get()) return;
  Ref<DataTemplate> tmpl = ItemTemplate();
  // ItemTemplate wins; the selector is asked only without one.
  if (!tmpl && ItemTemplateSelector()) tmpl = ItemTemplateSelector()->SelectTemplate(item, element);
  auto fe = as<FrameworkElement>(element);
  // An element given as an item is content, not data: it would inherit
  // itself as its data context and keep itself alive.
  if (fe && !as<UIElement>(item)) fe->DataContext(item);
  const String member = DisplayMemberPath();
  auto set_content = [&](const Ref<DependencyProperty>& content_dp) {
    // DisplayMemberPath counts only without a template. With the path "Name" the content is bound
    // to the item's Name; otherwise the content is the item itself.
    if (!member.IsEmpty() && !tmpl) {
      auto b = make<data::Binding>();
      b->Path(member);
      b->Source(item);
      fe->SetBinding(content_dp, b);
    } else {
      element->SetValue(content_dp, item);
    }
  };
  // Without a template of the list's own the container keeps no local
  // one, so its Style's ContentTemplate shows the item.
  if (auto cc = as<ContentControl>(element)) {
    if (tmpl) {
      cc->ContentTemplate(tmpl);
    } else {
      cc->ClearValue(ContentControl::ContentTemplateProperty());
    }
    set_content(ContentControl::ContentProperty());
  } else if (auto cp = as<ContentPresenter>(element)) {
    if (tmpl) {
      cp->ContentTemplate(tmpl);
    } else {
      cp->ClearValue(ContentPresenter::ContentTemplateProperty());
    }
    set_content(ContentPresenter::ContentProperty());
  }
  // A style set on the container itself wins over the list's.
  if (auto style = ItemContainerStyle(); style && fe && !fe->HasLocalValue(FrameworkElement::StyleProperty())) {
    fe->Style(style);
  }
}

void ItemsControl::ClearContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item) {
  (void)item;
  // Without an owner the container's taps and selection changes no longer reach this list.
  if (auto s = as<SelectorItem>(element)) s->Owner(nullptr);
}

Ref<Panel> ItemsControl::MakeDefaultPanel() { return make<StackPanel>(); }

void ItemsControl::HostPanel(const Ref<Panel>& panel) { AddContentChild(panel); }

// Makes the panel once, puts it in place and fills it. It can be reached from measuring, from a
// change to the items or from a template being applied, whichever comes first.
void ItemsControl::EnsurePanel() {
  if (panel_) return;
  // An ItemsPanel template whose root is not a Panel falls back to the default panel.
  if (auto t = ItemsPanel()) panel_ = as<Panel>(t->LoadContent());
  if (!panel_) panel_ = MakeDefaultPanel();
  panel_->IsItemsHost(true);
  if (auto* vp = VirtualizingPanel()) vp->Generator(this);  // list virtualisation
  if (Template()) {
    // ApplyTemplate calls OnApplyTemplate, which finds `panel_` set and hosts it. If the template
    // was applied earlier it answers false, so the hook is called directly. `panel_` must be set
    // before this step, or the two methods would call each other without end.
    if (!ApplyTemplate()) OnApplyTemplate();
  } else {
    HostPanel(panel_);
  }
  Regenerate();
}

void ItemsControl::OnApplyTemplate() {
  // The template came before the panel: EnsurePanel makes one and calls back here to host it.
  if (!panel_) {
    EnsurePanel();
    return;
  }
  if (!template_root_ || panel_->VisualParent()) return;
  // A template without an ItemsPresenter leaves the panel outside the visual tree.
  if (auto* presenter = FindInTree<ItemsPresenter>(*template_root_, 0)) presenter->Host(panel_);
}

// Picks the container (the item itself, the override's choice, or a ContentPresenter as the last
// resort), links it to this list and prepares it. Placing it in `containers_` and the panel is up
// to the caller.
Ref<UIElement> ItemsControl::MakeContainer(const Ref<Object>& item, std::uint32_t index) {
  Ref<UIElement> c;
  if (IsItemItsOwnContainerOverride(item)) c = as<UIElement>(item);
  if (!c) c = as<UIElement>(GetContainerForItemOverride());
  if (!c) c = make<ContentPresenter>();
  if (auto s = as<SelectorItem>(c)) s->Owner(this);
  // Recorded so that ClearContainer can hand the item back even after the list has dropped it.
  container_items_[c.get()] = item;
  // The previous values are put back rather than reset, also on an exception, because preparing
  // one container may lead to preparing another.
  const auto* was = preparing_;
  const auto was_index = preparing_index_;
  preparing_ = c.get();
  preparing_index_ = index;
  try {
    PrepareContainerForItemOverride(c, item);
  } catch (...) {
    preparing_ = was;
    preparing_index_ = was_index;
    throw;
  }
  preparing_ = was;
  preparing_index_ = was_index;
  return c;
}

void ItemsControl::ClearContainer(const Ref<UIElement>& container) {
  // Null is allowed because slots of a virtualized list may be empty.
  if (!container) return;
  Ref<Object> item;
  if (auto it = container_items_.find(container.get()); it != container_items_.end()) {
    item = std::move(it->second);
    container_items_.erase(it);
  }
  ClearContainerForItemOverride(container, item);
}

// Drops all containers and starts again from the current items. Old containers leave the panel
// first, then are cleared, and only then are new ones made.
void ItemsControl::Regenerate() {
  if (!panel_) {
    EnsurePanel();  // regenerates
    return;
  }
  if (auto* vp = VirtualizingPanel()) {
    // List virtualisation: no container until its row comes into view.
    auto old = std::move(containers_);
    const std::uint32_t count = ItemCount();
    vp->Children()->Clear();
    for (auto& c : old) ClearContainer(c);
    // The slots must match the count before the panel hears of the reset, because RealizeContainer
    // turns away an index beyond `containers_`.
    containers_.assign(count, nullptr);
    vp->ItemsReset(count);
    return;
  }
  auto old = std::move(containers_);
  containers_.clear();
  panel_->Children()->Clear();
  // An item that is its own container turns up among both old and new ones; clearing it after
  // MakeContainer would wipe the owner and record just set.
  for (auto& c : old) ClearContainer(c);
  const std::uint32_t n = ItemCount();
  containers_.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto c = MakeContainer(ItemAt(i), i);
    containers_.push_back(c);
    panel_->Children()->Append(c);
  }
}

// Applies one change to the containers. The list has already changed when this runs, so ItemCount
// is the new count while `containers_` still has the old size.
void ItemsControl::ItemsChanged(const VectorChangedEventArgs& e) {
  if (!panel_) {
    // The panel is filled from the list as it is now, which already includes this change; applying
    // it again would count it twice.
    EnsurePanel();
    OnItemsChanged(e);
    return;
  }
  const std::uint32_t n = ItemCount();
  const std::size_t i = e.Index;
  // A reset needs no special path here, since Regenerate deals with both kinds of panel.
  if (auto* vp = VirtualizingPanel(); vp && e.CollectionChange != CollectionChange::Reset) {
    VirtualItemsChanged(*vp, e);
    OnItemsChanged(e);
    return;
  }
  switch (e.CollectionChange) {
    case CollectionChange::ItemInserted:
      // The short way is taken only when the sizes fit: 5 containers and 6 items allow an
      // insertion at 0 to 5. With 5 and 7 some other change is not yet accounted for, so
      // everything is rebuilt.
      if (i > containers_.size() || containers_.size() + 1 != n) {
        Regenerate();
        break;
      }
      {
        // Made before either list is touched, so an exception leaves `containers_` and the panel's
        // children matching.
        auto c = MakeContainer(ItemAt(e.Index), e.Index);
        containers_.insert(containers_.begin() + static_cast<std::ptrdiff_t>(i), c);
        panel_->Children()->InsertAt(e.Index, c);
      }
      break;
    case CollectionChange::ItemRemoved:
      if (i >= containers_.size() || containers_.size() != n + 1) {
        Regenerate();
        break;
      }
      {
        // This reference keeps the container alive after both lists have dropped it, until it is
        // cleared.
        auto c = containers_[i];
        containers_.erase(containers_.begin() + static_cast<std::ptrdiff_t>(i));
        panel_->Children()->RemoveAt(e.Index);
        ClearContainer(c);
      }
      break;
    case CollectionChange::ItemChanged:
      if (i >= containers_.size() || containers_.size() != n) {
        Regenerate();
        break;
      }
      {
        auto old = containers_[i];
        panel_->Children()->RemoveAt(e.Index);
        // Cleared before the new container is made, because the replaced item may be the same
        // element as its own container.
        ClearContainer(old);
        auto c = MakeContainer(ItemAt(e.Index), e.Index);
        containers_[i] = c;
        panel_->Children()->InsertAt(e.Index, c);
      }
      break;
    case CollectionChange::Reset: Regenerate(); break;
  }
  // Comes after the containers are updated, because the overrides read `containers_` and the new
  // indexes.
  OnItemsChanged(e);
}

void ItemsControl::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Control::OnPropertyChanged(e);
  const auto& p = e.Property();
  if (p == ItemsSourceProperty()) {
    // Without this the old list would go on reporting its changes here.
    Unsubscribe();
    source_ = e.NewValue();
    // Both typed pointers are borrowed from `source_`, which holds the reference, so the three
    // must be set together. A source that is both kinds is read through `source_vector_`.
    source_vector_ = dynamic_cast<Vector<Ref<Object>>*>(source_.get());
    source_bindable_ = source_vector_ ? nullptr : dynamic_cast<data::IBindableObservableVector*>(source_.get());
    WeakRef<ItemsControl> weak(this);
    auto handler = [weak](VectorChangedEventArgs a) {
      if (auto self = weak.Resolve()) self->ItemsChanged(a);
    };
    if (auto ov = as<ObservableVector<Ref<Object>>>(source_)) {
      auto t = ov->VectorChanged.add([handler](auto, VectorChangedEventArgs a) { handler(a); });
      unsubscribe_ = [ov, t] { ov->VectorChanged.remove(t); };
    } else if (auto* bv = dynamic_cast<data::IBindableObservableVector*>(source_.get())) {
      // `bv` is a bare pointer, so the closure holds the source until the handler has been
      // removed.
      Ref<Object> keep = source_;
      auto t = bv->VectorChanged.add([handler](auto, VectorChangedEventArgs a) { handler(a); });
      unsubscribe_ = [keep, bv, t] { bv->VectorChanged.remove(t); };
    }
    // Treated as a reset; if there is no panel yet, this also builds it.
    ItemsChanged({CollectionChange::Reset, 0});
  } else if (p == ItemTemplateProperty() || p == ItemTemplateSelectorProperty() || p == ItemContainerStyleProperty() ||
             p == DisplayMemberPathProperty()) {
    // Without a panel there are no containers to refresh; these properties are read when
    // containers are made.
    if (panel_) Regenerate();
  } else if (p == ItemsPanelProperty()) {
    if (auto* vp = VirtualizingPanel()) vp->Generator(nullptr);  // list virtualisation
    if (panel_) {
      panel_->Children()->Clear();
      if (auto parent = panel_->VisualParent()) {
        if (auto* presenter = dynamic_cast<ItemsPresenter*>(parent)) presenter->Host(nullptr);
        else if (auto* fe = dynamic_cast<FrameworkElement*>(parent)) fe->RemoveContentChild(panel_);
      }
      // EnsurePanel returns at once while `panel_` is set, so it must be null for the new template
      // to be used.
      panel_ = nullptr;
      containers_.clear();
      container_items_.clear();
    }
    EnsurePanel();
  }
}

Size ItemsControl::MeasureOverride(Size available) {
  // The panel and its containers must exist before the base class measures.
  EnsurePanel();
  return Control::MeasureOverride(available);
}

void ItemsControl::ForEachLogicalChild(const std::function<void(UIElement&)>& fn) {
  Control::ForEachLogicalChild(fn);
}

// --- Selector ---

XAML_DEFINE_DP(Selector, SelectedIndex, u"Int32", box(std::int32_t{-1}))
XAML_DEFINE_DP(Selector, SelectedItem, u"Object", nullptr)
XAML_DEFINE_DP(Selector, SelectedValue, u"Object", nullptr)
XAML_DEFINE_DP(Selector, SelectedValuePath, u"String", nullptr)

std::vector<Ref<Object>> Selector::CurrentSelection() const {
  if (SelectedIndex() < 0) return {};
  return {SelectedItem()};
}

void Selector::RaiseSelectionChanged(std::vector<Ref<Object>> removed, std::vector<Ref<Object>> added) {
  // Choosing what is already chosen leaves both lists empty and raises nothing.
  if (removed.empty() && added.empty()) return;
  auto args = make<SelectionChangedEventArgs>(std::move(removed), std::move(added));
  args->OriginalSource(Ref<Object>(this));
  SelectionChanged.invoke(Ref<Object>(this), args);
}

// Writes the selection into each container's IsSelected. The old flag is put back at the end, so a
// call made inside a guarded stretch does not lift the guard. Empty slots are skipped; their
// containers get the state when prepared.
void Selector::SyncContainers() {
  const bool was = updating_;
  updating_ = true;
  auto selection = CurrentSelection();
  for (std::size_t i = 0; i < containers_.size(); ++i) {
    if (auto s = as<SelectorItem>(containers_[i])) {
      s->IsSelected(Contains(selection, ItemAt(static_cast<std::uint32_t>(i))));
    }
  }
  updating_ = was;
}

void Selector::SelectSingle(std::int32_t index) {
  const std::int32_t n = static_cast<std::int32_t>(ItemCount());
  // An index outside -1 to n - 1 clears the selection: with 3 items, both 3 and -2 become -1.
  if (index < -1 || index >= n) index = -1;
  auto before = CurrentSelection();
  Ref<Object> item = index >= 0 ? ItemAt(static_cast<std::uint32_t>(index)) : nullptr;
  // Each of these writes comes back through OnPropertyChanged, which would start another selection
  // without the guard.
  updating_ = true;
  SelectedIndex(index);
  SelectedItem(item);
  SelectedValue(item);
  updating_ = false;
  // The containers are brought into line before the event, so its handlers see them up to date.
  SyncContainers();
  auto after = CurrentSelection();
  RaiseSelectionChanged(Minus(before, after), Minus(after, before));
}

void Selector::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  ItemsControl::OnPropertyChanged(e);
  if (updating_) return;
  if (e.Property() == SelectedIndexProperty()) {
    // Saved first because SelectSingle may write SelectedIndex back as -1.
    const std::int32_t wanted = SelectedIndex();
    SelectSingle(wanted);
    // An index past the end is kept for later: 2 set on an empty list selects nothing now, and
    // OnItemsChanged selects it once there are 3 items. An index in range, or a negative one,
    // drops an earlier wish.
    pending_index_ = wanted >= static_cast<std::int32_t>(ItemCount()) ? wanted : -1;
  } else if (e.Property() == SelectedItemProperty()) {
    pending_index_ = -1;
    // An item that is not in the list gives -1 and so clears the selection.
    SelectSingle(IndexOfItem(SelectedItem()));
  }
}

void Selector::OnItemsChanged(const VectorChangedEventArgs& e) {
  const std::int32_t sel = SelectedIndex();
  if (sel < 0) {
    if (pending_index_ >= 0 && pending_index_ < static_cast<std::int32_t>(ItemCount())) {
      // The wish is cleared as it is read, so it is carried out once.
      const std::int32_t wanted = std::exchange(pending_index_, -1);
      SelectSingle(wanted);
    }
    return;
  }
  const auto i = static_cast<std::int32_t>(e.Index);
  updating_ = true;
  // Shifts the index so it stays with its item. With 3 selected, an insertion at 3 or before makes
  // it 4 and a removal at 1 makes it 2. Removal of the selected item itself is left to the check
  // below.
  switch (e.CollectionChange) {
    case CollectionChange::ItemInserted:
      if (i <= sel) SelectedIndex(sel + 1);
      break;
    case CollectionChange::ItemRemoved:
      if (i < sel) SelectedIndex(sel - 1);
      break;
    default: break;
  }
  updating_ = false;
  // The selected item left (removed, replaced or reset away): selection cleared.
  const std::int32_t now = IndexOfItem(SelectedItem());
  if (now < 0) {
    // Copied before the properties are cleared, since the event has to name the item that left.
    auto removed = std::vector<Ref<Object>>{SelectedItem()};
    updating_ = true;
    SelectedIndex(-1);
    SelectedItem(nullptr);
    SelectedValue(nullptr);
    updating_ = false;
    SyncContainers();
    RaiseSelectionChanged(std::move(removed), {});
  } else if (now != SelectedIndex()) {
    // IndexOfItem answers the first match, so its result replaces a shifted index that differs
    // from it.
    updating_ = true;
    SelectedIndex(now);
    updating_ = false;
  }
  SyncContainers();
}

void Selector::PrepareContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item) {
  ItemsControl::PrepareContainerForItemOverride(element, item);
  if (auto s = as<SelectorItem>(element)) {
    const bool was = updating_;
    updating_ = true;
    // A container made after the selection was set, such as a row scrolled into view, picks its
    // state up here. The guard keeps this from being taken for a choice by the user.
    s->IsSelected(Contains(CurrentSelection(), item));
    updating_ = was;
  }
}

void Selector::OnContainerSelectionChanged(SelectorItem& container, bool selected) {
  if (updating_) return;
  pending_index_ = -1;
  const auto index = IndexFromContainer(Ref<DependencyObject>(&container));
  // A container that is not in the list has no index, and its change is ignored.
  if (index < 0) return;
  if (selected) SelectSingle(index);
  else if (index == SelectedIndex()) SelectSingle(-1);
}

// --- ListViewBase ---

XAML_DEFINE_DP(ListViewBase, SelectionMode, u"Windows.UI.Xaml.Controls.ListViewSelectionMode",
               box(ListViewSelectionMode::Single))
XAML_DEFINE_DP(ListViewBase, IsItemClickEnabled, u"Boolean", box(false))
XAML_DEFINE_DP(ListViewBase, CanDragItems, u"Boolean", box(false))
XAML_DEFINE_DP(ListViewBase, CanReorderItems, u"Boolean", box(false))
XAML_DEFINE_DP(ListViewBase, IsSwipeEnabled, u"Boolean", box(true))
XAML_DEFINE_DP(ListViewBase, IncrementalLoadingThreshold, u"Double", box(0.0))
XAML_DEFINE_DP(ListViewBase, DataFetchSize, u"Double", box(3.0))
XAML_DEFINE_DP(ListViewBase, Header, u"Object", nullptr)

ListViewBase::ListViewBase() : selected_items_(make<Vector<Ref<Object>>>()) {
  WeakRef<ListViewBase> weak(this);
  // Sizes are known only after layout, so this is where a list too short to fill its viewport asks
  // for more without being scrolled.
  LayoutUpdated.add([weak](auto, auto) {
    if (auto self = weak.Resolve()) self->CheckIncrementalLoading();
  });
}

// Extended counts as multiple for storing the selection, although a tap in that mode picks a
// single item.
bool IsMultiple(ListViewSelectionMode m) {
  return m == ListViewSelectionMode::Multiple || m == ListViewSelectionMode::Extended;
}

std::vector<Ref<Object>> ListViewBase::CurrentSelection() const {
  // In the multiple modes `selected_items_` is the selection itself; in the others it only mirrors
  // SelectedItem.
  if (IsMultiple(SelectionMode())) return selected_items_->Items();
  return Selector::CurrentSelection();
}

void ListViewBase::SelectSingle(std::int32_t index) {
  if (!IsMultiple(SelectionMode())) {
    Selector::SelectSingle(index);
    selected_items_->Clear();
    if (SelectedIndex() >= 0) selected_items_->Append(SelectedItem());
    return;
  }
  const std::int32_t n = static_cast<std::int32_t>(ItemCount());
  if (index < -1 || index >= n) index = -1;
  // This is a copy, so clearing `selected_items_` next does not empty it.
  auto before = CurrentSelection();
  selected_items_->Clear();
  if (index >= 0) selected_items_->Append(ItemAt(static_cast<std::uint32_t>(index)));
  updating_ = true;
  SelectedIndex(index);
  SelectedItem(index >= 0 ? ItemAt(static_cast<std::uint32_t>(index)) : nullptr);
  updating_ = false;
  SyncContainers();
  auto after = CurrentSelection();
  RaiseSelectionChanged(Minus(before, after), Minus(after, before));
}

void ListViewBase::ToggleInSelection(const Ref<Object>& item) {
  std::uint32_t at = 0;
  bool found = false;
  for (std::uint32_t i = 0; i < selected_items_->Size(); ++i) {
    if (ValuesEqual(selected_items_->GetAt(i), item)) {
      at = i;
      found = true;
      break;
    }
  }
  if (found) selected_items_->RemoveAt(at);
  else selected_items_->Append(item);
  updating_ = true;
  // SelectedIndex and SelectedItem stand for the earliest pick: after A and then B they name A,
  // and once A is toggled off they name B.
  const auto first = selected_items_->Size() ? selected_items_->GetAt(0) : nullptr;
  SelectedIndex(first ? IndexOfItem(first) : -1);
  SelectedItem(first);
  updating_ = false;
  SyncContainers();
  // Exactly one item came or went, so no comparison of lists is needed.
  if (found) RaiseSelectionChanged({item}, {});
  else RaiseSelectionChanged({}, {item});
}

void ListViewBase::SelectAll() {
  if (!IsMultiple(SelectionMode())) return;
  auto before = CurrentSelection();
  selected_items_->Clear();
  for (std::uint32_t i = 0; i < ItemCount(); ++i) selected_items_->Append(ItemAt(i));
  updating_ = true;
  SelectedIndex(ItemCount() ? 0 : -1);
  SelectedItem(ItemCount() ? ItemAt(0) : nullptr);
  updating_ = false;
  SyncContainers();
  // Only new picks are reported: with A selected out of A, B and C, the event names B and C.
  RaiseSelectionChanged({}, Minus(CurrentSelection(), before));
}

void ListViewBase::OnContainerTapped(SelectorItem& container, const Ref<input::TappedRoutedEventArgs>& e) {
  if (!IsEffectivelyEnabled()) return;
  const auto index = IndexFromContainer(Ref<DependencyObject>(&container));
  if (index < 0) return;
  auto item = ItemAt(static_cast<std::uint32_t>(index));
  // While item clicks are enabled a tap raises ItemClick and leaves the selection alone.
  if (IsItemClickEnabled()) {
    auto args = make<ItemClickEventArgs>(item);
    args->OriginalSource(Ref<Object>(&container));
    ItemClick.invoke(Ref<Object>(this), args);
    e->Handled(true);
    return;
  }
  switch (SelectionMode()) {
    // Returns without marking the tap handled, so other elements may still use it.
    case ListViewSelectionMode::None: return;
    case ListViewSelectionMode::Single:
    case ListViewSelectionMode::Extended: SelectSingle(index); break;
    case ListViewSelectionMode::Multiple: ToggleInSelection(item); break;
  }
  e->Handled(true);
}

void ListViewBase::OnContainerSelectionChanged(SelectorItem& container, bool selected) {
  if (updating_) return;
  if (!IsMultiple(SelectionMode())) {
    Selector::OnContainerSelectionChanged(container, selected);
    return;
  }
  const auto index = IndexFromContainer(Ref<DependencyObject>(&container));
  if (index < 0) return;
  auto item = ItemAt(static_cast<std::uint32_t>(index));
  // Toggles only when the container and the list disagree, so reporting a state the list already
  // has does nothing.
  if (selected != Contains(selected_items_->Items(), item)) ToggleInSelection(item);
}

void ListViewBase::OnItemsChanged(const VectorChangedEventArgs& e) {
  if (!IsMultiple(SelectionMode())) {
    Selector::OnItemsChanged(e);
    selected_items_->Clear();
    if (SelectedIndex() >= 0) selected_items_->Append(SelectedItem());
    return;
  }
  std::vector<Ref<Object>> gone;
  // Goes backwards so that a removal does not shift the entries still to be visited.
  for (std::uint32_t i = selected_items_->Size(); i-- > 0;) {
    auto it = selected_items_->GetAt(i);
    if (IndexOfItem(it) < 0) {
      gone.push_back(it);
      selected_items_->RemoveAt(i);
    }
  }
  updating_ = true;
  const auto first = selected_items_->Size() ? selected_items_->GetAt(0) : nullptr;
  SelectedIndex(first ? IndexOfItem(first) : -1);
  SelectedItem(first);
  updating_ = false;
  SyncContainers();
  RaiseSelectionChanged(std::move(gone), {});
}

// Without a template the list brings its own scroller. It scrolls along the list's direction only,
// so a vertical list's rows are held to the viewport's width.
void ListViewBase::HostPanel(const Ref<Panel>& panel) {
  own_scroll_ = make<ScrollViewer>();
  if (ScrollsVertically()) {
    own_scroll_->VerticalScrollBarVisibility(ScrollBarVisibility::Auto);
    own_scroll_->HorizontalScrollBarVisibility(ScrollBarVisibility::Disabled);
  } else {
    own_scroll_->VerticalScrollBarVisibility(ScrollBarVisibility::Disabled);
    own_scroll_->HorizontalScrollBarVisibility(ScrollBarVisibility::Auto);
  }
  own_scroll_->Content(panel);
  AddContentChild(own_scroll_);
  WatchScrollHost();
}

void ListViewBase::OnApplyTemplate() {
  Selector::OnApplyTemplate();
  // Runs after the base class because the new template may bring another scroll viewer to watch.
  WatchScrollHost();
}

Ref<ScrollViewer> ListViewBase::ScrollHost() const {
  // The list's own scroller comes first, then the first one found in the template. Null means
  // there is nothing to scroll, and CheckIncrementalLoading then does nothing.
  if (own_scroll_) return own_scroll_;
  if (template_root_) return Ref<ScrollViewer>(FindInTree<ScrollViewer>(*template_root_, 0));
  return nullptr;
}

void ListViewBase::WatchScrollHost() {
  auto sv = ScrollHost();
  // Returning for the same viewer keeps the handler from being added twice.
  if (sv == watched_scroll_) return;
  if (watched_scroll_) watched_scroll_->ViewChanged.remove(view_token_);
  watched_scroll_ = sv;
  if (!sv) return;
  WeakRef<ListViewBase> weak(this);
  view_token_ = sv->ViewChanged.add([weak](auto, auto) {
    if (auto self = weak.Resolve()) self->CheckIncrementalLoading();
  });
}

void ListViewBase::CheckIncrementalLoading() {
  auto* src = IncrementalSource();
  if (!src || loading_ || !src->HasMoreItems()) return;
  auto sv = ScrollHost();
  if (!sv) return;
  const bool v = ScrollsVertically();
  const double viewport = v ? sv->ViewportHeight() : sv->ViewportWidth();
  // Before the first layout there is no viewport to compare with; the next layout or scroll checks
  // again.
  if (viewport <= 0) return;
  const double remaining = v ? sv->ScrollableHeight() - sv->VerticalOffset() : sv->ScrollableWidth() - sv->HorizontalOffset();
  // The threshold counts in viewports and is at least 1. With a viewport of 600 and the default of
  // 0, more is loaded once less than 600 remains below the offset.
  if (remaining < std::max(IncrementalLoadingThreshold(), 1.0) * viewport) LoadMoreItemsAsync();
}

// Starts one batch and watches it until it ends. Answers null when the source cannot load in steps
// or a batch is already running.
Ref<AsyncOperation<data::LoadMoreItemsResult>> ListViewBase::LoadMoreItemsAsync() {
  auto* src = IncrementalSource();
  if (!src || loading_) return nullptr;
  auto sv = ScrollHost();
  double per_viewport = 1;
  if (sv && !containers_.empty()) {
    const bool v = ScrollsVertically();
    const double extent = v ? sv->ExtentHeight() : sv->ExtentWidth();
    const double viewport = v ? sv->ViewportHeight() : sv->ViewportWidth();
    // Divides the viewport by the average item size: 40 containers over an extent of 2000 average
    // 50, so a viewport of 600 holds 12, and a DataFetchSize of 3 asks for 36. Empty slots count
    // too, since the extent is taken for the whole list.
    if (extent > 0) per_viewport = viewport / (extent / static_cast<double>(containers_.size()));
  }
  const auto count = static_cast<std::uint32_t>(std::max(1.0, std::ceil(DataFetchSize() * per_viewport)));
  // Set before the source is called, because a source that adds items during the call could lead
  // back here.
  loading_ = true;
  Ref<AsyncOperation<data::LoadMoreItemsResult>> op;
  try {
    op = src->LoadMoreItemsAsync(count);
  } catch (...) {
    loading_ = false;
    throw;
  }
  // An operation that has already ended needs no watching.
  if (!op || op->Status() != AsyncStatus::Started) {
    loading_ = false;
    return op;
  }
  // The list never takes the operation's one completion handler (the
  // program may); it looks at the status when it next checks.
  // The poll holds itself only weakly (the queued turn holds it), so it is
  // freed once it stops re-queuing.
  WeakRef<ListViewBase> weak(this);
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> chain = poll;
  *poll = [weak, op, chain] {
    auto self = weak.Resolve();
    if (!self) return;
    // Still running: look again at the next idle turn. The lock succeeds because the turn now
    // running holds the function.
    if (op->Status() == AsyncStatus::Started) {
      auto next = chain.lock();
      auto d = self->Dispatcher();
      if (next && d) d->RunAsync(ui::CoreDispatcherPriority::Idle, [next] { (*next)(); });
      return;
    }
    // The flag must drop before the check, or the check would return at once. Batches follow one
    // another this way until enough lies ahead or the source has no more.
    self->loading_ = false;
    self->CheckIncrementalLoading();
  };
  // Without a dispatcher nothing would ever clear the flag, so it is cleared here.
  if (auto d = Dispatcher()) d->RunAsync(ui::CoreDispatcherPriority::Idle, [poll] { (*poll)(); });
  else loading_ = false;
  return op;
}

Ref<DragItemsStartingEventArgs> ListViewBase::StartDragItems(const Ref<UIElement>& container) {
  if (!CanDragItems() || !IsEffectivelyEnabled()) return nullptr;
  const auto index = IndexFromContainer(container);
  if (index < 0) return nullptr;
  auto item = ItemAt(static_cast<std::uint32_t>(index));
  std::vector<Ref<Object>> items{item};
  // Dragging a selected item takes the whole selection along with the dragged one first: with A, B
  // and C selected, dragging B gives B, A, C. An unselected item goes alone.
  if (IsMultiple(SelectionMode()) && Contains(selected_items_->Items(), item)) {
    for (const auto& s : *selected_items_) {
      if (!ValuesEqual(s, item)) items.push_back(s);
    }
  }
  auto args = make<DragItemsStartingEventArgs>(std::move(items));
  DragItemsStarting.invoke(Ref<Object>(this), args);
  // A handler that cancels leaves the flag false, so EndDragItems then does nothing.
  dragging_items_ = !args->Cancel();
  return args;
}

void ListViewBase::EndDragItems() {
  if (!dragging_items_) return;
  // Cleared before the event, so a handler that calls back here does not raise it a second time.
  dragging_items_ = false;
  auto window = Window::Current();
  Ref<UIElement> root = window ? window->Content() : nullptr;
  if (!root) return;
  auto lost = make<input::PointerRoutedEventArgs>();
  lost->OriginalSource(Ref<Object>(this));
  root->RaiseRoutedEvent(RoutedEventId::PointerCaptureLost, lost);
}

void ListViewBase::ScrollIntoView(const Ref<Object>& item) {
  auto c = as<UIElement>(ContainerFromItem(item));
  auto sv = ScrollHost();
  if (auto* vp = VirtualizingPanel(); vp && !c && sv) {
    // List virtualisation: scroll to the row's estimated place, which
    // realises it, then place it exactly below.
    const std::int32_t index = IndexOfItem(item);
    if (index < 0) return;
    // Brings positions up to date before they are read.
    UpdateLayout();
    const Point panel_at = panel_->TransformToVisual(sv)->TransformPoint({0, 0});
    // The offset plus the panel's place in the viewport gives the panel's start within the
    // scrolled content: scrolled by 200 with the panel at -150, it starts at 50. A row at 1000 in
    // the panel is then at 1050.
    sv->ScrollToVerticalOffset(sv->VerticalOffset() + panel_at.Y + vp->OffsetOfIndex(static_cast<std::uint32_t>(index)));
    UpdateLayout();
    c = as<UIElement>(ContainerFromIndex(index));
  }
  if (!c || !sv || !panel_) return;
  UpdateLayout();
  const Point at = c->TransformToVisual(panel_)->TransformPoint({0, 0});
  if (ScrollsVertically()) {
    const double top = at.Y, bottom = at.Y + c->RenderSize().Height;
    // Scrolls just as far as needed, and not at all for an item in full view. With offset 100 and
    // a viewport of 300, an item from 380 to 430 ends beyond 400, so the offset becomes 130.
    if (top < sv->VerticalOffset()) sv->ScrollToVerticalOffset(top);
    else if (bottom > sv->VerticalOffset() + sv->ViewportHeight()) sv->ScrollToVerticalOffset(bottom - sv->ViewportHeight());
  } else {
    const double left = at.X, right = at.X + c->RenderSize().Width;
    if (left < sv->HorizontalOffset()) sv->ScrollToHorizontalOffset(left);
    else if (right > sv->HorizontalOffset() + sv->ViewportWidth()) sv->ScrollToHorizontalOffset(right - sv->ViewportWidth());
  }
}

// --- ComboBox ---

XAML_DEFINE_DP(ComboBox, IsDropDownOpen, u"Boolean", box(false))
XAML_DEFINE_DP(ComboBox, MaxDropDownHeight, u"Double", box(kInfinity))

ComboBox::ComboBox() : popup_(make<primitives::Popup>()), shown_(make<ContentPresenter>()) {
  popup_->IsLightDismissEnabled(true);
  AddContentChild(shown_);
  AddContentChild(popup_);
  WeakRef<ComboBox> weak(this);
  // The popup can close by itself when the user taps outside it; this brings IsDropDownOpen back
  // in line. The weak reference keeps the popup's handler from holding the box that owns it.
  popup_->Closed.add([weak](auto, auto) {
    if (auto self = weak.Resolve()) self->IsDropDownOpen(false);
  });
}

void ComboBox::HostPanel(const Ref<Panel>& panel) { popup_->Child(panel); }

void ComboBox::OnTapped(const Ref<input::TappedRoutedEventArgs>& e) {
  e->Handled(true);
  // Only the property is set here; OnPropertyChanged opens the popup and raises the event.
  IsDropDownOpen(true);
}

void ComboBox::OnContainerTapped(SelectorItem& container, const Ref<input::TappedRoutedEventArgs>& e) {
  e->Handled(true);
  // The selection is made before the drop-down closes, so SelectionChanged comes before
  // DropDownClosed.
  SelectSingle(IndexFromContainer(Ref<DependencyObject>(&container)));
  IsDropDownOpen(false);
}

void ComboBox::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Selector::OnPropertyChanged(e);
  if (e.Property() == IsDropDownOpenProperty()) {
    // A box opened before its first measure has no panel yet, and the popup would have no rows to
    // show.
    EnsurePanel();
    popup_->IsOpen(IsDropDownOpen());
    (IsDropDownOpen() ? DropDownOpened : DropDownClosed).invoke(Ref<Object>(this), nullptr);
  } else if (e.Property() == SelectedItemProperty() || e.Property() == ItemTemplateProperty()) {
    // The closed box shows the selected item with the same template as the rows, so it is
    // refreshed when either changes.
    shown_->ContentTemplate(ItemTemplate());
    shown_->Content(SelectedItem());
  }
}

// --- FlipView ---

void FlipView::ShowSelected() {
  // The panel keeps a container for each item, and all but the selected one are collapsed. With no
  // selection every one is collapsed.
  const auto sel = SelectedIndex();
  for (std::size_t i = 0; i < containers_.size(); ++i) {
    containers_[i]->Visibility(static_cast<std::int32_t>(i) == sel ? Visibility::Visible : Visibility::Collapsed);
  }
}

void FlipView::OnItemsChanged(const VectorChangedEventArgs& e) {
  Selector::OnItemsChanged(e);
  // Falls back to the first item whenever nothing is selected, for instance after the selected
  // item was removed.
  if (SelectedIndex() < 0 && ItemCount() > 0) SelectSingle(0);
  ShowSelected();
}

void FlipView::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Selector::OnPropertyChanged(e);
  // Also covers changes made under `updating_`, which the base class ignores, since the property
  // change still arrives here.
  if (e.Property() == SelectedIndexProperty()) ShowSelected();
}

// --- List virtualisation ---

Ref<UIElement> ItemsControl::RealizeContainer(std::uint32_t index) {
  // Answers null for an index out of range in either the slots or the items.
  if (index >= containers_.size() || index >= ItemCount()) return nullptr;
  auto& slot = containers_[index];
  // A row that already has a container keeps it; otherwise one is made and stays in the slot until
  // ReleaseContainer.
  if (!slot) slot = MakeContainer(ItemAt(index), index);
  return slot;
}

void ItemsControl::ReleaseContainer(std::uint32_t index) {
  if (index >= containers_.size()) return;
  Ref<UIElement> c = std::move(containers_[index]);
  // The slot stays in place and only becomes empty, so the indexes of the other rows do not move.
  containers_[index] = nullptr;
  ClearContainer(c);
}

// The same size checks as in ItemsChanged, but only slots are added or removed; containers wait
// until the panel asks for them. The caller runs OnItemsChanged afterwards.
void ItemsControl::VirtualItemsChanged(ItemsStackPanel& vp, const VectorChangedEventArgs& e) {
  const std::uint32_t n = ItemCount();
  const std::size_t i = e.Index;
  switch (e.CollectionChange) {
    case CollectionChange::ItemInserted:
      if (i > containers_.size() || containers_.size() + 1 != n) {
        Regenerate();
        return;
      }
      InsertVirtualSlot(vp, e.Index);
      return;
    case CollectionChange::ItemRemoved:
      if (i >= containers_.size() || containers_.size() != n + 1) {
        Regenerate();
        return;
      }
      RemoveVirtualSlot(vp, e.Index);
      return;
    case CollectionChange::ItemChanged:
      if (i >= containers_.size() || containers_.size() != n) {
        Regenerate();
        return;
      }
      // A replaced item is a removal and an insertion at the same index: the old container goes,
      // and the new item gets one when its row is realised.
      RemoveVirtualSlot(vp, e.Index);
      InsertVirtualSlot(vp, e.Index);
      return;
    case CollectionChange::Reset: Regenerate(); return;
  }
}

void ItemsControl::InsertVirtualSlot(ItemsStackPanel& vp, std::uint32_t index) {
  // The slot must exist before the panel is told, because the panel may ask for a container at
  // that index.
  containers_.insert(containers_.begin() + static_cast<std::ptrdiff_t>(index), nullptr);
  vp.ItemInserted(index);
}

void ItemsControl::RemoveVirtualSlot(ItemsStackPanel& vp, std::uint32_t index) {
  // Taken before the slot is erased so that the panel can be handed the container to remove. It is
  // null for a row not realised, which ClearContainer accepts.
  Ref<UIElement> c = containers_[index];
  containers_.erase(containers_.begin() + static_cast<std::ptrdiff_t>(index));
  vp.ItemRemoved(index, c);
  ClearContainer(c);
}

}  // namespace platform::xaml::controls
