// GUI::IgnoreListBlock: the grid of the contacts one account ignores (the
// members of its ignore group), from which the contact permissions page
// takes contacts off the list. Each account's CIMActiveControls makes one
// block and gives it the account (IM, held weakly: null once the account is
// gone). The view is "Controls/IgnoreListBlock/IgnoreListBlock.xaml" with
// the grid mpIgnoreContactGrid (several items selectable) whose selection
// change (connection 1) raises SelectionChanged with the selected count.
//  - The block owns one row collection, the grid's item source from
//    construction on: Refresh edits it, ClearList empties it (so a Refresh
//    after ClearList fills the grid again).
//  - Refresh (also on every ContactListUpdate of the hub, held weakly):
//    appends a row for each ignored contact whose login no row shows, then
//    drops the rows whose contact is no longer ignored (or gone). Logins
//    compare ordinally (case counts). No account or no ignore group: the
//    rows stay as they are.
//  - SelectedContacts: one vector, refilled from the grid's selected items
//    (contact rows only) on every read.
// IgnoreListContactDataItem is the tile of one contact (style
// "GridViewContactItemTemplate", transparent default colour).
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include <cstdint>

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/collections.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class CIgnoreSelecetionChangedEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CIgnoreSelecetionChangedEventArgs";
  explicit CIgnoreSelecetionChangedEventArgs(std::uint32_t count = 0) : count_(count) {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  std::uint32_t SelectedCount() const { return count_; }

 private:
  std::uint32_t count_;
};

class IgnoreListContactDataItem : public CContactDataItem {
 public:
  static constexpr const char16_t* kStyleName = u"GridViewContactItemTemplate";
  explicit IgnoreListContactDataItem(const platform::Ref<CContact>& contact) { Contact(contact); }
  platform::String GetRuntimeClassName() const override { return u"GUI.IgnoreListContactDataItem"; }
  platform::String GetStyleName() override { return kStyleName; }
  platform::xaml::Color DefaultColor() const override;
  using CContactDataItem::DefaultColor;
};

class IgnoreListBlock : public XamlView<IgnoreListBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.IgnoreListBlock";
  using Rows = platform::ObservableVector<platform::Ref<platform::Object>>;

  IgnoreListBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<IgnoreListBlock>& Descriptor();

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im);
  void ClearList();
  void Refresh();
  const platform::Ref<ContactVector>& SelectedContacts();
  // The rows the grid shows (the block's own collection).
  const platform::Ref<Rows>& GetRows() const { return rows_; }

  platform::Event<platform::Ref<platform::Object>, platform::Ref<CIgnoreSelecetionChangedEventArgs>> SelectionChanged;

  platform::Ref<TemplatedGridView> mpIgnoreContactGrid;

  void OnGridSelectionChanged(platform::Ref<platform::Object> sender,
                              platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);

 private:
  platform::WeakRef<CBaseIM> im_;
  platform::Ref<Rows> rows_;
  platform::Ref<ContactVector> selection_;
};

}  // namespace GUI
