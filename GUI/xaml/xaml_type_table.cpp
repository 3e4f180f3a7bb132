/*
 * Turns the data file into three constant row arrays and answers look-ups by row number. The file
 * is included once per array, with a different macro each time. The first look-up that needs them
 * builds the hash indexes, which also checks the data and aborts the process when it is
 * inconsistent. After that the exported functions only read. GroupOf and BoxNameOf stay outside
 * the indexes and scan a short list of value types.
 */
#include "GUI/xaml/xaml_type_table.h"

#include <array>
#include <cstdlib>

namespace GUI::xaml_table {

namespace {

// The tokens of the data file.
constexpr bool Yes = true;
constexpr bool No = false;
// Flags are single bits, so a row can combine them: RO | DP is 3.
constexpr std::uint8_t RO = kReadOnly;
constexpr std::uint8_t DP = kDependencyProperty;
constexpr std::uint8_t AT = kAttachable;

// A type's row number is its position in the data file; the indexes and the exported functions use
// that number.
constexpr TypeRow kTypes[] = {
#define XAML_TYPE(name, kind, group, base, constructible, item, bindable) \
  {name, Kind::kind, Group::group, base, constructible, item, bindable},
#include "GUI/xaml/xaml_type_table.def"
};

constexpr EnumValueRow kEnumValues[] = {
#define XAML_ENUM_VALUE(type, name, value) {type, name, value},
#include "GUI/xaml/xaml_type_table.def"
};

// The long name is joined from adjacent string literals at compile time, so owner and name must be
// literals in the data.
constexpr MemberRow kMembers[] = {
#define XAML_MEMBER(owner, name, type, flags, target) {owner, name, owner u"." name, type, flags, target},
#include "GUI/xaml/xaml_type_table.def"
};

constexpr std::size_t kTypeCount = std::size(kTypes);
constexpr std::size_t kMemberCount = std::size(kMembers);

// FNV-1a over the UTF-16 units, with an optional seed for the owner.
constexpr std::uint32_t Hash(std::u16string_view s, std::uint32_t seed = 0) {
  // Seed 0 leaves the usual start value; the multiplication spreads neighbouring owner rows over
  // the whole word.
  std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (char16_t c : s) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  return h;
}

// Open addressing over row numbers; a slot holds row + 1, 0 when free.
template <std::size_t Slots>
class Index {
 public:
  // The mask replaces a modulo only for powers of two: with 512 slots, hash 1000 gives 1000 & 511
  // = 488.
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");
  template <class Key>
  void Insert(std::uint32_t hash, std::uint16_t row, Key same) {
    // Probing wraps from the last slot to slot 0 and has no other bound, so a free slot must
    // remain.
    for (std::size_t i = hash & (Slots - 1);; i = (i + 1) & (Slots - 1)) {
      if (slots_[i] == 0) {
        // Row 0 is stored as 1, which keeps it distinct from a free slot.
        slots_[i] = static_cast<std::uint16_t>(row + 1);
        return;
      }
      if (same(slots_[i] - 1)) std::abort();  // a name twice in the data: the table is broken
    }
  }
  template <class Key>
  int Find(std::uint32_t hash, Key same) const {
    for (std::size_t i = hash & (Slots - 1);; i = (i + 1) & (Slots - 1)) {
      // Rows are never removed, so a free slot proves the key is absent.
      if (slots_[i] == 0) return -1;
      if (same(slots_[i] - 1)) return slots_[i] - 1;
    }
  }

 private:
  std::array<std::uint16_t, Slots> slots_{};
};

struct Indexes {
  Index<512> types;
  Index<1024> members;
  Index<1024> members_by_owner;  // (owner row, short name)
  std::array<Range, kTypeCount> member_ranges{};
  std::array<Range, kTypeCount> enum_ranges{};
  std::array<std::int16_t, kMemberCount> owners{};

