// GUI::WeakMemberSource: the source object of a view's bindings to its own
// members. A binding holds its source and the view holds its bound parts,
// so a view that were its own source would never be freed; this small
// object answers the view's named members through getters that hold the
// view weakly (a member of a view that is gone reads null). Announce raises
// the member's change notice for the bindings. UI thread only; nothing
// throws but the getters' own failures.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "platform/core/object.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

class WeakMemberSource : public platform::Object,
                         public platform::xaml::data::INotifyPropertyChanged,
                         public platform::xaml::data::ICustomPropertyProvider {
 public:
  using Getter = std::function<platform::Ref<platform::Object>()>;

  explicit WeakMemberSource(platform::String class_name) : class_name_(std::move(class_name)) {}
  platform::String GetRuntimeClassName() const override { return class_name_; }

  // `view`'s member `name`, read by `read` while the view lives.
  template <class View>
  void Add(const platform::String& name, const platform::Ref<View>& view,
           std::function<platform::Ref<platform::Object>(View&)> read) {
    platform::WeakRef<View> weak(view);
    members_[std::u16string(name.View())] = [weak, read = std::move(read)]() -> platform::Ref<platform::Object> {
      auto v = weak.Resolve();
      return v ? read(*v) : nullptr;
    };
  }

  platform::Ref<platform::xaml::data::ICustomProperty> GetCustomProperty(const platform::String& name) override {
    auto it = members_.find(std::u16string(name.View()));
    if (it == members_.end()) return nullptr;
    Getter getter = it->second;
    return platform::make<platform::xaml::data::CustomProperty>(
        name, [getter](const platform::Ref<platform::Object>&) { return getter(); });
  }

  void Announce(const platform::String& name) { RaisePropertyChanged(platform::Ref<platform::Object>(this), name); }

  // A new binding to `path` over this source (default mode, no converter).
  platform::Ref<platform::xaml::data::Binding> BindingTo(
      const platform::String& path,
      platform::xaml::data::BindingMode mode = platform::xaml::data::BindingMode::OneWay) {
    auto binding = platform::make<platform::xaml::data::Binding>();
    binding->Source(platform::Ref<platform::Object>(this));
    binding->Path(path);
    binding->Mode(mode);
    return binding;
  }

 private:
  platform::String class_name_;
  std::map<std::u16string, Getter> members_;
};

}  // namespace GUI
