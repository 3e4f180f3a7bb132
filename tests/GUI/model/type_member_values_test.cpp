// Values the markup hands to the model's type members: the empty text (the
// platform boxes it as null) and a value of another kind set the member's
// default instead of throwing out of the binding.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/model_types.h"
#include "platform/core/box.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"

namespace {

using platform::String;

class TypeMemberValuesTest : public ::testing::Test {
 protected:
  TypeMemberValuesTest() { GUI::RegisterModelTypes(registry_); }
  const platform::xaml::markup::XamlMember& Member(const char16_t* type, const char16_t* name) {
    auto m = registry_.FindMember(type, name);
    if (!m || !m->setter) throw std::runtime_error("no settable member");
    return *m;
  }

  platform::xaml::testing::XamlTestDriver driver_;
  platform::xaml::markup::XamlTypeRegistry registry_;
};

TEST_F(TypeMemberValuesTest, ContactTextMemberTakesTheEmptyText) {
  auto account = model_test::VelkinAccount();
  auto contact = account->CreateContact();
  const auto& nick = Member(u"GUI.CContact", u"Nick");
  nick.setter(contact, platform::box(String(u"Ann")));
  EXPECT_EQ(contact->Nick(), u"Ann");
  ASSERT_EQ(platform::box(String()), nullptr);
  EXPECT_NO_THROW(nick.setter(contact, platform::box(String())));
  EXPECT_EQ(contact->Nick(), u"");
}

TEST_F(TypeMemberValuesTest, ContactNumberMemberGivenAnotherKindTakesZero) {
  auto account = model_test::VelkinAccount();
  auto contact = account->CreateContact();
  const auto& unread = Member(u"GUI.CContact", u"UnreadMessageCount");
  unread.setter(contact, platform::box<std::int32_t>(3));
  EXPECT_EQ(contact->UnreadMessageCount(), 3);
  EXPECT_NO_THROW(unread.setter(contact, platform::box(String(u"many"))));
  EXPECT_EQ(contact->UnreadMessageCount(), 0);
}

}  // namespace
