/*
 * Ties a fixed tile to whichever list container currently shows it and turns that container's taps
 * into the tile's own event. The container setter moves the tap handler from the old container to
 * the new one, and Close undoes that link. The closed flag guards both paths: the accessors throw
 * once it is set, while a late tap is dropped silently.
 */
#include "GUI/search/add_contact_data_item.h"

#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;

AddContactDataItem::~AddContactDataItem() { Close(); }

void AddContactDataItem::ThrowIfClosed() const {
  if (closed_) throw platform::ObjectDisposedException();
}

String AddContactDataItem::GetStyleName() {
  ThrowIfClosed();
  return String(kStyleName);
}

String AddContactDataItem::GetKey() {
  ThrowIfClosed();
  return String(kItemKey);
}

Ref<controls::SelectorItem> AddContactDataItem::ViewItem() {
  ThrowIfClosed();
  return view_item_.Resolve();
}

// The old handler is removed before a new one is attached because tap_token_ holds a single
// registration. Passing the same container again therefore still leaves one handler, and null only
// detaches.
void AddContactDataItem::ViewItem(Ref<controls::SelectorItem> item) {
  ThrowIfClosed();
  auto held = view_item_.Resolve();
  if (held) held->Tapped.remove(tap_token_);
  if (item) {
    tap_token_ = item->Tapped.add_weak<AddContactDataItem>(
        Ref<AddContactDataItem>(this),
        [](const Ref<AddContactDataItem>& self, const Ref<platform::Object>&,
           const Ref<platform::xaml::input::TappedRoutedEventArgs>&) {
          if (self->closed_) return;
          self->ItemTapped.invoke(Ref<platform::Object>(self), nullptr);
        });
  }
  if (held != item) view_item_ = platform::WeakRef<controls::SelectorItem>(item);
}

Ref<AddContactDataItem::ColorAnimations> AddContactDataItem::ColorAnimation() {
  ThrowIfClosed();
  return nullptr;
}

Ref<platform::xaml::media::animation::Timeline> AddContactDataItem::HeightAnimation() {
  ThrowIfClosed();
  return nullptr;
}

platform::xaml::Color AddContactDataItem::DefaultColor() const {
  ThrowIfClosed();
  return default_color_;
}

void AddContactDataItem::DefaultColor(platform::xaml::Color color) {
  ThrowIfClosed();
  default_color_ = color;
}

double AddContactDataItem::DefaultHeight() const {
  ThrowIfClosed();
  return default_height_;
}

void AddContactDataItem::DefaultHeight(double height) {
  ThrowIfClosed();
  default_height_ = height;
}

bool AddContactDataItem::IsSelectable() const {
  ThrowIfClosed();
  return false;
}

bool AddContactDataItem::IsSelected() const {
  ThrowIfClosed();
  return false;
}

void AddContactDataItem::IsSelected(bool) { ThrowIfClosed(); }

void AddContactDataItem::Close() {
  if (closed_) return;
  // Set before the teardown, so a nested or repeated call returns at the check above.
  closed_ = true;
  // Reads the field directly, since ViewItem() would throw now that closed_ is set.
  if (auto held = view_item_.Resolve()) held->Tapped.remove(tap_token_);
  ItemTapped.clear();
  StyleChanged.clear();
  PropertyChanged.clear();
  view_item_ = {};
}

}  // namespace GUI
