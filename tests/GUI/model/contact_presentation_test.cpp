// What a contact shows and does for the pages: status texts and images with
// calls, feature images, call bookkeeping, whether it can be called, and
// the typing, history, clear-history, rename and authorization requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/chat_requests.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/calls/call.h"
#include "GUI/chat/history_messages_list.h"
#include "tests/support/gui/history_records.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/chat/microblog.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using model_test::Text;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

const Names kStatusNames{"StatusText", "StatusImage", "PlainStatusText", "PlainStatusImage"};

Ref<CCall> NewCall(std::int32_t state, std::int32_t type = 0) {
  auto call = platform::make<CCall>(platform::Guid::NewGuid(), state);
  call->Type(type);
  return call;
}

// A history record container as the core writes it: the header under
// "history_message_header".
Ref<CValueContainer> HistoryRecord(std::int64_t id, std::int32_t direction, const char16_t* text) {
  return velkin_test::HistoryRecord({.message_id = id, .direction = direction, .simple_text = text});
}

// A request whose events the test raises itself.
class ManualRequest : public CGUIBaseRequest {
 public:
  void RaiseStarted() { Raise(Started, nullptr); }
  void RaiseFailed() { Raise(Failed, nullptr); }
  void RaiseSucceeded() { Raise(Succeeded, nullptr); }
};

class ContactPresentationTest : public ::testing::Test {
 protected:
  ContactPresentationTest() {
    strings_.Write("en-US", {{"call_state_connected", "Talking"},
                             {"call_state_incoming", "Ringing"},
                             {"call_end_reason_hanged_up", "Hung up"},
                             {"add_contact_default_text", "Please add me"}});
    account_ = model_test::VelkinAccount();
    contact_ = account_->CreateContact();
    contact_->Login(u"alice");
    status_ = account_->CreateStatus(kStatusOnline, ServiceNumber(ContactServiceType::cstVelkin));
    status_->StatusIcon(platform::make<CStatusIcon>(String(u"ms-appx:///Resources/Statuses/online.png"),
                                                    String(u"Online"), 0xFF00FF00u));
    contact_->Status(status_);
    hub_->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<CContactChatActivationArgs>& a) {
      activations_.push_back(a->Reason);
      posted_at_activation_.push_back(gui_->root.posted.size());
    });
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      if (a) updates_.push_back(a->UpdateType());
      nicks_at_update_.push_back(a && a->Contact() ? Text(a->Contact()->Nick()) : "");
    });
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  Ref<CBaseIM> account_;
  Ref<CContact> contact_;
  Ref<CStatus> status_;
  std::vector<std::int32_t> activations_;
  std::vector<std::size_t> posted_at_activation_;
  std::vector<std::int32_t> updates_;
  std::vector<std::string> nicks_at_update_;
};

// --- status text and image ---

TEST_F(ContactPresentationTest, StatusTextFollowsCallThenMicroblogThenPlainStatus) {
  EXPECT_EQ(Text(contact_->StatusText()), "Online");
  EXPECT_EQ(Text(contact_->PlainStatusText()), "Online");

  contact_->Microblog()->LastRecord(u"at the sea");
  EXPECT_EQ(Text(contact_->StatusText()), "at the sea");
  EXPECT_EQ(Text(contact_->PlainStatusText()), "Online");

  auto call = NewCall(4);
  contact_->SetActiveCall(call);
  EXPECT_EQ(Text(contact_->StatusText()), "Talking");
  EXPECT_EQ(contact_->StatusImage(), call->Ringer()->GetFrameImage(0, 4));

  call->State(CCall::kStateTerminated);
  call->EndReason(1);
  EXPECT_EQ(Text(call->GetStateText()), "call_end_reason_hanged_up");
  EXPECT_EQ(Text(contact_->StatusText()), "Hung up");
  contact_->OnCallStateChanged(call, CCall::kStateTerminated);
  EXPECT_EQ(contact_->ActiveCall(), nullptr);
  EXPECT_EQ(Text(contact_->StatusText()), "at the sea");
  auto image = platform::as<platform::xaml::media::imaging::BitmapImage>(contact_->StatusImage());
  ASSERT_TRUE(image);
  EXPECT_EQ(Text(image->UriSource()), "ms-appx:///Resources/Statuses/online.png");
}

