// The authorisation request block on a UI loop with the test driver: the
// rebuild from its record (a known contact collapses both rows for good),
// the add form folding between 0 and 130 on the clock, the choice row back
// only when a cancel's fold completes, the events and their fields, the
// guards at 130 and 0, and a rebinding of the same record that keeps what
// the user typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/contactlist/auth_message_propose_text_block.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace auth_message_propose_text_block_test {
namespace {

using GUI::AuthMessageProposeTextBlock;
using GUI::CAddContactEventArgs;
using GUI::CAuthMessageTextBlockData;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using xaml::Visibility;

// Plays a user answering a request: a test binds a record built by Record, clicks buttons, moves
// the test clock by hand and reads the choice row, the form height and the event log. Add hides
// the choices and unfolds the form; from there cancel leads back to the choices, while confirm
// ends with both out of sight. Handlers attached to the block append to events_ and args_
// together, so in the fixture's log one index describes one event. Because time moves only through
// AdvanceClock, a fold can be examined halfway.
class AuthMessageProposeTextBlockTest : public ::testing::Test {
 protected:
  AuthMessageProposeTextBlockTest() {
    contact_->Login(u"olga");
    contact_->Nick(u"Olga");
    // Temporary is the state in which the block offers its choices; clearing it makes the contact
    // a known one.
    contact_->IsTemporary(true);
    home_->Nick(u"Home");
    work_->Nick(u"Work");
    driver_.SetContent(block_);
    driver_.RunIdle();
    const auto record = [this](const char* name) {
      // The name is captured by value because the handler outlives the call that made it. The
      // sender is compared with block_ as it stands when the event arrives.
      return [this, name](const Ref<platform::Object>& sender, const Ref<CAddContactEventArgs>& e) {
        EXPECT_EQ(sender, Ref<platform::Object>(block_));
        events_.push_back(name);
        args_.push_back(e);
      };
    };
    block_->AuthorizeContact.add(record("authorize"));
    block_->IgnoreContact.add(record("ignore"));
    block_->RejectAuthorization.add(record("reject"));
  }

  Ref<CAuthMessageTextBlockData> Record(std::vector<Ref<GUI::CGroup>> groups) {
    auto data = make<CAuthMessageTextBlockData>();
    data->Text(u"Please add me");
    data->Contact(contact_);
    data->ContactNick(u"Olga");
    auto list = make<CAuthMessageTextBlockData::GroupList>();
    for (const auto& group : groups) {
      // The group list takes data sources rather than groups, so each group is wrapped, in the
      // order given; that order decides what a selected index means.
      auto source = make<GUI::CGroupDataSource>();
      source->Group(group);
      list->Append(source);
    }
    // With no groups this sets an empty list, not a null one.
    data->Groups(list);
    return data;
  }
  Visibility Choices() const { return block_->mpAuthControlBlock->Visibility(); }
  double FormHeight() const { return block_->mpAuthAddBlock->Height(); }
  void Unfold() {
    driver_.Click(block_->mpAuthMessageAdd);
    // 400 ms is well past the 250 ms of the slide, so the form rests at 130 afterwards.
    driver_.AdvanceClock(400);
  }

