/*
 * Turns rows of the type and member tables into callable getters, setters, activators and
 * collection adds. Each factory returns a thunk that carries its row's names and looks up the
 * screens' registration when called, so thunks can be made before the screens register. Accessor
 * thunks check instance and value through IsXamlInstanceOf, which draws on type traits, box names
 * and the chain of base names. The traits map is shared by the whole process and guarded by a
 * lock; it starts with the platform types and SetXamlTypeTraits adds to it.
 */
#include "GUI/xaml/xaml_type_binding.h"

#include <map>
#include <mutex>

#include "GUI/xaml/xaml_type_info.h"
#include "GUI/xaml/xaml_type_table.h"
#include "platform/core/box.h"
#include "platform/core/collections.h"
#include "platform/core/exception.h"
#include "platform/resources/calendar.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"

namespace GUI {

namespace {

using platform::Object;
using platform::Ref;
using platform::String;
using XamlTypeInfo::InfoProvider::XamlMember;
using XamlTypeInfo::InfoProvider::XamlUserType;
namespace table = xaml_table;

// The cast accepts derived classes and interfaces, which a comparison of class names could miss. A
// null reference gives false.
template <class T>
bool Is(const Ref<Object>& o) {
  return dynamic_cast<T*>(o.get()) != nullptr;
}

// Leaves append empty, so a collection add on such a type ends in NotImplementedException.
template <class T>
XamlTypeTraits ClassTraits() {
  return {&Is<T>, {}};
}

// A vector of E, appended to through the vector's own Append.
template <class E>
XamlTypeTraits VectorTraits() {
  using V = platform::Vector<Ref<E>>;
  // Both casts finish before Append runs, so a failed one leaves the collection as it was.
  return {&Is<V>, [](const Ref<Object>& collection, const Ref<Object>& item) {
            if (!collection) throw platform::NullReferenceException();
            auto vector = platform::safe_cast<V>(collection);
            vector->Append(platform::safe_cast<E>(item));
          }};
}

// The traits of the platform types the tables name.
std::map<std::u16string, XamlTypeTraits, std::less<>> PlatformTraits() {
  namespace c = platform::xaml::controls;
  namespace m = platform::xaml::media;
  // The std::less<> comparator lets FindTraits search with a string view without building a
  // string.
  std::map<std::u16string, XamlTypeTraits, std::less<>> t;
  t[u"Windows.UI.Xaml.DependencyObject"] = ClassTraits<platform::xaml::DependencyObject>();
  t[u"Windows.UI.Xaml.Controls.UserControl"] = ClassTraits<c::UserControl>();
  t[u"Windows.UI.Xaml.Controls.ScrollViewer"] = ClassTraits<c::ScrollViewer>();
  t[u"Windows.UI.Xaml.Controls.Image"] = ClassTraits<c::Image>();
  t[u"Windows.UI.Xaml.Controls.Primitives.SelectorItem"] = ClassTraits<c::SelectorItem>();
  t[u"Windows.UI.Xaml.Media.Animation.Timeline"] = ClassTraits<m::animation::Timeline>();
  t[u"Windows.UI.Xaml.Media.Animation.ColorAnimation"] = ClassTraits<m::animation::ColorAnimation>();
  t[u"Windows.UI.Xaml.Media.Brush"] = ClassTraits<m::Brush>();
  t[u"Windows.UI.Xaml.Media.SolidColorBrush"] = ClassTraits<m::SolidColorBrush>();
  t[u"Windows.UI.Xaml.Media.ImageSource"] = ClassTraits<m::ImageSource>();
  t[u"Windows.UI.Xaml.Media.Imaging.BitmapImage"] = ClassTraits<m::imaging::BitmapImage>();
  t[u"Windows.Storage.StorageFile"] = ClassTraits<platform::storage::StorageFile>();
  t[u"Windows.Storage.StorageFolder"] = ClassTraits<platform::storage::StorageFolder>();
  t[u"Windows.Storage.Streams.IRandomAccessStream"] = ClassTraits<platform::storage::IRandomAccessStream>();
  t[u"Windows.Globalization.Calendar"] = ClassTraits<XamlCalendar>();
  t[u"Windows.Foundation.Collections.IVector<Windows.UI.Xaml.Media.Animation.ColorAnimation>"] =
      VectorTraits<m::animation::ColorAnimation>();
  // Strings: the item's text (an empty item is the empty text).
  using Strings = platform::Vector<String>;
  t[u"Windows.Foundation.Collections.IVector<String>"] = {
      &Is<Strings>, [](const Ref<Object>& collection, const Ref<Object>& item) {
        if (!collection) throw platform::NullReferenceException();
        auto vector = platform::safe_cast<Strings>(collection);
        // Items are not converted to text here, unlike a value set on a string member: a boxed
        // number is refused before anything is appended.
        if (item && !platform::is_box_of<String>(item)) throw platform::InvalidCastException();
        vector->Append(item ? platform::unbox<String>(item) : String());
      }};
  // The observable vector of objects, appended to as the vector it extends.
  using Objects = platform::Vector<Ref<Object>>;
  t[u"Windows.Foundation.Collections.IObservableVector<Object>"] = {
      &Is<platform::ObservableVector<Ref<Object>>>, [](const Ref<Object>& collection, const Ref<Object>& item) {
        if (!collection) throw platform::NullReferenceException();
        platform::safe_cast<Objects>(collection)->Append(item);
      }};
  return t;
}

struct Traits {
  std::mutex lock;
  std::map<std::u16string, XamlTypeTraits, std::less<>> by_name = PlatformTraits();
};

Traits& TheTraits() {
  // Built on first use, so registrations made by static initializers elsewhere find the platform
  // entries already there. It is not destroyed at exit, so late callers still have it.
  static auto* traits = new Traits();  // filled at start-up, kept for the process
  return *traits;
}

// The lock covers the search, not the use of the result. Map nodes stay put when other names are
// added, but entering the same name again overwrites the entry this pointer refers to.
// Registration therefore has to be over before results are in use.
const XamlTypeTraits* FindTraits(std::u16string_view type_name) {
  auto& t = TheTraits();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.by_name.find(type_name);
  return it == t.by_name.end() ? nullptr : &it->second;
}

// The screen's registration of a member row, or null.
const platform::xaml::markup::XamlMember* RegisteredMember(int row) {
  // The row indexes the table unchecked, so callers must pass a valid one. Only the members
  // registered on the owner itself are searched, not those of its bases.
  const auto& m = table::Members()[row];
  auto type = XamlTypes().GetXamlType(String(m.owner));
  if (!type) return nullptr;
  auto it = type->members.find(String(m.name));
  return it == type->members.end() ? nullptr : &it->second;
}

bool HasNoCallbacks(const table::MemberRow& m) { return m.Attachable() && m.target == u"System.IntPtr"; }

void CheckInstance(const Ref<Object>& instance, std::u16string_view type) {
  // Null is tested first because IsXamlInstanceOf answers false for it, which would turn a null
  // instance into an InvalidCastException.
  if (!instance) throw platform::NullReferenceException();
  if (!IsXamlInstanceOf(instance, type)) throw platform::InvalidCastException();
}

// The value as the member's setter takes it (see the header).
Ref<Object> CheckedValue(const Ref<Object>& value, table::ValueGroup group, std::u16string_view type) {
  switch (group) {
    case table::ValueGroup::String:
      // Null and boxed strings pass through unchanged; any other object is replaced by its boxed
      // text.
      if (!value || platform::is_box_of<String>(value)) return value;
      return platform::box(value->ToString());
    case table::ValueGroup::Value:
      if (!value) throw platform::NullReferenceException();
      if (!IsXamlInstanceOf(value, type)) throw platform::InvalidCastException();
      return value;
    case table::ValueGroup::Object:
      // Null is allowed here because a reference member can be cleared.
      if (value && !IsXamlInstanceOf(value, type)) throw platform::InvalidCastException();
      return value;
  }
  // Reached only by a group value outside the three enumerators.
  return value;
}

}  // namespace

// Replaces an entry of the same name, one of the platform's included.
void SetXamlTypeTraits(const String& type_name, XamlTypeTraits traits) {
  auto& t = TheTraits();
  std::lock_guard<std::mutex> g(t.lock);
  t.by_name[type_name.Str()] = std::move(traits);
}

bool IsXamlInstanceOf(const Ref<Object>& object, std::u16string_view type_name) {
  if (!object) return false;
  if (type_name == u"Object") return true;
  // Traits come before the name checks because a runtime class name does not tell which interfaces
  // or collection types an object supports. An entry without is_instance falls through to the
  // checks below.
  if (const auto* traits = FindTraits(type_name); traits && traits->is_instance) return traits->is_instance(object);
  if (type_name == u"String") return platform::is_box_of<String>(object);
  // Box types must match exactly and have no base walk: a boxed Int32 asked about as Double
  // returns false here.
  if (auto box_name = table::BoxNameOf(type_name); !box_name.empty()) {
    return dynamic_cast<const platform::IBox*>(object.get()) != nullptr &&
           object->GetRuntimeClassName().View() == box_name;
  }
  String name = object->GetRuntimeClassName();
  // Tries the object's own class name, then each base in turn. The guard stops the climb should
  // registered bases form a loop.
  for (int guard = 0; guard < 64 && !name.IsEmpty(); ++guard) {
    if (name.View() == type_name) return true;
    name = XamlBaseNameOf(name);
  }
  return false;
}

String XamlBaseNameOf(const String& name) {
  // The table's base for a program or platform entry of it, else the
  // screens' registration's, else the layer's own registry's.
  const int row = table::FindType(name.View());
  // System rows are passed over, so their base comes from the registries below, as it does for a
  // name the table lacks.
  if (row >= 0 && table::Types()[row].kind != table::Kind::System) return String(table::Types()[row].base);
  if (auto t = XamlTypes().GetXamlType(name)) return t->base_type;
  if (auto t = platform::xaml::markup::XamlTypeRegistry::Platform().GetXamlType(name)) return t->base_type;
  return {};
}

XamlCalendar::XamlCalendar() : calendar_(std::make_shared<platform::resources::Calendar>()) {}
XamlCalendar::XamlCalendar(std::shared_ptr<platform::resources::Calendar> calendar)
    : calendar_(std::move(calendar)) {}
XamlCalendar::~XamlCalendar() = default;

namespace xaml_binding {

namespace {

// The screen's accessors of a member row, looked up when first called (a
// record may be made before the screens register) and kept once found.
struct ScreenAccessors {
  explicit ScreenAccessors(int r) : row(r) {}
  // Whether the screen's registration is there (looked up until it is).
  bool Found() {
    // A failed lookup is not remembered. A call made too early throws, and the same thunk works
    // once the screen has registered. After success the accessors are copied, so later calls skip
    // the registry.
    if (!found) {
      if (const auto* registered = RegisteredMember(row)) {
        getter = registered->getter;
        setter = registered->setter;
        found = true;
      }
    }
    return found;
  }
  int row;
  bool found = false;
  std::function<Ref<Object>(const Ref<Object>&)> getter;
  std::function<void(const Ref<Object>&, const Ref<Object>&)> setter;
};

}  // namespace

XamlMember::Getter GetterOf(int row) {
  const auto& m = table::Members()[row];
  // An empty function, rather than a throwing thunk, tells the caller that the member has no
  // getter at all.
  if (HasNoCallbacks(m)) return {};
  // Shared by the copies of this thunk, so one successful lookup serves them all.
  auto screen = std::make_shared<ScreenAccessors>(row);
  // An attachable member is read from the element it is attached to, so the target type is checked
  // and not the owner. The captured view points at the table's text, which must outlive the thunk.
  const std::u16string_view instance_type = m.Attachable() ? m.target : m.owner;
  return [screen, instance_type](const Ref<Object>& instance) -> Ref<Object> {
    CheckInstance(instance, instance_type);
    // Comes after the instance check, so a wrong instance is reported as such even while no screen
    // has registered.
    if (!screen->Found() || !screen->getter) throw platform::NotImplementedException();
    return screen->getter(instance);
  };
}

XamlMember::Setter SetterOf(int row) {
  const auto& m = table::Members()[row];
  if (HasNoCallbacks(m) || m.ReadOnly()) return {};
  auto screen = std::make_shared<ScreenAccessors>(row);
  const std::u16string_view instance_type = m.Attachable() ? m.target : m.owner;
  const std::u16string_view value_type = m.type;
  const auto group = table::GroupOf(m.type);
  // The order decides which exception wins. With a null instance and a value of the wrong type, an
  // attachable member throws InvalidCastException for the value, an ordinary one
  // NullReferenceException for the instance.
  const bool value_first = m.Attachable();
  return [screen, instance_type, value_type, group, value_first](const Ref<Object>& instance,
                                                                  const Ref<Object>& value) {
    Ref<Object> checked;
    if (value_first) checked = CheckedValue(value, group, value_type);
    CheckInstance(instance, instance_type);
    if (!value_first) checked = CheckedValue(value, group, value_type);
    if (!screen->Found() || !screen->setter) throw platform::NotImplementedException();
    // Hands over the checked value, not the original, since a string member's value may have been
    // converted to text.
    screen->setter(instance, checked);
  };
}

// Looked up at once, unlike the thunks: asked before the screen registers, it returns null, and
// that answer does not update itself.
Ref<platform::xaml::DependencyProperty> DependencyPropertyOf(int row) {
  const auto* registered = RegisteredMember(row);
  return registered ? registered->dependency_property : nullptr;
}

XamlUserType::Activator ActivatorOf(int row) {
  const auto& t = table::Types()[row];
  if (!t.constructible) return {};
  // The calendar has no screen behind it, so it is made here and needs no registration.
  if (t.name == u"Windows.Globalization.Calendar") {
    return [] { return Ref<Object>(platform::make<XamlCalendar>()); };
  }
  const std::u16string_view name = t.name;
  return [name]() -> Ref<Object> {
    auto type = XamlTypes().GetXamlType(String(name));
    if (!type || !type->activator) throw platform::NotImplementedException();
    return type->activator();
  };
}

XamlUserType::CollectionAdd CollectionAddOf(int row) {
  const auto& t = table::Types()[row];
  // An empty item type marks a row that is no collection, which gets no add function.
  if (t.item_type.empty()) return {};
  const std::u16string_view name = t.name;
  return [name](const Ref<Object>& collection, const Ref<Object>& item) {
    // Traits are looked up by name at each call, so a screen may enter its collection's traits
    // after this thunk was made.
    const auto* traits = FindTraits(name);
    if (!traits || !traits->append) throw platform::NotImplementedException();
    traits->append(collection, item);
  };
}

// Follows the same cases as ActivatorOf without creating anything. The answer holds for the moment
// of the call and can turn true as screens register.
bool ActivatorBound(int type_row) {
  const auto& t = table::Types()[type_row];
  if (!t.constructible) return false;
  if (t.name == u"Windows.Globalization.Calendar") return true;
  auto type = XamlTypes().GetXamlType(String(t.name));
  return type && type->activator;
}

// Tests for append and not just for traits, since class traits exist without one.
bool CollectionAddBound(int type_row) {
  const auto& t = table::Types()[type_row];
  const auto* traits = t.item_type.empty() ? nullptr : FindTraits(t.name);
  return traits && traits->append;
}

// Reports what is registered, not what GetterOf returns: the table's own exclusions are not
// consulted.
bool GetterBound(int member_row) {
  const auto* registered = RegisteredMember(member_row);
  return registered && registered->getter;
}

bool SetterBound(int member_row) {
  const auto* registered = RegisteredMember(member_row);
  return registered && registered->setter;
}

}  // namespace xaml_binding

}  // namespace GUI