TEST_F(ContactPresentationTest, NoStatusGivesEmptyTextAndAnEmptyImage) {
  contact_->Status(nullptr);
  EXPECT_EQ(Text(contact_->StatusText()), "");
  auto image = platform::as<platform::xaml::media::imaging::BitmapImage>(contact_->PlainStatusImage());
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->UriSource().IsEmpty());
  EXPECT_FALSE(contact_->IsNotAuthorized());
  EXPECT_FALSE(contact_->CanCall());
  EXPECT_EQ(contact_->FeatureImage(), nullptr);
}

TEST_F(ContactPresentationTest, TwoIncomingCallsShowTheLastOneUntilItIsGone) {
  auto first = NewCall(CCall::kStateIncoming);
  auto second = NewCall(CCall::kStateIncoming, 1);
  ChangeRecorder changes(*contact_);
  contact_->AddIncomingCall(first);
  contact_->AddIncomingCall(second);
  contact_->AddIncomingCall(second);  // already offered: nothing
  EXPECT_EQ(changes.Names(), (Names{kStatusNames[0], kStatusNames[1], kStatusNames[2], kStatusNames[3],
                                    kStatusNames[0], kStatusNames[1], kStatusNames[2], kStatusNames[3]}));
  EXPECT_EQ(contact_->LastIncomingCall(), second);
  EXPECT_EQ(Text(contact_->StatusText()), "Ringing");
  EXPECT_EQ(contact_->StatusImage(), second->Ringer()->GetFrameImage(1, 1));

  second = nullptr;  // the call object is released: pruned
  EXPECT_EQ(contact_->LastIncomingCall(), first);
  EXPECT_EQ(contact_->GetIncomingCalls().size(), 1u);
  first = nullptr;
  EXPECT_EQ(contact_->LastIncomingCall(), nullptr);
  EXPECT_EQ(Text(contact_->StatusText()), "Online");
}

// --- call bookkeeping ---

struct CallCase {
  const char* name;
  // 0: a second SetActiveCall while one is active; 1: a terminated call that
  // is neither active nor last while another is active; 2: a state change
  // of the last offered call with no active call; 3: a state change of an
  // offered call that is not the last one; 4: a state change of the active
  // call; 5: the terminated active call.
  int scenario;
  bool notified;
};

class CallBookkeepingTest : public ContactPresentationTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallBookkeepingTest, NotifiesOnlyWhenTheShownCallChanges) {
  auto active = NewCall(4);
  auto offered_old = NewCall(CCall::kStateIncoming);
  auto offered_last = NewCall(CCall::kStateIncoming);
  auto other = NewCall(4);
  ChangeRecorder changes(*contact_);
  switch (GetParam().scenario) {
    case 0:
      contact_->SetActiveCall(active);
      changes.Clear();
      contact_->SetActiveCall(other);
      EXPECT_EQ(contact_->ActiveCall(), active);
      break;
    case 1:
      contact_->AddIncomingCall(offered_old);
      contact_->AddIncomingCall(offered_last);
      contact_->SetActiveCall(active);
      changes.Clear();
      contact_->OnCallStateChanged(offered_old, CCall::kStateTerminated);
      EXPECT_EQ(contact_->GetIncomingCalls(), std::vector<Ref<CCall>>{offered_last});
      EXPECT_EQ(contact_->ActiveCall(), active);
      break;
    case 2:
      contact_->AddIncomingCall(offered_old);
      contact_->AddIncomingCall(offered_last);
      changes.Clear();
      contact_->OnCallStateChanged(offered_last, 2);
      break;
    case 3:
      contact_->AddIncomingCall(offered_old);
      contact_->AddIncomingCall(offered_last);
      changes.Clear();
      contact_->OnCallStateChanged(offered_old, 2);
      break;
    case 4:
      contact_->SetActiveCall(active);
      changes.Clear();
      contact_->OnCallStateChanged(active, 4);
      break;
    case 5:
      contact_->AddIncomingCall(active);
      contact_->SetActiveCall(active);
      EXPECT_TRUE(contact_->GetIncomingCalls().empty());  // accepted: no longer offered
      changes.Clear();
      contact_->OnCallStateChanged(active, CCall::kStateTerminated);
      EXPECT_EQ(contact_->ActiveCall(), nullptr);
      break;
  }
  EXPECT_EQ(changes.Names(), GetParam().notified ? kStatusNames : Names{});
}

