// The add-connectors block: its view, parts and captions, the account it
// holds weakly (through its holder, too), the four buttons wired and no
// other id, and clicks that change nothing.
#include <gtest/gtest.h>

#include "GUI/main/add_connectors_block.h"
#include "GUI/model/active_controls.h"
#include "platform/xaml/controls/buttons.h"
#include "tests/GUI/main/main_screen_fixture.h"
#include "tests/GUI/model/model_test_support.h"

namespace main_screen_test {
namespace {

using GUI::AddConnectorsBlock;

// Checks AddConnectorsBlock on its own and inside an account. The block loads its view when it is
// made, takes an account through IM without keeping it alive, and gets its buttons through
// Connect, by id. The last test then puts the block in the window and clicks each child of
// mpActiveView, to show that neither the account nor the sent traffic changes. MainScreenTest
// supplies the driver and Sent.
class AddConnectorsBlockTest : public MainScreenTest {};

TEST_F(AddConnectorsBlockTest, ViewPartsAndCaptions) {
  auto block = make<AddConnectorsBlock>();
  EXPECT_TRUE(block->IsLoadedComponent());
  EXPECT_FALSE(block->IM());
  ASSERT_TRUE(block->mpActiveView);
  EXPECT_EQ(block->mpActiveView->Children()->Size(), 4u);
  const std::pair<Ref<xaml::controls::TextBlock>, const char*> captions[] = {
      {block->mpAddSorvaniText, "Connect your Sorvani account"},
      {block->mpAddBrellocText, "Connect your Brelloc account"},
      {block->mpAddFBText, "Connect your Facebook account"},
      {block->mpAddTazuText, "Connect your Tazu account"},
  };
  for (const auto& [text, caption] : captions) {
    ASSERT_TRUE(text) << caption;
    EXPECT_EQ(text->Text().ToUtf8(), caption);
  }
  auto part = block->mpAddFBText;
  // A second call must keep the parts already found; otherwise references taken earlier would
  // point at elements no longer shown.
  block->InitializeComponent();
  EXPECT_EQ(block->mpAddFBText, part);
}

TEST_F(AddConnectorsBlockTest, HoldsItsAccountWeakly) {
  auto account = model_test::VelkinAccount(u"me@velkin.net");
  // The holder returns the same block on a second call, and that block already knows the account
  // it belongs to.
  auto held = account->ActiveControls()->AddConnectorsBlock();
  EXPECT_EQ(account->ActiveControls()->AddConnectorsBlock(), held);
  EXPECT_EQ(held->IM(), account);

  auto block = make<AddConnectorsBlock>();
  {
    // The inner scope drops the last reference to this account, so a block that held it strongly
    // would still return it afterwards.
    auto other = model_test::TazuAccount(u"123456");
    block->IM(other);
    EXPECT_EQ(block->IM(), other);
  }
  EXPECT_FALSE(block->IM());  // the account is gone; the block stays usable
  block->IM(account);
  EXPECT_EQ(block->IM(), account);
  block->IM(nullptr);
  EXPECT_FALSE(block->IM());
}

TEST_F(AddConnectorsBlockTest, FourButtonsWiredAndClicksChangeNothing) {
  auto block = make<AddConnectorsBlock>();
  // Ids on both sides of the range 1 to 4 are accepted silently and leave Click without a handler.
  for (std::int32_t id : {0, 5, -1, 100}) {
    auto button = make<xaml::controls::Button>();
    block->Connect(id, button);
    EXPECT_EQ(button->Click.size(), 0u) << id;
  }
  for (std::int32_t id = 1; id <= 4; ++id) {
    auto button = make<xaml::controls::Button>();
    block->Connect(id, button);
    EXPECT_EQ(button->Click.size(), 1u) << id;
    // A known id with an element that is no Button throws, so markup and ids have to agree.
    EXPECT_THROW(block->Connect(id, make<xaml::controls::TextBlock>()), platform::InvalidCastException) << id;
  }

  auto account = model_test::VelkinAccount(u"me@velkin.net");
  block->IM(account);
  driver_.SetContent(block);
  driver_.RunIdle();
  // safe_cast throws on a child that is no button, so the loop also proves that the four children
  // are buttons.
  for (std::uint32_t i = 0; i < block->mpActiveView->Children()->Size(); ++i) {
    auto button = platform::safe_cast<xaml::controls::Button>(block->mpActiveView->Children()->GetAt(i));
    EXPECT_TRUE(driver_.Click(button)) << i;
  }
  EXPECT_EQ(block->IM(), account);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace main_screen_test
