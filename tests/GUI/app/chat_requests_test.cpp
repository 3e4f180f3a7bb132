// ClearHistoryRequest: its container for the core and what its answers do
// to the contact's chat window.
#include <gtest/gtest.h>

#include <string>

#include "GUI/app/app.h"
#include "GUI/app/chat_requests.h"
#include "GUI/app/gui_request.h"
#include "GUI/chat/history_messages_list.h"
#include "tests/support/gui/history_records.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "platform/core/box.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;

Ref<CValueContainer> Answer(const Ref<ClearHistoryRequest>& request, Ref<platform::Object> result,
                            bool progress = false) {
  auto answer = platform::make<CValueContainer>();
  answer->SetValue(kGuiRequestId, platform::box(request->Id()));
  if (result) answer->SetValue(u"gui_request_result", result);
  if (progress) answer->SetValue(kGuiRequestProgress, platform::box<std::int32_t>(50));
  return answer;
}

Ref<CValueContainer> Row(std::int64_t id) { return velkin_test::HistoryRecord({.message_id = id}); }

class ClearHistoryRequestTest : public ::testing::Test {
 protected:
  ClearHistoryRequestTest() {
    account_ = model_test::VelkinAccount(u"me@velkin.net");
    alice_ = NewContact(u"alice");
    bob_ = NewContact(u"bob");
  }

  Ref<CContact> NewContact(const char16_t* login) {
    auto contact = account_->CreateContact();
    contact->Login(login);
    return contact;
  }

  // Gives the contact a chat window with `rows` history rows.
  void FillHistory(const Ref<CContact>& contact, int rows) {
    auto list = platform::make<CHistoryMessagesList>();
    for (int i = 0; i < rows; ++i) list->AddRecord(Row(i), contact);
    contact->ActiveControls()->MessageBlock()->AddHistoryItems(list);
  }

  std::uint32_t Rows(const Ref<CContact>& contact) {
    return contact->ActiveControls()->MessageBlock()->History()->Rows()->Size();
  }

  // Sends the request through the request list as the dispatcher does and
  // answers the serialised container.
  Ref<CValueContainer> Send(const Ref<ClearHistoryRequest>& request) {
    gui_->SendRequest(request);
    gui_->root.RunPosted();
    auto posts = gui_->root.Of("OnGuiRequest");
    return posts.empty() ? nullptr : posts.back();
  }

  // The chat windows load their views: a UI loop and the application.
  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<App> app_ = platform::make<App>(nullptr);
  Ref<CBaseIM> account_;
  Ref<CContact> alice_;
  Ref<CContact> bob_;
};

TEST_F(ClearHistoryRequestTest, WritesTypeIdAndData) {
  auto request = platform::make<ClearHistoryRequest>(alice_);
  EXPECT_EQ(request->Contact(), alice_);
  auto sent = Send(request);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->GetCount(), 3u);
  EXPECT_EQ(platform::unbox<String>(sent->GetValue(u"gui_request_type")), u"gui_request_type_clear_history");
  EXPECT_EQ(platform::unbox<platform::Guid>(sent->GetValue(u"gui_request_id")), request->Id());
  auto data = platform::as<CValueContainer>(sent->GetValue(u"gui_request_data"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<String>(data->GetValue(u"contact_login")), u"alice");
  auto login = platform::as<CValueContainer>(data->GetValue(u"im_login_data"));
  ASSERT_TRUE(login);
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"login")), u"me@velkin.net");
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"protocol")), u"velkin");
  EXPECT_EQ(gui_->GetRequestList()->Size(), 1u);
}

TEST_F(ClearHistoryRequestTest, NothingIsWrittenIntoANullContainerOrForAGoneContact) {
  auto request = platform::make<ClearHistoryRequest>(alice_);
  request->Serialize(nullptr);
  alice_ = nullptr;
  auto empty = platform::make<CValueContainer>();
  request->Serialize(empty);
  EXPECT_EQ(empty->GetCount(), 0u);
  EXPECT_EQ(request->Contact(), nullptr);
}

struct AnswerCase {
  const char* name;
  int kind;  // 0: result 0, 1: result 1, 2: result as a string, 3: no result, 4: progress with result 0
  bool cleared;
  bool pending_after;
};

class ClearHistoryAnswerTest : public ClearHistoryRequestTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ClearHistoryAnswerTest, OnlyASuccessEmptiesTheChatWindow) {
  FillHistory(alice_, 3);
  FillHistory(bob_, 2);
  auto request = platform::make<ClearHistoryRequest>(alice_);
  ASSERT_TRUE(Send(request));
  Ref<CValueContainer> answer;
  switch (GetParam().kind) {
    case 0: answer = Answer(request, platform::box<std::int32_t>(0)); break;
    case 1: answer = Answer(request, platform::box<std::int32_t>(1)); break;
    case 2: answer = Answer(request, platform::box(String(u"0"))); break;
    case 3: answer = Answer(request, nullptr); break;
    case 4: answer = Answer(request, platform::box<std::int32_t>(0), true); break;
  }
  RouteGuiRequestResult(*gui_->GetRequestList(), answer);
  EXPECT_EQ(Rows(alice_), GetParam().cleared ? 0u : 3u);
  EXPECT_EQ(Rows(bob_), 2u);  // other chats keep their rows
  EXPECT_EQ(gui_->GetRequestList()->Size(), GetParam().pending_after ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearHistoryAnswerTest,
                         ::testing::Values(AnswerCase{"Success", 0, true, false},
                                           AnswerCase{"Failure", 1, false, false},
                                           AnswerCase{"ResultOfAnotherKind", 2, false, false},
                                           AnswerCase{"NoResult", 3, false, false},
                                           AnswerCase{"ProgressWithSuccess", 4, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClearHistoryRequestTest, ProgressWithoutResultKeepsTheRequestAndTheRows) {
  FillHistory(alice_, 3);
  auto request = platform::make<ClearHistoryRequest>(alice_);
  ASSERT_TRUE(Send(request));
  RouteGuiRequestResult(*gui_->GetRequestList(), Answer(request, nullptr, true));
  EXPECT_EQ(Rows(alice_), 3u);
  EXPECT_EQ(gui_->GetRequestList()->Size(), 1u);
}

TEST_F(ClearHistoryRequestTest, SuccessWithoutAChatWindowMakesNone) {
  auto request = platform::make<ClearHistoryRequest>(alice_);
  ASSERT_TRUE(Send(request));
  RouteGuiRequestResult(*gui_->GetRequestList(), Answer(request, platform::box<std::int32_t>(0)));
  EXPECT_FALSE(alice_->ActiveControls()->HasMessageBlock());
}

TEST_F(ClearHistoryRequestTest, SuccessForAGoneContactDoesNothing) {
  auto request = platform::make<ClearHistoryRequest>(alice_);
  ASSERT_TRUE(Send(request));
  alice_ = nullptr;
  RouteGuiRequestResult(*gui_->GetRequestList(), Answer(request, platform::box<std::int32_t>(0)));
  EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
}

TEST_F(ClearHistoryRequestTest, CancelAndTimeOutChangeNothing) {
  auto request = platform::make<ClearHistoryRequest>(alice_);
  EXPECT_FALSE(request->Cancel());
  EXPECT_FALSE(request->OnTimeout());
  EXPECT_FALSE(request->IsCancelled());
  EXPECT_FALSE(request->NeedsCoreCancel());
}

}  // namespace
