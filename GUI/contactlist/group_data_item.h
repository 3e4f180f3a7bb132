// The header rows of the contact list's sections:
//  - CGroupDataItem: one group of one account (held weakly);
//  - CGroupWholeListDataItem: an account's whole list (its group held
//    strongly, its account given with SetGroup);
//  - CActiveChatGroupDataItem: the open chats at the top (group held
//    strongly; Items are the rows of the last AddRows).
// A header builds its section into a row collection (AddRows,
// InsertRowsAt), counts the listable and online contacts ("(online/total)"
// in VisibleSize), places changed contacts' rows (PlaceContactRows), turns a
// tap into a collapse or expand of its group (and one ContactListUpdate of
// code 4) and a dropped contact row into a move into its group.
// Keys: a group of an account keys as
// "Login###Login###<protocol>###<account login>", a group without one as
// "Login###Login"; whole-list headers as "WholeList###" + "Login###Login" +
// the same account part. So equal group logins of two accounts (the special
// groups, the localized whole-list group) keep one header each.
// Every handler holds its row weakly. Dispose runs once (also on the last
// release); later calls through the row contract throw
// ObjectDisposedException. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/group.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CBaseIM;

class CGroupDataItem : public platform::xaml::DependencyObject,
                       public ITemplatedListViewDataItem,
                       public platform::xaml::data::INotifyPropertyChanged {
 public:
  using Rows = platform::Ref<ContactsCollection>;
  using ContactList = std::vector<platform::Ref<CContact>>;
  // Row key -> position in the section (the header at 0).
  using Positions = std::unordered_map<platform::String, std::uint32_t>;

  CGroupDataItem() = default;
  ~CGroupDataItem() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroupDataItem"; }

  platform::Ref<CGroup> Group() const;
  void Group(const platform::Ref<CGroup>& group);
  platform::Ref<platform::xaml::media::imaging::BitmapImage> CollapsedImage() const;
  platform::String VisibleSize() const;

  // "" for no group; the account part as in the header comment.
  static platform::String GetGroupKey(const platform::Ref<CGroup>& group);

  virtual void AddRows(const Rows& rows, bool ignore_collapsed);
  virtual void InsertRowsAt(const Rows& rows, std::uint32_t index, bool ignore_collapsed);
  virtual void CollectContacts(ContactList* listed);
  virtual bool IndexOfContact(const platform::Ref<CContact>& contact, std::uint32_t* index);
  virtual void PlaceContactRows(const Rows& rows, const ContactList* contacts);
  virtual void RefreshCounts();

  // --- the row contract ---
  platform::String GetStyleName() override;
  platform::String GetKey() override;
  platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() override;
  void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) override;
  platform::Ref<ColorAnimations> ColorAnimation() override;
  platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() override;
  platform::xaml::Color DefaultColor() const override;
  void DefaultColor(platform::xaml::Color color) override;
  double DefaultHeight() const override;
  void DefaultHeight(double height) override;
  bool IsSelectable() const override { return false; }
  bool IsSelected() const override;
  void IsSelected(bool) override;

  virtual void Dispose();
  bool IsDisposed() const { return disposed_; }

 protected:
  virtual platform::Ref<CGroup> StoredGroup() const;
  virtual void StoredGroup(const platform::Ref<CGroup>& group);
  virtual void OnGroupPropertyChanged(const platform::Ref<platform::Object>& sender,
                                      const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  virtual void OnDrop(const platform::Ref<platform::Object>& sender,
                      const platform::Ref<platform::xaml::input::DragEventArgs>& e);
  virtual void OnTapped(const platform::Ref<platform::Object>& sender,
                        const platform::Ref<platform::xaml::input::TappedRoutedEventArgs>& e);
  virtual platform::Ref<CContactDataItem> CreateContactItem();
  // The section's layout by row key, as AddRows (rows not ignoring the
  // collapsed state) would lay it out; counts follow as with AddRows.
  virtual void SectionPositions(Positions* at);
  // The section as AddRows lays it out: recounts, and `row` once with a
  // null contact for the header, then once per shown contact.
  void WalkSection(bool ignore_collapsed,
                   const std::function<void(const platform::Ref<CContact>&, bool suggestions)>& row);
  // The row AddRows makes for a contact of the group (`suggestions`: the
  // suggestions group).
  virtual platform::Ref<CContactDataItem> CreateSectionItem(bool suggestions);
  void OnPropertyChanged(const platform::String& name);
  void ThrowIfDisposed() const;
  // Removes the handlers this row holds on its group and container.
  void Unsubscribe();

 private:
  platform::WeakRef<CGroup> group_;
  std::int32_t contact_count_ = 0;
  std::int32_t online_count_ = 0;
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::EventRegistrationToken drop_token_{};
  platform::EventRegistrationToken tap_token_{};
  platform::EventRegistrationToken group_token_{};
  platform::WeakRef<CGroup> subscribed_group_;
  platform::xaml::Color default_color_{};
  double default_height_ = 0;
  bool disposed_ = false;
};

class CGroupWholeListDataItem : public CGroupDataItem {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroupWholeListDataItem"; }
  // The group and the account whose whole list it stands for (null: none).
  void SetGroup(const platform::Ref<CGroup>& group, const platform::Ref<CBaseIM>& account);
  platform::String GetStyleName() override;
  platform::String GetKey() override;
  void Dispose() override;

 protected:
  platform::Ref<CGroup> StoredGroup() const override { return group_; }
  void StoredGroup(const platform::Ref<CGroup>& group) override { group_ = group; }

 private:
  platform::Ref<CGroup> group_;
  platform::WeakRef<CBaseIM> account_;
};

class CActiveChatGroupDataItem : public CGroupDataItem {
 public:
  using Items = platform::Vector<platform::Ref<platform::Object>>;
  platform::String GetRuntimeClassName() const override { return u"GUI.CActiveChatGroupDataItem"; }
  const platform::Ref<Items>& GetItems() const { return items_; }
  void AddRows(const Rows& rows, bool ignore_collapsed) override;
  void InsertRowsAt(const Rows& rows, std::uint32_t index, bool ignore_collapsed) override;
  platform::String GetStyleName() override;
  void Dispose() override;

 protected:
  platform::Ref<CGroup> StoredGroup() const override { return group_; }
  void StoredGroup(const platform::Ref<CGroup>& group) override { group_ = group; }
  void OnDrop(const platform::Ref<platform::Object>& sender,
              const platform::Ref<platform::xaml::input::DragEventArgs>& e) override;
  void OnTapped(const platform::Ref<platform::Object>& sender,
                const platform::Ref<platform::xaml::input::TappedRoutedEventArgs>& e) override;
  platform::Ref<CContactDataItem> CreateContactItem() override;
  void SectionPositions(Positions* at) override;

 private:
  platform::Ref<Items> items_;
  platform::Ref<CGroup> group_;
};

}  // namespace GUI
