// GUI::CContactDataItem: the row of one contact in the contact list (and,
// through derived rows, in other lists of contacts); CActiveChatContactDataItem:
// the row of a contact with an open chat, shown in the open-chats group.
//  - Contact is held weakly; assigning it subscribes the row to the
//    contact's PropertyChanged ("IsInvisible" -> "IsInvisibleImageVisibility";
//    "FeatureImage", "SelectedFeatureImage", "Status" -> "FeatureImage").
//  - ViewItem (held weakly: the container holds the row) attaches the row to
//    its container: AllowDrop, the Drop handler, and the account's
//    PropertyChanged ("Status" -> "FeatureImage") while attached; null
//    detaches both.
//  - GetStyleName: IsMultichat x the ShowAvatars setting (see the table in
//    contact_data_item.cpp); GetKey: GetContactKey of the contact, "" when
//    it is gone.
//  - IsSelected raises "IsSelected", "FeatureImage", "DefaultColor" on every
//    assignment; DefaultColor raises "DefaultColor".
//  - ColorAnimation: null without a container, else a new list holding one
//    animation of the "ContactDataField" grid's background colour (empty
//    without that element; an element of another type throws InvalidCast).
//  - OnDrop moves a dragged contact row (drag data: a CValueContainer with
//    the row under "GUI.CContactDataItem") into this row's group when that
//    group is a native one and the dragged contact is no suggestion; a drag
//    without a contact row, or any platform failure, leaves Handled false.
//  - Every handler holds the row weakly; Dispose (once, also on the last
//    release) removes every subscription; later calls throw
//    ObjectDisposedException.
// UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/model/contact.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class CContactDataItem : public platform::xaml::DependencyObject,
                         public ITemplatedListViewDataItem,
                         public platform::xaml::data::INotifyPropertyChanged {
 public:
  // The drag data key of a dragged contact row.
  static constexpr const char16_t* kDragDataKey = u"GUI.CContactDataItem";

  CContactDataItem() = default;
  ~CContactDataItem() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactDataItem"; }

  platform::Ref<CContact> Contact() const;
  void Contact(const platform::Ref<CContact>& contact);
  platform::Ref<platform::xaml::media::imaging::BitmapImage> FeatureImage() const;
  platform::xaml::Visibility IsInvisibleImageVisibility() const;

  // Login "###" protocol of the contact's account; "" for no contact.
  static platform::String GetContactKey(const platform::Ref<CContact>& contact);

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
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override;
  void IsSelected(bool selected) override;

  virtual void Dispose();
  bool IsDisposed() const { return disposed_; }

 protected:
  virtual void OnContactPropertyChanged(const platform::Ref<platform::Object>& sender,
                                        const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  virtual void OnAccountPropertyChanged(const platform::Ref<platform::Object>& sender,
                                        const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  virtual void OnDrop(const platform::Ref<platform::Object>& sender,
                      const platform::Ref<platform::xaml::input::DragEventArgs>& e);
  void OnPropertyChanged(const platform::String& name);
  // The style for (IsMultichat, ShowAvatars) of this kind of row.
  virtual platform::String StyleFor(bool multichat, bool avatars) const;
  void ThrowIfDisposed() const;

 private:
  void SubscribeAccount();
  void UnsubscribeAccount();

  platform::WeakRef<CContact> contact_;
  platform::Ref<ColorAnimations> animations_;
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::xaml::Color default_color_{};
  platform::EventRegistrationToken drop_token_{};
  platform::EventRegistrationToken contact_token_{};
  platform::EventRegistrationToken account_token_{};
  // The account the account handler is on (it may go before the row).
  platform::WeakRef<CBaseIM> account_;
  bool account_subscribed_ = false;
  bool selected_ = false;
  double default_height_ = 0;
  bool disposed_ = false;
};

class CActiveChatContactDataItem : public CContactDataItem {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CActiveChatContactDataItem"; }
  platform::xaml::Visibility HasUnreadMessage() const;
  platform::xaml::Visibility FeatureImageVisibility() const;
  // Always empty; assignments are ignored.
  platform::String DebugOutput() const;
  void DebugOutput(const platform::String&) {}

 protected:
  void OnContactPropertyChanged(const platform::Ref<platform::Object>& sender,
                                const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e) override;
  void OnDrop(const platform::Ref<platform::Object>& sender,
              const platform::Ref<platform::xaml::input::DragEventArgs>& e) override;
  platform::String StyleFor(bool multichat, bool avatars) const override;
};

}  // namespace GUI
