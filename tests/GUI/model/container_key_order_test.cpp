// GUI::EntriesInKeyOrder and ContainersInKeyOrder: the entries of a value
// container by key, compared as unsigned UTF-16 code units.
#include "GUI/model/container_key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/box.h"

namespace {

using GUI::CValueContainer;
using platform::Ref;
using platform::String;

// Fills value containers with keys in scrambled order and checks the order in which the helpers
// return the entries. KeysOf reduces entries to plain strings, so that one comparison covers both
// order and completeness.
std::vector<std::u16string> KeysOf(const std::vector<Ref<GUI::CValueContainerPair>>& entries) {
  std::vector<std::u16string> keys;
  for (const auto& entry : entries) keys.push_back(entry->Key().Str());
  return keys;
}

TEST(ContainerKeyOrderTest, KeysCompareAsUnsignedCodeUnits) {
  auto c = platform::make<CValueContainer>();
  // The digits are not read as numbers: a10 precedes a2 because 1 is below 2. U+FF01 would be
  // negative as a signed 16-bit value and come first; unsigned, it comes last.
  for (const char16_t* key : {u"b", u"a10", u"\uff01", u"a2", u"\u00e9", u"a", u"A"}) {
    c->SetValue(String(key), platform::box(1));
  }
  EXPECT_EQ(KeysOf(GUI::EntriesInKeyOrder(c)),
            (std::vector<std::u16string>{u"A", u"a", u"a10", u"a2", u"b", u"\u00e9", u"\uff01"}));
  EXPECT_TRUE(GUI::EntriesInKeyOrder(nullptr).empty());
}

TEST(ContainerKeyOrderTest, ManyEntriesComeOutSortedWithTheirValues) {
  auto c = platform::make<CValueContainer>();
  std::vector<std::u16string> expected;
  for (int i = 0; i < 3000; ++i) {
    // 7919 shares no factor with 3000, so the products hit each number from 0 to 2999 exactly
    // once, out of order: 0, 1919, 838 and so on.
    const auto n = std::to_string((i * 7919) % 3000);
    const std::u16string key(n.begin(), n.end());
    expected.push_back(key);
    auto nested = platform::make<CValueContainer>();
    nested->SetValue(u"key", platform::box(String(key)));
    // Every third value is not a container: ContainersInKeyOrder passes it by.
    if (i % 3 == 0) {
      c->SetValue(String(key), platform::box(i));
    } else {
      c->SetValue(String(key), nested);
    }
  }
  std::sort(expected.begin(), expected.end());
  const auto entries = GUI::EntriesInKeyOrder(c);
  EXPECT_EQ(KeysOf(entries), expected);
  std::vector<std::u16string> nested_keys;
  for (const auto& nested : GUI::ContainersInKeyOrder(c)) {
    nested_keys.push_back(platform::try_unbox<String>(nested->GetValue(u"key"))->Str());
  }
  // Of 3000 values, the 1000 with i divisible by 3 are boxed integers, which leaves 2000
  // containers.
  EXPECT_EQ(nested_keys.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(nested_keys.begin(), nested_keys.end()));
}

}  // namespace