INSTANTIATE_TEST_SUITE_P(Cases, CallBookkeepingTest,
                         ::testing::Values(CallCase{"SecondActive", 0, false},
                                           CallCase{"TerminatedNeitherActiveNorLast", 1, false},
                                           CallCase{"LastOfferedChanges", 2, true},
                                           CallCase{"OlderOfferedChanges", 3, false},
                                           CallCase{"ActiveChanges", 4, true},
                                           CallCase{"ActiveTerminated", 5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- calling and authorization ---

struct CanCallCase {
  const char* name;
  ContactServiceType service;
  std::int32_t status_id;
  std::uint32_t feature_flags;  // bit 0 video, bit 7 voice
  bool voice;
  bool video;
};

class CanCallTest : public ContactPresentationTest, public ::testing::WithParamInterface<CanCallCase> {};

TEST_P(CanCallTest, FollowsServiceFeaturesAndOffline) {
  const auto& p = GetParam();
  contact_->Service(p.service);
  auto status = account_->CreateStatus(p.status_id, ServiceNumber(p.service));
  auto flags = platform::make<CValueContainer>();
  flags->SetValue(u"contact_features_flags", platform::box<std::uint32_t>(p.feature_flags));
  status->UpdateFromContainer(flags);
  contact_->Status(status);
  EXPECT_EQ(contact_->CanCallVoice(), p.voice);
  EXPECT_EQ(contact_->CanCallVideo(), p.video);
  EXPECT_EQ(contact_->CanCall(), p.voice || p.video);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CanCallTest,
    ::testing::Values(CanCallCase{"VelkinOfflineNoFlags", ContactServiceType::cstVelkin, kStatusOffline, 0, true, true},
                      CanCallCase{"TazuOfflineNoFlags", ContactServiceType::cstTazu, kStatusOffline, 0, true, true},
                      CanCallCase{"OnlineNoFlags", ContactServiceType::cstVelkin, kStatusOnline, 0, false, false},
                      CanCallCase{"OnlineVoiceOnly", ContactServiceType::cstVelkin, kStatusOnline, 0x80, true, false},
                      CanCallCase{"OnlineVideoOnly", ContactServiceType::cstTazu, kStatusOnline, 0x01, false, true},
                      CanCallCase{"PhoneOffline", ContactServiceType::cstPhone, kStatusOffline, 0x81, false, false},
                      CanCallCase{"AimOnlineBoth", ContactServiceType::cstAim, kStatusOnline, 0x81, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactPresentationTest, NotAuthorizedOnlyForAListedContactWithStatusZero) {
  contact_->Status(account_->CreateStatus(kStatusNotAuthorized, 1));
  EXPECT_TRUE(contact_->IsNotAuthorized());
  contact_->IsTemporary(true);
  EXPECT_FALSE(contact_->IsNotAuthorized());
  contact_->IsTemporary(false);
  contact_->Status(account_->CreateStatus(kStatusOffline, 1));
  EXPECT_FALSE(contact_->IsNotAuthorized());
}

TEST_F(ContactPresentationTest, FeatureImagesOnlyWhileTheAccountIsOnline) {
  auto flags = platform::make<CValueContainer>();
  flags->SetValue(u"contact_features_flags", platform::box<std::uint32_t>(0x81));
  status_->UpdateFromContainer(flags);
  // A new account is offline.
  EXPECT_EQ(contact_->FeatureImage(), nullptr);
  EXPECT_EQ(contact_->SelectedFeatureImage(), nullptr);
  account_->Status(account_->CreateOwnStatus(kStatusOnline));
  ASSERT_TRUE(account_->IsOnline());
  ASSERT_TRUE(contact_->FeatureImage());
  EXPECT_EQ(Text(contact_->FeatureImage()->UriSource()), Text(status_->DefaultFeatureImage()->UriSource()));
  EXPECT_EQ(Text(contact_->SelectedFeatureImage()->UriSource()), Text(status_->SelectedFeatureImage()->UriSource()));
  account_->Status(account_->CreateOwnStatus(kStatusConnecting));
  EXPECT_EQ(contact_->FeatureImage(), nullptr);
  account_->Status(account_->CreateOwnStatus(kStatusOnline));
  account_ = nullptr;  // the account is gone
  EXPECT_EQ(contact_->FeatureImage(), nullptr);
}

// --- typing and history ---

TEST_F(ContactPresentationTest, TypingStartedActivatesBeforeThePostAndFinishedOnlyPosts) {
  contact_->SendTyping(true);
  ASSERT_EQ(activations_, std::vector<std::int32_t>{4});
  EXPECT_EQ(posted_at_activation_, std::vector<std::size_t>{0});
  contact_->SendTyping(false);
  EXPECT_EQ(activations_.size(), 1u);
  gui_->root.RunPosted();
  auto posts = gui_->root.Of("SendTyping");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(platform::unbox<String>(posts[0]->GetValue(u"typing_status")), u"typing_status_started");
  EXPECT_EQ(platform::unbox<String>(posts[1]->GetValue(u"typing_status")), u"typing_status_finished");
  for (const auto& post : posts) {
    EXPECT_EQ(platform::unbox<String>(post->GetValue(u"contact_login")), u"alice");
    auto login = platform::as<CValueContainer>(post->GetValue(u"im_login_data"));
    ASSERT_TRUE(login);
    EXPECT_EQ(platform::unbox<String>(login->GetValue(u"login")), u"user@velkin.net");
    EXPECT_EQ(platform::unbox<String>(login->GetValue(u"protocol")), u"velkin");
  }
}

// Any arguments object with IsTyping() drives the same report.
struct TypingArgs : platform::Object {
  bool typing = false;
  bool IsTyping() const { return typing; }
};

TEST_F(ContactPresentationTest, TypingFromTheInputArguments) {
  auto args = platform::make<TypingArgs>();
  args->typing = true;
  contact_->SendTyping(args);
  contact_->SendTyping(Ref<TypingArgs>());
  gui_->root.RunPosted();
  auto posts = gui_->root.Of("SendTyping");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(platform::unbox<String>(posts[0]->GetValue(u"typing_status")), u"typing_status_started");
  EXPECT_EQ(platform::unbox<String>(posts[1]->GetValue(u"typing_status")), u"typing_status_finished");
}

TEST_F(ContactPresentationTest, RequestHistoryPostsTheItemsIdOrMinusOne) {
  contact_->RequestHistory(nullptr);
  auto header = platform::make<CHistoryMessageHeader>();
  header->MessageId(4242);
  contact_->RequestHistory(platform::make<CHistoryMessageRtfDataItem>(header));
  gui_->root.RunPosted();
  auto posts = gui_->root.Of("GetHistory");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(platform::unbox<std::int64_t>(posts[0]->GetValue(u"message_id")), -1);
  EXPECT_EQ(platform::unbox<std::int64_t>(posts[1]->GetValue(u"message_id")), 4242);
  EXPECT_EQ(platform::unbox<String>(posts[0]->GetValue(u"contact_login")), u"alice");
  EXPECT_TRUE(posts[0]->GetValue(u"im_login_data"));
}

TEST_F(ContactPresentationTest, PostsAreSkippedOnceTheAccountIsGone) {
  account_ = nullptr;
  contact_->SendTyping(true);  // the activation still tells the open chats
  contact_->RequestHistory(nullptr);
  contact_->RequestAuthorization();
  gui_->root.RunPosted();
  EXPECT_TRUE(gui_->root.calls.empty());
  EXPECT_EQ(activations_, std::vector<std::int32_t>{4});
}

TEST_F(ContactPresentationTest, LoadedHistoryGoesToTheChatWindowThenTheHubHears) {
  const auto app = model_test::ChatWindowViews(strings_);
  std::vector<Ref<CContact>> loaded;
  std::vector<bool> rows_at_raise;
  hub_->ContactsHistoryLoaded.add([&](const Ref<platform::Object>&, const Ref<CContactsHistoryLoadedEventArgs>& a) {
    loaded.push_back(a->Contact());
    const auto& history = contact_->ActiveControls()->MessageBlock()->History();
    rows_at_raise.push_back(history && history->Rows() && history->Rows()->Size() == 3);
  });
  auto list = platform::make<CObjectsCustomList>();
  list->Add(HistoryRecord(10, 0, u"hi"));
  list->Add(HistoryRecord(20, 1, u"hello"));
  list->Add(HistoryRecord(30, 0, u"how are you"));
  auto answer = platform::make<CValueContainer>();
  answer->SetValue(u"history_messages_list", list);
  EXPECT_FALSE(contact_->ActiveControls()->HasMessageBlock());

  contact_->OnHistoryLoaded(answer);

  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], contact_);
  EXPECT_EQ(rows_at_raise, std::vector<bool>{true});
  ASSERT_TRUE(contact_->LastIncomingMessage());
  EXPECT_EQ(contact_->LastIncomingMessage()->MessageId(), 30);

  // Older history goes in front; the last incoming row stays the same.
  auto older = platform::make<CObjectsCustomList>();
  older->Add(HistoryRecord(1, 0, u"first"));
  answer->SetValue(u"history_messages_list", older);
  contact_->OnHistoryLoaded(answer);
  const auto& rows = contact_->ActiveControls()->MessageBlock()->History()->Rows();
  ASSERT_EQ(rows->Size(), 4u);
  EXPECT_EQ(platform::as<CHistoryMessageDataItem>(rows->GetAt(0))->Header()->MessageId(), 1);
  EXPECT_EQ(contact_->LastIncomingMessage()->MessageId(), 30);

  // An answer without a list still reports the load.
  contact_->OnHistoryLoaded(platform::make<CValueContainer>());
  EXPECT_EQ(loaded.size(), 3u);
  EXPECT_EQ(rows->Size(), 4u);
}

TEST_F(ContactPresentationTest, LastIncomingMessageOfAnEmptyChatIsNullAndMakesTheWindow) {
  const auto app = model_test::ChatWindowViews(strings_);
  EXPECT_EQ(contact_->LastIncomingMessage(), nullptr);
  EXPECT_TRUE(contact_->ActiveControls()->HasMessageBlock());
}

// --- requests ---

TEST_F(ContactPresentationTest, ClearHistoryIsSentOnALaterTurn) {
  contact_->ClearHistory();
  EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
  gui_->Ui()->RunUntilIdle();
  EXPECT_EQ(gui_->GetRequestList()->Size(), 1u);
  gui_->root.RunPosted();
  auto posts = gui_->root.Of("OnGuiRequest");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(platform::unbox<String>(posts[0]->GetValue(u"gui_request_type")), u"gui_request_type_clear_history");
}

TEST_F(ContactPresentationTest, RefusedRenameRestoresTheNickShownAtTheRequest) {
  contact_->Nick(u"Alice");
  auto request = platform::make<ManualRequest>();
  contact_->WatchRename(request, u"Ally");
  EXPECT_EQ(Text(contact_->Nick()), "Alice");  // nothing before the request leaves
  contact_->Nick(u"Someone else");             // another change in between

  request->RaiseStarted();
  EXPECT_EQ(Text(contact_->Nick()), "Ally");
  request->RaiseFailed();
  EXPECT_EQ(Text(contact_->Nick()), "Alice");
  EXPECT_EQ(updates_, (std::vector<std::int32_t>{8, 8}));
  EXPECT_EQ(nicks_at_update_, (std::vector<std::string>{"Ally", "Alice"}));

  request->RaiseSucceeded();
  EXPECT_EQ(updates_.size(), 2u);
}

TEST_F(ContactPresentationTest, RenameHandlersOfAGoneContactDoNothing) {
  auto request = platform::make<ManualRequest>();
  contact_->WatchRename(request, u"Ally");
  contact_ = nullptr;
  request->RaiseStarted();
  request->RaiseFailed();
  EXPECT_TRUE(updates_.empty());
}

TEST_F(ContactPresentationTest, RequestAuthorizationPostsRaisesAndRecords) {
  platform::Clock::SetForTest(platform::Clock::NowTicks());
  std::vector<Ref<CServiceTextMessageEventArgs>> lines;
  std::vector<std::size_t> posted_at_line;
  hub_->ServiceTextMessage.add([&](const Ref<platform::Object>& sender, const Ref<CServiceTextMessageEventArgs>& a) {
    EXPECT_EQ(sender.get(), hub_.get());
    lines.push_back(a);
    posted_at_line.push_back(gui_->root.posted.size());
  });

  contact_->RequestAuthorization();

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(posted_at_line, std::vector<std::size_t>{1});
  const auto& line = lines[0];
  EXPECT_EQ(line->Contact(), contact_);
  EXPECT_EQ(line->ServiceType(), 0);
  EXPECT_TRUE(line->IsOutgoing());
  EXPECT_EQ(Text(line->SimpleText()), "Please add me");
  EXPECT_TRUE(line->Rtf().IsEmpty());
  EXPECT_EQ(line->Time().UniversalTime, platform::Clock::NowTicks());

  gui_->root.RunPosted();
  ASSERT_EQ(gui_->root.calls.size(), 2u);
  EXPECT_EQ(gui_->root.calls[0].operation, "RequestAuthorization");
  const auto& ask = gui_->root.calls[0].container;
  EXPECT_EQ(platform::unbox<String>(ask->GetValue(u"auth_user_target")), u"alice");
  EXPECT_EQ(platform::unbox<String>(ask->GetValue(u"auth_user_message")), u"Please add me");
  EXPECT_TRUE(ask->GetValue(u"im_login_data"));
  EXPECT_EQ(ask->GetCount(), 3u);

  EXPECT_EQ(gui_->root.calls[1].operation, "SendIMMessage");
  const auto& service = gui_->root.calls[1].container;
  EXPECT_EQ(platform::unbox<String>(service->GetValue(u"contact_login")), u"alice");
  EXPECT_EQ(service->GetValue(u"rtf"), nullptr);
  EXPECT_EQ(platform::unbox<String>(service->GetValue(u"simple_text")), u"Please add me");
  EXPECT_EQ(platform::unbox<std::int64_t>(service->GetValue(u"time")), line->Time().UniversalTime);
  EXPECT_EQ(platform::unbox<String>(service->GetValue(u"im_message_type")), u"im_message_service");
  EXPECT_TRUE(service->GetValue(u"im_login_data"));
  platform::Clock::ResetForTest();
}

TEST_F(ContactPresentationTest, SetMultichatContactsStoresAndNotifies) {
  auto members = platform::make<MultichatContactsList>();
  ChangeRecorder changes(*contact_);
  contact_->SetMultichatContacts(members);
  EXPECT_EQ(contact_->MultichatContacts(), members);
  contact_->SetMultichatContacts(nullptr);
  EXPECT_TRUE(contact_->MultichatContacts());
  EXPECT_NE(contact_->MultichatContacts(), members);
  EXPECT_EQ(changes.Names(), (Names{"MultichatContacts", "MultichatContacts"}));
}

TEST_F(ContactPresentationTest, StatusIconChangeRaisesTheFourNames) {
  ChangeRecorder changes(*contact_);
  status_->StatusIcon(platform::make<CStatusIcon>(String(u"ms-appx:///Resources/Statuses/away.png"), String(u"Away"),
                                                  0xFFFFFF00u));
  EXPECT_EQ(changes.Names(), kStatusNames);
  EXPECT_EQ(Text(contact_->StatusText()), "Away");
}

}  // namespace
