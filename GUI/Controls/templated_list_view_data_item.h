// GUI::ITemplatedListViewDataItem: the row interface of the templated list
// controls. A row names the Style of its container and its key, holds the
// container that shows it now (ViewItem), carries the colour and height by
// which selection is shown, says whether it may be selected and whether it
// is, offers its animations, and raises StyleChanged (sender: the row) when
// it must be shown anew. The list controls only read and assign these
// members. Rows are platform objects that also announce their property
// changes. UI thread only; no failures of its own.
#pragma once

#include "GUI/app/typed_event.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/value_types.h"

namespace GUI {

class ITemplatedListViewDataItem {
 public:
  using ColorAnimations = platform::Vector<platform::Ref<platform::xaml::media::animation::ColorAnimation>>;

  virtual ~ITemplatedListViewDataItem() = default;

  virtual platform::String GetStyleName() = 0;
  virtual platform::String GetKey() = 0;
  virtual platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() = 0;
  virtual void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) = 0;
  virtual platform::Ref<ColorAnimations> ColorAnimation() = 0;
  virtual platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() = 0;
  virtual platform::xaml::Color DefaultColor() const = 0;
  virtual void DefaultColor(platform::xaml::Color color) = 0;
  virtual double DefaultHeight() const = 0;
  virtual void DefaultHeight(double height) = 0;
  virtual bool IsSelectable() const = 0;
  virtual bool IsSelected() const = 0;
  virtual void IsSelected(bool selected) = 0;

  // The row asks to be shown anew (argument: the row).
  TypedEvent<platform::Ref<platform::Object>> StyleChanged;
};

// The row interface of an item, or null when it is not a row.
inline ITemplatedListViewDataItem* AsTemplatedRow(const platform::Ref<platform::Object>& item) {
  return dynamic_cast<ITemplatedListViewDataItem*>(item.get());
}

// Whether the row has a colour animation to show a colour change with.
inline bool HasColorAnimation(ITemplatedListViewDataItem& row) {
  auto animations = row.ColorAnimation();
  return animations && animations->Size() > 0;
}

}  // namespace GUI
