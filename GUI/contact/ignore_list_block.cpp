/*
 * Keeps a grid of contact tiles in step with an account's ignore group and hands out the contacts
 * selected in it. Setting the account or a contact list update of the hub leads to Refresh, which
 * edits rows_ in place, and the grid follows because that collection is its item source. In the
 * other direction a selection change in the grid is passed on as a bare count, and listeners that
 * need the contacts call SelectedContacts.
 */
#include "GUI/contact/ignore_list_block.h"

#include <unordered_set>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/group.h"
#include "GUI/xaml/view_lint.h"
#include "platform/xaml/style.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// Returns a constant, so a colour stored through the inherited setter does not show here. The type
// table names the base class's getter, but the call is virtual and still arrives at this override.
xaml::Color IgnoreListContactDataItem::DefaultColor() const { return xaml::Colors::Transparent(); }

const XamlViewDescriptor<IgnoreListBlock>& IgnoreListBlock::Descriptor() {
  static const auto descriptor = [] {
    using V = IgnoreListBlock;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/IgnoreListBlock/IgnoreListBlock.xaml";
    d.Bind(u"mpIgnoreContactGrid", &V::mpIgnoreContactGrid);
    d.Wire(1, &controls::Selector::SelectionChanged, &V::OnGridSelectionChanged);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kIgnoreListBlockRegistered = (IgnoreListBlock::Descriptor(), true);

// rows_ is made before the body runs because both the grid's item source and Refresh use it
// without a null test.
IgnoreListBlock::IgnoreListBlock() : rows_(platform::make<Rows>()) {
  InitializeComponent();
  if (auto hub = GetGUINotificationManager()) {
    (void)hub->ContactListUpdate.add_weak<IgnoreListBlock>(
        Ref<IgnoreListBlock>(this),
        [](const Ref<IgnoreListBlock>& block, const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>&) {
          block->Refresh();
        });
  }
  if (mpIgnoreContactGrid) {
    // Any number of tiles can be selected.
    mpIgnoreContactGrid->SelectionMode(controls::ListViewSelectionMode::Multiple);
    // The resource key is the same constant the rows return from GetStyleName, so the style added
    // here is the one they ask for.
    const String style_name(IgnoreListContactDataItem::kStyleName);
    mpIgnoreContactGrid->AddStyle(style_name, platform::as<xaml::Style>(Resources()->TryLookup(style_name)));
    // The one item source of the block's life: ClearList and Refresh edit
    // this collection, never the grid's own items.
    mpIgnoreContactGrid->ItemsSource(rows_);
  }
  Refresh();
}

void IgnoreListBlock::IM(const Ref<CBaseIM>& im) {
  im_ = platform::WeakRef<CBaseIM>(im);
  Refresh();
}

// Empties the collection but keeps the object, so the grid stays bound to it.
void IgnoreListBlock::ClearList() { rows_->Clear(); }

namespace {

// Gives null for an object that is not a contact row, for a disposed row and for a row without a
// contact. Refresh removes such rows, and SelectedContacts leaves them out.
Ref<CContact> RowContact(const Ref<platform::Object>& row) {
  auto item = platform::as<CContactDataItem>(row);
  return item && !item->IsDisposed() ? item->Contact() : nullptr;
}

}  // namespace

// Adds first and removes second, so rows that stay keep their objects. With rows A and B and a
// group of B and C, B is found in shown, C is appended, and the last loop drops A, leaving B and
// C. If the group gives no snapshot, ignored stays empty and the last loop removes all rows.
void IgnoreListBlock::Refresh() {
  Ref<CBaseIM> account = IM();
  if (!account || account->IsDisposed()) return;
  Ref<CGroup> group = account->GetIgnoreGroup();
  if (!group) return;
  // One snapshot of the group serves both passes.
  Ref<ContactSnapshot> members = group->GetContacts();
  std::unordered_set<String> ignored;
  std::unordered_set<String> shown;
  for (std::uint32_t i = 0; i < rows_->Size(); ++i) {
    if (auto c = RowContact(rows_->GetAt(i))) shown.insert(c->Login());
  }
  for (std::uint32_t i = 0; members && i < members->Size(); ++i) {
    Ref<CContact> c = members->GetAt(i);
    if (!c) continue;
    const String login = c->Login();
    ignored.insert(login);
    // The insert succeeds only for a login not seen yet, so a login that occurs twice in the group
    // still gets one row.
    if (shown.insert(login).second) rows_->Append(platform::make<IgnoreListContactDataItem>(c));
  }
  // The index moves on only when a row is kept: after RemoveAt(0) the former row 1 stands at 0,
  // and advancing would skip it.
  for (std::uint32_t i = 0; i < rows_->Size();) {
    auto c = RowContact(rows_->GetAt(i));
    if (c && ignored.count(c->Login()) != 0) {
      ++i;
    } else {
      rows_->RemoveAt(i);
    }
  }
}

const Ref<ContactVector>& IgnoreListBlock::SelectedContacts() {
  if (!selection_) selection_ = platform::make<ContactVector>();
  // Cleared before the grid is tested, so a missing grid gives an empty vector and not the
  // previous selection.
  selection_->Clear();
  if (!mpIgnoreContactGrid) return selection_;
  const auto& selected = mpIgnoreContactGrid->SelectedItems();
  for (std::uint32_t i = 0; selected && i < selected->Size(); ++i) {
    if (auto c = RowContact(selected->GetAt(i))) selection_->Append(c);
  }
  return selection_;
}

void IgnoreListBlock::OnGridSelectionChanged(Ref<platform::Object>, Ref<controls::SelectionChangedEventArgs>) {
  // Counts the grid's items as they are, disposed rows included, so the count can exceed the
  // number of contacts SelectedContacts returns.
  const std::uint32_t count = mpIgnoreContactGrid ? mpIgnoreContactGrid->SelectedItems()->Size() : 0;
  SelectionChanged.invoke(Ref<platform::Object>(this), platform::make<CIgnoreSelecetionChangedEventArgs>(count));
}

}  // namespace GUI
