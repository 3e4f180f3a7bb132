// How the rows of the program's type and member tables reach the screens'
// code: each row is bound, by name, to what the screens registered in
// GUI::XamlTypes() (activators, getters, setters), wrapped in the table's
// checks.
//
// Accessor thunks: a getter throws NullReferenceException for a null
// instance and InvalidCastException for an instance that is not of the
// owner (an attachable member: of its target type), then calls the screen's
// getter. A setter checks the instance the same way and the value by the
// member type's group: a string member takes any object's text (null as
// the empty text); a value-type member only a box of exactly its type (null:
// NullReferenceException, another box: InvalidCastException, so an Int32
// never reaches a Double); an object member an empty reference or an object
// of its type (InvalidCastException otherwise). An attachable member checks
// the value before it touches the element. Only then the screen's setter is
// called. A row whose code no screen registered throws
// NotImplementedException after the checks, and calls nothing.
//
// XamlTypeTraits answers for a type what its name alone cannot: whether an
// object is one (an interface, a collection of program items) and how to
// append an item to a collection of it. The platform types the tables name
// come with theirs; the screens enter the traits of their interfaces and
// collections beside their registrations.
// Threading: registration at start-up, calls on the UI thread.
// Failures: platform exceptions as above.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "GUI/xaml/xaml_type_entries.h"
#include "platform/core/object.h"
#include "platform/xaml/dependency_object.h"

namespace platform::resources {
class Calendar;
}

namespace GUI {

struct XamlTypeTraits {
  std::function<bool(const platform::Ref<platform::Object>& object)> is_instance;
  // Appends `item` to `collection`; InvalidCastException when either is not
  // of the collection's interface or element type (nothing appended).
  std::function<void(const platform::Ref<platform::Object>& collection, const platform::Ref<platform::Object>& item)>
      append;
};
void SetXamlTypeTraits(const platform::String& type_name, XamlTypeTraits traits);

// Whether `object` (not null) is of the type `type_name` names: "Object"
// takes any object; a value type a box of exactly that type; a type with
// traits answers through them; any other type by the object's runtime class
// name and its bases (the type table's, then the screens' registrations',
// then the layer's own registry).
bool IsXamlInstanceOf(const platform::Ref<platform::Object>& object, std::u16string_view type_name);
// The base type name of `type_name` by the same order; empty at the root.
platform::String XamlBaseNameOf(const platform::String& type_name);

// "Windows.Globalization.Calendar" as an object of the XAML layer: one
// platform calendar, shared with whoever holds it.
class XamlCalendar final : public platform::Object {
 public:
  // A calendar that holds now (the platform's default activation).
  XamlCalendar();
  explicit XamlCalendar(std::shared_ptr<platform::resources::Calendar> calendar);
  ~XamlCalendar() override;
  platform::String GetRuntimeClassName() const override { return u"Windows.Globalization.Calendar"; }
  const std::shared_ptr<platform::resources::Calendar>& Calendar() const { return calendar_; }

 private:
  std::shared_ptr<platform::resources::Calendar> calendar_;
};

namespace xaml_binding {

// The thunks of member row `row` (see above): no getter for a member without
// callbacks (System.ValueType.HashCodeOfPtr), no setter for a read-only one.
XamlTypeInfo::InfoProvider::XamlMember::Getter GetterOf(int row);
XamlTypeInfo::InfoProvider::XamlMember::Setter SetterOf(int row);
// The dependency property that carries member row `row`, when its screen
// registered one (markup bindings on the member bind it).
platform::Ref<platform::xaml::DependencyProperty> DependencyPropertyOf(int row);
// The activator and collection add of type row `row`: absent where the table
// has none; a thunk throwing NotImplementedException where no screen
// registered the code.
XamlTypeInfo::InfoProvider::XamlUserType::Activator ActivatorOf(int row);
XamlTypeInfo::InfoProvider::XamlUserType::CollectionAdd CollectionAddOf(int row);

// Whether the row's code is registered (for the rows the table gives code).
bool ActivatorBound(int type_row);
bool CollectionAddBound(int type_row);
bool GetterBound(int member_row);
bool SetterBound(int member_row);

}  // namespace xaml_binding

}  // namespace GUI
