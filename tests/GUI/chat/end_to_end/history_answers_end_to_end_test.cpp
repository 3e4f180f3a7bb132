// The answers to an authorisation request end to end: the request row of a
// chat's history control, its block's buttons pressed through the test
// driver, and the requests reaching a test session of the account through
// the real GUI and root dispatchers, in order and with their exact keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/resource_texts.h"
#include "GUI/chat/history_control.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/contactlist/auth_message_propose_text_block.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/search/search_contact_data_item.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace history_answers_end_to_end_test {
namespace {

using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// The factory writes the control it makes into the given pointer, so the tests can look at the one
// the dispatcher uses. The target must outlive the returned parts, because the lambda keeps its
// address.
GUI::CGUIDispatcher::Parts WithMainControl(Ref<GUI::MainControl>* main) {
  GUI::CGUIDispatcher::Parts parts;
  parts.mainControl = [main] {
    *main = platform::make<GUI::MainControl>(GUI::MainControl::WithoutView{});
    return *main;
  };
  return parts;
}

class HistoryAnswersEndToEndTest : public ::testing::Test {
 protected:
  // The controls are released first and the rig settles afterwards, so work that their release has
  // queued still runs while the dispatchers exist.
  ~HistoryAnswersEndToEndTest() override {
    control_ = nullptr;
    block_ = nullptr;
    rig_.Settle();
  }