  // Members are built in this order: the driver, app and dispatcher exist before the model objects
  // and the block, and account_ must precede contact_, which it creates.
  xaml::testing::XamlTestDriver driver_;
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<GUI::CBaseIM> account_ = model_test::VelkinAccount();
  Ref<GUI::CContact> contact_ = account_->CreateContact();
  Ref<GUI::CGroup> home_ = make<GUI::CGroup>(String(u"home"));
  Ref<GUI::CGroup> work_ = make<GUI::CGroup>(String(u"work"));
  Ref<AuthMessageProposeTextBlock> block_ = make<AuthMessageProposeTextBlock>();
  std::vector<std::string> events_;
  std::vector<Ref<CAddContactEventArgs>> args_;
};

TEST_F(AuthMessageProposeTextBlockTest, RebuildShowsTheRecord) {
  EXPECT_EQ(Choices(), Visibility::Visible);
  EXPECT_EQ(FormHeight(), 0.0);
  block_->AuthText(Record({home_, work_}));
  EXPECT_EQ(block_->mpRichTextBlock->PlainText(), u"Please add me");
  EXPECT_EQ(block_->mpRichTextBlock->Blocks()->Size(), 1u);
  EXPECT_EQ(block_->mpInputAddWithNameText->Text(), u"Olga");
  // The first group is preselected, so confirming without touching the list would pick home_.
  EXPECT_EQ(block_->mpInputAddToGroup->SelectedIndex(), 0);
  EXPECT_EQ(Choices(), Visibility::Visible);
}

TEST_F(AuthMessageProposeTextBlockTest, AKnownContactStaysCollapsed) {
  contact_->IsTemporary(false);
  block_->AuthText(Record({home_}));
  EXPECT_EQ(Choices(), Visibility::Collapsed);
  EXPECT_EQ(block_->mpAuthAddBlock->Visibility(), Visibility::Collapsed);
  EXPECT_EQ(block_->mpRichTextBlock->PlainText(), u"Please add me");
  // A later request of a contact not in the list shows nothing more.
  contact_->IsTemporary(true);
  // Record returns a new object, so this is a real change of value, and the rebuild still does not
  // bring back the collapsed rows.
  block_->AuthText(Record({home_}));
  EXPECT_EQ(Choices(), Visibility::Collapsed);
  EXPECT_EQ(block_->mpAuthAddBlock->Visibility(), Visibility::Collapsed);
}

TEST_F(AuthMessageProposeTextBlockTest, AddThenCancelShowsTheChoicesOnlyAfterTheFold) {
  block_->AuthText(Record({home_}));
  driver_.Click(block_->mpAuthMessageAdd);
  // Checked before the clock moves: the choices go at the click, not at the end of the slide.
  EXPECT_EQ(Choices(), Visibility::Collapsed);
  driver_.AdvanceClock(100);
  EXPECT_GT(FormHeight(), 0.0);
  EXPECT_LT(FormHeight(), 130.0);
  driver_.AdvanceClock(300);  // a second at speed 4 is 250 ms
  EXPECT_EQ(FormHeight(), 130.0);

  driver_.Click(block_->mpCancelButton);
  driver_.AdvanceClock(100);
  EXPECT_GT(FormHeight(), 0.0);
  // At 100 of 250 ms the form is still folding, so the choices must wait; the next 300 ms pass the
  // end and bring them back.
  EXPECT_EQ(Choices(), Visibility::Collapsed);
  driver_.AdvanceClock(300);
  EXPECT_EQ(FormHeight(), 0.0);
  EXPECT_EQ(Choices(), Visibility::Visible);
  // Opening the form and cancelling it is no answer, so no handler may have run.
  EXPECT_TRUE(events_.empty());
}

TEST_F(AuthMessageProposeTextBlockTest, AddThenConfirmRaisesAuthorizeWithTheFormsFields) {
  block_->AuthText(Record({home_, work_}));
  Unfold();
  block_->mpInputAddToGroup->SelectedIndex(1);
  // The box was filled with "Olga" by the rebuild; it is emptied so that the typed name stands
  // alone.
  block_->mpInputAddWithNameText->Text(String());
  driver_.TypeText(block_->mpInputAddWithNameText, u"Olga K.");
  driver_.Click(block_->mpAuthContactButton);
  ASSERT_EQ(events_, (std::vector<std::string>{"authorize"}));
  const auto& e = args_[0];
  EXPECT_EQ(e->Contact(), contact_);
  // Index 1 of home_, work_ is work_, which shows that the selection is used and not the default
  // first group.
  EXPECT_EQ(e->Group(), work_);
  EXPECT_EQ(e->AuthMessage(), u"Please add me");
  EXPECT_EQ(e->FriendlyName(), u"Olga K.");
  driver_.AdvanceClock(400);
  EXPECT_EQ(FormHeight(), 0.0);
  // Unlike after a cancel, the finished fold does not restore the choices, because the request has
  // been answered.
  EXPECT_EQ(Choices(), Visibility::Collapsed);
}

TEST_F(AuthMessageProposeTextBlockTest, ConfirmWithoutGroupsOrNameSendsThemEmpty) {
  block_->AuthText(Record({}));
  // An empty list has nothing to select, so the index is -1, and confirming then passes a null
  // group instead of being refused.
  EXPECT_EQ(block_->mpInputAddToGroup->SelectedIndex(), -1);
  Unfold();
  block_->mpInputAddWithNameText->Text(String());
  driver_.Click(block_->mpAuthContactButton);
  ASSERT_EQ(args_.size(), 1u);
  EXPECT_FALSE(args_[0]->Group());
  EXPECT_TRUE(args_[0]->FriendlyName().IsEmpty());
}

TEST_F(AuthMessageProposeTextBlockTest, RejectAndIgnoreCarryOnlyTheContact) {
  for (const char* which : {"reject", "ignore"}) {
    SCOPED_TRACE(which);
    events_.clear();
    args_.clear();
    auto block = make<AuthMessageProposeTextBlock>();
    // An answered block keeps its choices hidden, so each pass needs a new one. Storing it in
    // block_ points Choices and FormHeight at it; the fixture's handlers stay on the old block, so
    // new ones are attached.
    block_ = block;
    // Listens for the wrong event too, so that a stray authorize would break the exact comparison
    // of the log.
    block_->AuthorizeContact.add([this](auto, auto) { events_.push_back("authorize"); });
    block_->IgnoreContact.add([this](auto, const Ref<CAddContactEventArgs>& e) {
      events_.push_back("ignore");
      args_.push_back(e);
    });
    block_->RejectAuthorization.add([this](auto, const Ref<CAddContactEventArgs>& e) {
      events_.push_back("reject");
      args_.push_back(e);
    });
    driver_.SetContent(block_);
    block_->AuthText(Record({home_}));
    // The form is folded: it stays at 0 and the choice row stays hidden.
    driver_.Click(std::string(which) == "reject" ? block_->mpAuthMessageReject : block_->mpAuthMessageIgnore);
    ASSERT_EQ(events_, (std::vector<std::string>{which}));
    EXPECT_EQ(args_[0]->Contact(), contact_);
    EXPECT_FALSE(args_[0]->Group());
    EXPECT_TRUE(args_[0]->AuthMessage().IsEmpty());
    EXPECT_TRUE(args_[0]->FriendlyName().IsEmpty());
    // Long enough for a 250 ms fold to start and finish, so a completion that wrongly showed the
    // choices would be seen.
    driver_.AdvanceClock(1000);
    EXPECT_EQ(FormHeight(), 0.0);
    EXPECT_EQ(Choices(), Visibility::Collapsed);
  }
}

TEST_F(AuthMessageProposeTextBlockTest, UnfoldAt130AndFoldAt0DoNothing) {
  block_->AuthText(Record({home_}));
  // Cancel on a folded form: no animation, no change.
  driver_.Click(block_->mpCancelButton);
  driver_.AdvanceClock(50);
  EXPECT_EQ(FormHeight(), 0.0);
  EXPECT_EQ(Choices(), Visibility::Visible);
  Unfold();
  // Add again at exactly 130: nothing starts from 0.
  driver_.Click(block_->mpAuthMessageAdd);
  // A short step is needed here: a slide restarted from 0 would be well below 130 after 50 ms, but
  // after the full 250 ms it would be back at 130 and go unnoticed.
  driver_.AdvanceClock(50);
  EXPECT_EQ(FormHeight(), 130.0);
}

TEST_F(AuthMessageProposeTextBlockTest, RebindingTheSameRecordKeepsWhatWasTypedWhileTheSetterRefills) {
  auto record = Record({home_, work_});
  block_->SetValue(AuthMessageProposeTextBlock::AuthTextProperty(), record);
  EXPECT_EQ(block_->AuthText(), record);
  block_->mpInputAddWithNameText->Text(String());
  driver_.TypeText(block_->mpInputAddWithNameText, u"typed");
  block_->mpInputAddToGroup->SelectedIndex(1);
  // Goes through the property system, where storing the same reference is no change, so no rebuild
  // runs and the typed name and index 1 survive.
  block_->SetValue(AuthMessageProposeTextBlock::AuthTextProperty(), record);
  EXPECT_EQ(block_->mpInputAddWithNameText->Text(), u"typed");
  EXPECT_EQ(block_->mpInputAddToGroup->SelectedIndex(), 1);
  // The setter itself rebuilds: the nick and the first group come back.
  block_->AuthText(record);
  EXPECT_EQ(block_->mpInputAddWithNameText->Text(), u"Olga");
  EXPECT_EQ(block_->mpInputAddToGroup->SelectedIndex(), 0);
  // A record whose contact is gone is kept and changes nothing.
  auto orphan = make<CAuthMessageTextBlockData>();
  orphan->Text(u"other");
  // The record has no contact: the property takes it, but the rebuild stops short and the earlier
  // message stays on screen.
  block_->AuthText(orphan);
  EXPECT_EQ(block_->AuthText(), orphan);
  EXPECT_EQ(block_->mpRichTextBlock->PlainText(), u"Please add me");
}

}  // namespace
}  // namespace auth_message_propose_text_block_test