  Indexes() {
    // Less than half full keeps probes short and guarantees the free slot that ends an
    // unsuccessful search.
    static_assert(kTypeCount < 512 / 2 && kMemberCount < 1024 / 2, "indexes at most half full");
    // Types go in first, because the member and enum loops below look their owners up in this
    // index.
    for (std::uint16_t t = 0; t < kTypeCount; ++t) {
      types.Insert(Hash(kTypes[t].name), t, [&](int row) { return kTypes[row].name == kTypes[t].name; });
    }
    for (std::uint16_t m = 0; m < kMemberCount; ++m) {
      const auto& row = kMembers[m];
      members.Insert(Hash(row.long_name), m, [&](int r) { return kMembers[r].long_name == row.long_name; });
      const int owner = FindTypeRow(row.owner);
      if (owner < 0) std::abort();  // every owner is a type of the table
      owners[m] = static_cast<std::int16_t>(owner);
      // Seeding with the owner row and comparing both parts lets two owners have members of the
      // same short name.
      members_by_owner.Insert(Hash(row.name, static_cast<std::uint32_t>(owner)), m, [&](int r) {
        return owners[r] == owner && kMembers[r].name == row.name;
      });
      auto& range = member_ranges[owner];
      // With members at rows 10, 11 and 12, first stays 10 and count reaches 3; a further one at
      // row 20 fails the check, since 10 + 3 is not 20.
      if (range.count == 0) range.first = m;
      if (range.first + range.count != m) std::abort();  // an owner's members stand together
      ++range.count;
    }
    for (std::uint16_t e = 0; e < std::size(kEnumValues); ++e) {
      const int type = FindTypeRow(kEnumValues[e].type);
      if (type < 0) std::abort();
      auto& range = enum_ranges[type];
      if (range.count == 0) range.first = e;
      if (range.first + range.count != e) std::abort();
      ++range.count;
    }
  }

  // The constructor calls this while the indexes are being built, so it must not go through
  // TheIndexes(), whose static would still be initialising.
  int FindTypeRow(std::u16string_view name) const {
    return types.Find(Hash(name), [&](int row) { return kTypes[row].name == name; });
  }
};

const Indexes& TheIndexes() {
  static const Indexes* indexes = new Indexes();  // made once, kept for the process
  return *indexes;
}

// Pairs of value type and box name. A listing here is also what makes GroupOf answer Value.
constexpr std::u16string_view kValueTypes[][2] = {
    {u"Boolean", u"Windows.Foundation.IReference`1<Boolean>"},
    {u"Int32", u"Windows.Foundation.IReference`1<Int32>"},
    {u"UInt32", u"Windows.Foundation.IReference`1<UInt32>"},
    {u"Int64", u"Windows.Foundation.IReference`1<Int64>"},
    {u"Double", u"Windows.Foundation.IReference`1<Double>"},
    {u"Guid", u"Windows.Foundation.IReference`1<Guid>"},
    {u"Windows.Foundation.DateTime", u"Windows.Foundation.DateTime"},
    {u"Windows.UI.Color", u"Windows.UI.Color"},
    {u"Windows.UI.Xaml.Thickness", u"Windows.UI.Xaml.Thickness"},
    {u"Windows.UI.Xaml.Visibility", u"Windows.UI.Xaml.Visibility"},
    {u"Windows.UI.Xaml.Controls.Orientation", u"Windows.UI.Xaml.Controls.Orientation"},
    {u"GUI.ContactServiceType", u"GUI.ContactServiceType"},
};

}  // namespace

std::span<const TypeRow> Types() { return kTypes; }
std::span<const MemberRow> Members() { return kMembers; }
std::span<const EnumValueRow> EnumValues() { return kEnumValues; }

ValueGroup GroupOf(std::u16string_view type_name) {
  if (type_name == u"String") return ValueGroup::String;
  // Int32 has a box name and gives Value; a name that is not listed, even an unknown one, gives
  // Object.
  return BoxNameOf(type_name).empty() ? ValueGroup::Object : ValueGroup::Value;
}

std::u16string_view BoxNameOf(std::u16string_view type_name) {
  for (const auto& v : kValueTypes) {
    if (v[0] == type_name) return v[1];
  }
  return {};
}

int FindType(std::u16string_view full_name) { return TheIndexes().FindTypeRow(full_name); }

int FindMember(std::u16string_view long_name) {
  return TheIndexes().members.Find(Hash(long_name), [&](int r) { return kMembers[r].long_name == long_name; });
}

// Finds only members registered by this very type; a caller that wants inherited ones has to walk
// the bases itself.
int FindMemberOf(int type, std::u16string_view short_name) {
  if (type < 0 || static_cast<std::size_t>(type) >= kTypeCount) return -1;
  const auto& ix = TheIndexes();
  return ix.members_by_owner.Find(Hash(short_name, static_cast<std::uint32_t>(type)), [&](int r) {
    return ix.owners[r] == type && kMembers[r].name == short_name;
  });
}

Range MembersOf(int type) {
  // An invalid row gives the same empty range as a type without members, so check count before
  // using first, as 0 is also a real row.
  if (type < 0 || static_cast<std::size_t>(type) >= kTypeCount) return {};
  return TheIndexes().member_ranges[type];
}

Range EnumValuesOf(int type) {
  if (type < 0 || static_cast<std::size_t>(type) >= kTypeCount) return {};
  return TheIndexes().enum_ranges[type];
}

int OwnerOf(int member) {
  if (member < 0 || static_cast<std::size_t>(member) >= kMemberCount) return -1;
  return TheIndexes().owners[member];
}

}  // namespace GUI::xaml_table
