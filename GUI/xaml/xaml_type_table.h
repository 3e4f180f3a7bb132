// The program's XAML type and member tables (xaml_type_table.def) as rows,
// with the look-ups the metadata provider makes over them.
//
// The type table holds 199 names (system, platform and program types), the
// member table the 484 members the program's types offer to markup and
// bindings. A type's members are the member rows of that owner, in the
// order it registers them. Names compare exactly (ordinal, case-sensitive).
// Look-ups go through hash indexes made once, on first use: each costs one
// hash of the name and a short probe, allocates nothing, and answers -1 for
// a name the table does not hold.
// Threading: the rows are constants; the indexes are made thread-safely.
// Failures: none.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace GUI::xaml_table {

enum class Kind : std::uint8_t { System, Metadata, Custom };
// Where a type sits in the table (the program types by what they derive from).
enum class Group : std::uint8_t {
  System,
  Metadata,
  Page,
  UserControl,
  OtherControl,
  OnDependencyObject,
  OnObject,
  Derived,
  Interface,
  Enum,
};

struct TypeRow {
  std::u16string_view name;
  Kind kind;
  Group group;
  std::u16string_view base;  // empty: none
  bool constructible;
  std::u16string_view item_type;  // a collection's element type; empty: no collection
  bool bindable;
};

struct EnumValueRow {
  std::u16string_view type;
  std::u16string_view name;
  std::int32_t value;
};

inline constexpr std::uint8_t kReadOnly = 1;
inline constexpr std::uint8_t kDependencyProperty = 2;
inline constexpr std::uint8_t kAttachable = 4;

struct MemberRow {
  std::u16string_view owner;
  std::u16string_view name;
  std::u16string_view long_name;  // owner "." name
  std::u16string_view type;
  std::uint8_t flags;
  std::u16string_view target;  // the type an attachable member attaches to
  bool ReadOnly() const { return (flags & kReadOnly) != 0; }
  bool DependencyProperty() const { return (flags & kDependencyProperty) != 0; }
  bool Attachable() const { return (flags & kAttachable) != 0; }
};

// How a member's getter and setter carry its value.
enum class ValueGroup : std::uint8_t {
  String,  // a boxed string; the setter takes any object's text
  Value,   // a box of exactly the member's value type
  Object,  // the reference itself, of the member's type or empty
};
ValueGroup GroupOf(std::u16string_view type_name);
// The runtime class name a box of the value type `type_name` answers
// ("Windows.Foundation.IReference`1<Int32>", "Windows.UI.Color").
std::u16string_view BoxNameOf(std::u16string_view type_name);

std::span<const TypeRow> Types();
std::span<const MemberRow> Members();
std::span<const EnumValueRow> EnumValues();

struct Range {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
};

// Row numbers, -1 when the table does not hold the name.
int FindType(std::u16string_view full_name);
int FindMember(std::u16string_view long_name);
// A member the type registers under its short name.
int FindMemberOf(int type, std::u16string_view short_name);
// The rows of a type's members and enum values.
Range MembersOf(int type);
Range EnumValuesOf(int type);
// The type row of a member's owner.
int OwnerOf(int member);

}  // namespace GUI::xaml_table
