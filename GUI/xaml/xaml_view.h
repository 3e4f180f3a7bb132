// The view base: what every view's generated loader does, as data.
//
// A view is a descriptor (markup address, named parts in binding order, the
// connection table) plus its handlers. XamlView<View, Base> implements
// InitializeComponent and Connect from the descriptor:
//  - InitializeComponent: returns at once when the loaded flag is set; sets
//    it, loads the markup into the view (Application::LoadComponent), then
//    for each part looks its name up with FindName and stores it in its
//    field after a verified cast (a name the markup lacks leaves the field
//    null; a wrong type throws InvalidCastException, earlier parts stay).
//  - Connect(id, target): for each wiring of a known id, in order: cast the
//    target to the event's declaring type (InvalidCastException otherwise)
//    and add a delegate that holds the view weakly (a destroyed view's
//    handler is never called); the token is dropped. An unknown id does
//    nothing. The loaded flag is set in every case.
// Nothing is caught: failures leave InitializeComponent (so the view's
// constructor) or Connect (into the markup loader).
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/object.h"
#include "GUI/xaml/view_lint.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/style.h"

namespace GUI {

template <class View>
struct XamlViewDescriptor {
  struct Part {
    platform::String name;
    // Casts the found object (non-null) and stores it in the view's field.
    std::function<void(View&, const platform::Ref<platform::Object>&)> bind;
  };
  struct Wiring {
    // Casts the target and adds a weak delegate to the view's handler.
    std::function<void(View&, const platform::Ref<platform::Object>&)> wire;
  };
  platform::String uri;
  std::vector<Part> parts;                            // binding order
  std::map<std::int32_t, std::vector<Wiring>> wiring;  // by connection id

  // The summary the lint test checks against the markup.
  ViewLintEntry LintEntry() const {
    ViewLintEntry e{uri, {}, {}};
    for (const auto& p : parts) e.parts.push_back(p.name);
    for (const auto& [id, w] : wiring) e.connection_ids.push_back(id);
    return e;
  }

  // A named part stored in `field` after a verified cast to T.
  template <class T>
  XamlViewDescriptor& Bind(platform::String name, platform::Ref<T> View::*field) {
    parts.push_back({std::move(name), [field](View& v, const platform::Ref<platform::Object>& o) {
                       v.*field = platform::safe_cast<T>(o);
                     }});
    return *this;
  }

  // Event `event` of the declaring type Target, wired under `id` to
  // `handler` of the view.
  template <class Target, class Sender, class Args>
  XamlViewDescriptor& Wire(std::int32_t id, platform::Event<Sender, Args> Target::*event,
                           void (View::*handler)(Sender, Args)) {
    wiring[id].push_back({[event, handler](View& v, const platform::Ref<platform::Object>& o) {
      auto target = platform::safe_cast<Target>(o);
      platform::Ref<View> self(&v);
      (void)((*target).*event).template add_weak<View>(
          self, [handler](const platform::Ref<View>& view, Sender s, Args a) {
            ((*view).*handler)(std::move(s), std::move(a));
          });
    }});
    return *this;
  }
};

// Base: the view class (UserControl, Page, ...).
template <class View, class Base>
class XamlView : public Base, public platform::xaml::markup::IComponentConnector {
 public:
  void InitializeComponent() {
    if (loaded_) return;
    loaded_ = true;
    View& self = static_cast<View&>(*this);
    const auto& d = View::Descriptor();
    platform::xaml::Application::LoadComponent(platform::Ref<platform::Object>(&self), d.uri);
    for (const auto& part : d.parts) {
      auto found = self.FindName(part.name);
      if (found) part.bind(self, found);
    }
  }

  void Connect(std::int32_t connection_id, const platform::Ref<platform::Object>& target) override {
    View& self = static_cast<View&>(*this);
    const auto& d = View::Descriptor();
    if (auto it = d.wiring.find(connection_id); it != d.wiring.end()) {
      for (const auto& w : it->second) w.wire(self, target);
    }
    loaded_ = true;
  }

  bool IsLoadedComponent() const { return loaded_; }

 private:
  bool loaded_ = false;
};

}  // namespace GUI
