// The stored logins reach the core: what CRootLogins::Serialize writes is
// read by the core's own login records, through a running root dispatcher
// with the real IM container (the end-to-end rig of the dispatcher suites).
#include <gtest/gtest.h>

#include "GUI/login/root_logins.h"
#include "tests/core/dispatcher/container/container_test_support.h"

namespace {

using container_test::ContainerFixture;

class RootLoginsCoreTest : public ContainerFixture {};

TEST_F(RootLoginsCoreTest, OneLoginOnBothNetworksGivesTheCoreTwoStoredAccounts) {
  Start();
  GUI::CRootLogins roots;
  for (const char16_t* protocol : {u"velkin", u"tazu"}) {
    auto r = roots.CreateLoginData(protocol);
    r->Login(u"ann");
    r->Password(u"pw");
    r->SavePassword(true);
    r->Active(protocol == std::u16string_view(u"velkin"));
    roots.Logins()->Append(r);
  }
  auto list = platform::make<GUI::CValueContainer>();
  roots.Serialize(list);
  Post(&IGuiRootDispatcher::SetRootLogins, list);

  auto saved = store_->SavedLogins();
  ASSERT_TRUE(saved);
  const auto& records = saved->GetLogins();
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::string> accounts;
  for (const auto& record : records) {
    accounts.push_back(container_test::Narrow(record->GetLogin()) + "/" + container_test::Narrow(record->GetProtocol()));
  }
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{"ann/tazu", "ann/velkin"}));
}

}  // namespace
