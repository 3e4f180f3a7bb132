/*
 * Fills a status picker from the root account's selectable statuses and turns a change of the
 * list's selection into one StatusSelected event. The constructor loads the view, gives the list
 * its row style and animation switches, builds one row per status and hands the rows over last.
 * Each row serves the list as its data item, supplying the colour animation for the container the
 * list has assigned to it.
 */
#include "GUI/main/status_list.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/model/base_im.h"
#include "GUI/model/im_container.h"
#include "platform/xaml/style.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace anim = platform::xaml::media::animation;

// Null means the row has no live container. Otherwise each call makes a new collection, which
// stays empty when the container has no visual child yet or its first child is no Grid. Only
// target, path and easing are set here.
Ref<ITemplatedListViewDataItem::ColorAnimations> CStatusDataItem::ColorAnimation() {
  auto item = ViewItem();
  if (!item) return nullptr;
  animations_ = platform::make<ColorAnimations>();
  if (item->VisualChildCount() > 0) {
    if (auto grid = platform::as<xaml::controls::Grid>(item->VisualChild(0))) {
      auto animation = platform::make<anim::ColorAnimation>();
      anim::Storyboard::SetTarget(animation, grid);
      // The path goes through the brush, so it resolves only while the Grid's Background is a
      // SolidColorBrush.
      anim::Storyboard::SetTargetProperty(animation, u"(UIElement.Background).(SolidColorBrush.Color)");
      auto ease = platform::make<anim::CircleEase>();
      ease->EasingMode(anim::EasingMode::EaseIn);
      animation->EasingFunction(ease);
      animations_->Append(animation);
    }
  }
  return animations_;
}

void CStatusDataItem::IsSelected(bool selected) {
  if (!IsSelectable()) return;  // a status row is never selected
  selected_ = selected;
  NotifyPropertyChanged(u"IsSelected");
}

void CStatusDataItem::Dispose() {
  if (disposed_) return;
  // Set before the releases, so a second call returns at once. With the container reference
  // emptied, ColorAnimation returns null from then on.
  disposed_ = true;
  status_ = nullptr;
  animations_ = nullptr;
  view_item_ = {};
  PropertyChanged.clear();
  StyleChanged.clear();
}

const XamlViewDescriptor<StatusList>& StatusList::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<StatusList> d;
    d.uri = u"ms-appx:///Controls/StatusList/StatusList.xaml";
    d.Bind(u"mpPopupBorder", &StatusList::mpPopupBorder);
    d.Bind(u"mpStatusList", &StatusList::mpStatusList);
    // Connection 1 carries both events, so its element must be a Selector as well as a
    // ListViewBase.
    d.Wire(1, &xaml::controls::Selector::SelectionChanged, &StatusList::OnListSelectionChanged);
    d.Wire(1, &xaml::controls::ListViewBase::DragItemsStarting, &StatusList::OnDragItemsStarting);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kStatusListViewRegistered = (&StatusList::Descriptor() != nullptr);

StatusList::StatusList() {
  InitializeComponent();
  // The style is looked up in the control's own resources, so this has to follow
  // InitializeComponent.
  if (mpPopupBorder) mpPopupBorder->Style(platform::safe_cast<xaml::Style>(Resources()->Lookup(kBorderStyleKey)));
  items_ = platform::make<platform::ObservableVector<Ref<platform::Object>>>();
  // Items() is already an empty collection here, not null, even when the view has no list part.
  if (!mpStatusList) return;
  mpStatusList->AddStyle(CStatusDataItem::kStyleName,
                         platform::safe_cast<xaml::Style>(Resources()->Lookup(CStatusDataItem::kStyleName)));
  mpStatusList->EnableColorAnimation(true);
  mpStatusList->EnableItemChangeAnimation(true);
  auto gui = GetGUIDispatcher();
  auto container = gui ? gui->GetIMContainer() : nullptr;
  Ref<CBaseIM> im = container ? container->GetRootIM() : nullptr;
  // No account: an empty picker.
  auto statuses = im ? platform::as<platform::Vector<Ref<CStatus>>>(im->GetSelectableStatuses()) : nullptr;
  if (statuses) {
    for (std::uint32_t i = 0; i < statuses->Size(); ++i) {
      auto row = platform::make<CStatusDataItem>();
      row->Status(statuses->GetAt(i));
      items_->Append(row);
    }
  }
  // Assigned after the loop, so the list receives the finished rows at once instead of a change
  // notice for each.
  mpStatusList->ItemsSource(items_);
}

void StatusList::OnListSelectionChanged(Ref<platform::Object>, Ref<xaml::controls::SelectionChangedEventArgs> e) {
  // Moving from one row to another adds one item and passes; clearing the selection adds none and
  // stops here.
  if (!e || e->AddedItems()->Size() != 1) return;
  auto row = platform::as<CStatusDataItem>(e->AddedItems()->GetAt(0));
  if (!row) return;
  auto args = platform::make<CStatusSeletedEventArgs>();
  args->Status(row->Status());
  StatusSelected.invoke(Ref<platform::Object>(this), args);
}

void StatusList::OnDragItemsStarting(Ref<platform::Object>, Ref<xaml::controls::DragItemsStartingEventArgs> e) {
  if (e) e->Cancel(true);
}

}  // namespace GUI