  // ann signs in on the product network; carl asks her for authorisation
  // from outside her list (her temporary group); `groups` are her own.
  void SignIn(std::vector<const char16_t*> groups) {
    // An ASSERT in this helper ends only the helper, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    ASSERT_TRUE(account_);
    session_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(session_);
    rig_.OnRoot([&] {
      // Ids count up from 1 in the order of adding, so the temporary group comes last: with home
      // and work it gets 3.
      std::int32_t id = 1;
      const auto add_group = [&](const char16_t* key) { return velkin_test::AddVelkinGroup(*session_, key, id++); };
      for (const char16_t* key : groups) add_group(key);
      auto temporary = add_group(GUI::kTemporaryGroupId);
      auto carl = session_->CreateContact(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
      carl->SetLogin(XOBRA_CString(u"carl"));
      carl->SetNick(XOBRA_CString(u"Carl"));
      session_->AddContactToTree(carl, temporary);
    });
    // The GUI learns of the new groups and of carl through this report. Looking him up before the
    // rig has settled could find nothing.
    rig_.ReportContactList(session_);
    rig_.Settle();
    carl_ = account_->GetContacts()->FindContact(u"carl");
    ASSERT_TRUE(carl_);
    // Not in her list: the block offers its choices.
    carl_->IsTemporary(true);
    // The chat with carl is open and shows his request.
    rig_.Gui().GetMainControl()->Contact(carl_);
    control_ = platform::make<GUI::HistoryControl>();
    driver_.SetWindowSize(500, 400);
    driver_.SetContent(control_);
    auto header = platform::make<GUI::CHistoryMessageHeader>(carl_, String(u"carl"), 0,
                                                             GUI::CHistoryMessageHeader::kTypeAuthorization, 0,
                                                             String());
    header->MessageId(3);
    auto list = platform::make<GUI::CHistoryMessagesList>();
    list->PushBack(platform::make<GUI::CAuthMessageDataItem>(header));
    control_->InsertHistory(list);
    // The row's container is made during layout, so the idle run has to come before asking for it.
    driver_.RunIdle();
    auto container = control_->mpMessagesList->ContainerFromIndex(0);
    ASSERT_TRUE(container);
    block_ = platform::as<GUI::AuthMessageProposeTextBlock>(GUI::FindDescendant(
        container, [](const auto& e) { return static_cast<bool>(platform::as<GUI::AuthMessageProposeTextBlock>(e)); }));
    ASSERT_TRUE(block_) << platform::xaml::testing::XamlTestDriver::Dump(control_);
    ASSERT_EQ(block_->mpAuthControlBlock->Visibility(), platform::xaml::Visibility::Visible);
    // Taken as the last step, so that requests made while signing in do not count as answers.
    mark_ = rig_.Log().Events().size();
  }

  // What the session was asked since the request was shown, of `operations`.
  Names Core(const std::vector<std::string>& operations) {
    // A click only posts its request; settling lets it reach the session before the log is read.
    rig_.Settle();
    Names out;
    for (const auto& what : rig_.SessionLog(session_, mark_)) {
      for (const auto& op : operations) {
        // This tests for a prefix, since the log entries carry their arguments after the name. The
        // outer loop walks the log, so the result keeps the order of the requests.
        if (what.rfind(op, 0) == 0) out.push_back(what);
      }
    }
    return out;
  }
  static std::string RequestText() {
    return LoadResourceString(String(u"add_contact_default_text")).ToUtf8();
  }

  // Declared before the rig, whose factory holds its address, so it is made earlier and destroyed
  // later.
  Ref<GUI::MainControl> main_;
  velkin_test::GuiEndToEnd rig_{WithMainControl(&main_)};
  platform::xaml::testing::XamlTestDriver driver_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
  Ref<GUI::CContact> carl_;
  Ref<GUI::HistoryControl> control_;
  Ref<GUI::AuthMessageProposeTextBlock> block_;
  std::size_t mark_ = 0;
};

// None of these names is the beginning of another, so no entry can be collected twice.
const std::vector<std::string> kAnswers{"ReplyAuthorization", "AddContact", "ChangeContactPermissions"};

TEST_F(HistoryAnswersEndToEndTest, AcceptingAnswersThenAddsIntoTheChosenGroup) {
  ASSERT_NO_FATAL_FAILURE(SignIn({u"home", u"work"}));
  // With an empty request text the key expected below would not show that the text was sent.
  ASSERT_FALSE(RequestText().empty());
  driver_.Click(block_->mpAuthMessageAdd);
  driver_.AdvanceClock(400);
  // The second of her groups (in the account's order) is chosen.
  block_->mpInputAddToGroup->SelectedIndex(1);
  // The order of the groups belongs to the account, so the expected name is read from the chosen
  // item instead of assuming that index 1 is work.
  auto chosen = platform::as<GUI::CGroupDataSource>(block_->mpInputAddToGroup->SelectedItem());
  ASSERT_TRUE(chosen && chosen->Group());
  const std::string group = chosen->Group()->Nick().ToUtf8();
  EXPECT_TRUE(group == "home" || group == "work") << group;
  block_->mpInputAddWithNameText->Text(String(u"Carl K"));
  driver_.Click(block_->mpAuthContactButton);
  // The reply has to come before the adding. The typed name, not carl's nick, ends the second key.
  EXPECT_EQ(Core(kAnswers),
            (Names{"ReplyAuthorization:carl:true", "AddContact:carl:" + group + ":" + RequestText() + ":Carl K"}));
  EXPECT_EQ(main_->Contact(), carl_);
}

TEST_F(HistoryAnswersEndToEndTest, AcceptingWithoutAGroupToChooseAddsIntoTheAccountsGroupForNewContacts) {
  ASSERT_NO_FATAL_FAILURE(SignIn({}));
  // Nothing is selected although the temporary group exists, so that group is not offered as a
  // choice.
  EXPECT_EQ(block_->mpInputAddToGroup->SelectedIndex(), -1);
  auto fallback = account_->GetGroupForNewContact();
  // If the account has no such group either, the group part of the key stays empty.
  const std::string group = fallback ? fallback->Nick().ToUtf8() : std::string();
  driver_.Click(block_->mpAuthMessageAdd);
  driver_.AdvanceClock(400);
  driver_.Click(block_->mpAuthContactButton);
  // The name field was left alone, so carl's own nick goes out.
  EXPECT_EQ(Core(kAnswers),
            (Names{"ReplyAuthorization:carl:true", "AddContact:carl:" + group + ":" + RequestText() + ":Carl"}));
}

TEST_F(HistoryAnswersEndToEndTest, RejectingPostsOneAnswer) {
  ASSERT_NO_FATAL_FAILURE(SignIn({u"home"}));
  driver_.Click(block_->mpAuthMessageReject);
  // Asking for all three operations also shows that a rejection neither adds the contact nor
  // changes a permission.
  EXPECT_EQ(Core(kAnswers), (Names{"ReplyAuthorization:carl:false"}));
  EXPECT_EQ(main_->Contact(), carl_);
}

TEST_F(HistoryAnswersEndToEndTest, IgnoringAsksForThePermissionAndClosesTheChat) {
  ASSERT_NO_FATAL_FAILURE(SignIn({u"home"}));
  driver_.Click(block_->mpAuthMessageIgnore);
  EXPECT_EQ(Core(kAnswers), (Names{"ChangeContactPermissions"}));
  // The log entry for this operation has no arguments, so the login is checked on the recorded
  // data itself.
  auto record = session_->Record<XOBRA_CContactOperationData>("ChangeContactPermissions");
  ASSERT_TRUE(record);
  EXPECT_EQ(container_test::Narrow(record->GetLogin()), "carl");
  // Unlike accepting and rejecting, ignoring leaves the main control without a contact.
  EXPECT_FALSE(main_->Contact());
}

}  // namespace
}  // namespace history_answers_end_to_end_test
