// Helpers of the XAML suites: the names they share, and an element type with
// one Int32 member for markup to set (what a GUI class registers beside
// itself). The member's getter and setter throw on an object of another
// class or a value of another kind, as the platform's casts do.
#pragma once

#include <cstdint>

#include "platform/core/box.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI::xaml_test {

namespace x = platform::xaml;
namespace c = platform::xaml::controls;
using platform::make;
using platform::Object;
using platform::Ref;
using platform::String;

// Registers the Border subclass T as `type` (made without arguments), with
// the Int32 member `member` over its field `field`.
template <class T>
x::markup::XamlType& AddInt32Border(x::markup::XamlTypeRegistry& registry, const char16_t* type,
                                    const char16_t* member, std::int32_t T::*field) {
  return registry.Add(type, u"Windows.UI.Xaml.Controls.Border", [] { return Ref<Object>(make<T>()); })
      .Member({member, u"Int32",
               [field](const Ref<Object>& o) { return platform::box(platform::safe_cast<T>(o).get()->*field); },
               [field](const Ref<Object>& o, const Ref<Object>& v) {
                 platform::safe_cast<T>(o).get()->*field = platform::unbox<std::int32_t>(v);
               }});
}

}  // namespace GUI::xaml_test
