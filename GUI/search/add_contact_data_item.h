// GUI::AddContactDataItem: the add-member tile that opens the member grid of
// a group chat. It carries no contact: its row style is always
// "AddContactDataItemTemplate" and its key one fixed value, so a list holds
// at most one tile. Each tap on the container that shows it raises
// ItemTapped (sender: the tile, argument: null); the tap handler holds the
// tile weakly, and exactly one handler is attached, on the current
// container. The tile is never selectable; DefaultColor and DefaultHeight
// only store. It raises neither PropertyChanged nor StyleChanged.
// Close (also run by the destructor) detaches the handler, shuts the events
// and lets go of the container, once; afterwards every member throws
// ObjectDisposedException.
// UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/app/typed_event.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class AddContactDataItem : public platform::xaml::DependencyObject,
                           public ITemplatedListViewDataItem,
                           public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kStyleName = u"AddContactDataItemTemplate";
  static constexpr const char16_t* kItemKey = u"{41338684-9AFE-442B-936A-9CD60D2380B7}";

  AddContactDataItem() = default;
  ~AddContactDataItem() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.AddContactDataItem"; }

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
  bool IsSelectable() const override;
  bool IsSelected() const override;
  void IsSelected(bool selected) override;

  // The tile was tapped (sender: the tile; argument: null).
  TypedEvent<platform::Ref<platform::Object>> ItemTapped;

  void Close();
  bool IsClosed() const { return closed_; }

 private:
  void ThrowIfClosed() const;

  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::EventRegistrationToken tap_token_{};
  platform::xaml::Color default_color_{};
  double default_height_ = 0;
  bool closed_ = false;
};

}  // namespace GUI
