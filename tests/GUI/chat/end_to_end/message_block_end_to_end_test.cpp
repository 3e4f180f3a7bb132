// The chat window end to end, for a contact of either network: the window
// its contact makes, on the test driver's UI loop, with the real GUI and
// root dispatchers and the rig's test sessions of both networks. A message
// typed and sent reaches the session as a send request with its texts, and
// its row follows the session's answer; offline, the alert's "yes" reaches
// the session; what a session reports (a message, a typing notice, an
// authorisation request, a file offer) becomes rows and notices of its
// contact's chat only, and a message that comes while the history is on its
// way shows once, after the stored ones; a photo and a file from the feature
// bar reach the core's file transfer as uploads of the account.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/input/message_input.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_text_message.h"
#include "platform/clock/clock.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/storage/system_pickers.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/recording_media_element.h"
#include "tests/support/temp_folder.h"

namespace message_block_end_to_end_test {
namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using Names = std::vector<std::string>;

struct Network {
  const char* name;
  const char16_t* login;
  const char16_t* protocol;
  // The chat under test and another open chat of the same account.
  const char16_t* contact;
  const char16_t* other;
};

const Network kVelkin{"Velkin", u"ann", u"velkin", u"carl", u"dora"};
const Network kTazu{"Tazu", u"123", u"tazu", u"4567", u"8910"};

void PrintTo(const Network& network, std::ostream* out) { *out << network.name; }

std::string Narrow(const char16_t* text) { return container_test::Narrow(std::u16string_view(text)); }

std::vector<std::uint8_t> Png(std::uint32_t width, std::uint32_t height) {
  platform::imaging::DecodedImage image;
  image.width = width;
  image.height = height;
  image.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0x60);
  return *platform::imaging::EncodePng(image);
}

// Keeps a session thread busy from construction until Release (or the
// end of the scope), so that what is queued there meanwhile runs afterwards
// in queue order.
class SessionThreadHold {
 public:
  explicit SessionThreadHold(CRootDispatcher& root)
      : go_(XOBRA_CreateEvent(nullptr, true, false, nullptr)) {
    auto held = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    root.Post([go = go_, held] {
      held->Set();
      XOBRA_WaitForSingleObject(go, 10000);
      return 0;
    });
    XOBRA_WaitForSingleObject(held, 10000);
  }
  ~SessionThreadHold() { Release(); }
  SessionThreadHold(const SessionThreadHold&) = delete;
  SessionThreadHold& operator=(const SessionThreadHold&) = delete;
  void Release() { go_->Set(); }

 private:
  XOBRA_EVENT go_;
};

class MessageBlockEndToEndTest : public ::testing::TestWithParam<Network> {
 protected:
  ~MessageBlockEndToEndTest() override {
    platform::media::capture::CameraCaptureUI::AnswerForTest({});
    platform::storage::pickers::FileOpenPicker::AnswerForTest({});
    host_ = nullptr;
    rig_.Settle();
  }

  // ann signs in on Velkin and 123 on Tazu; each session lists two online
  // contacts (the chat's contact has an SMS number) and reports its list.
  void SignIn() {
    rig_.Start();
    rig_.SignIn(kVelkin.login, kVelkin.protocol);
    rig_.AddTazuAccount(kTazu.login);
    const Network& n = GetParam();
    for (const Network* each : {&kVelkin, &kTazu}) {
      auto session = rig_.Session(each->login, each->protocol);
      ASSERT_TRUE(session) << each->name;
      rig_.OnRoot([&] {
        auto group = std::make_shared<XOBRA_CCLGroup>();
        group->SetLogin(XOBRA_CString(u"Friends"));
        group->SetNick(XOBRA_CString(u"Friends"));
        group->SetServerId(1);
        session->AddGroupToTree(group);
        for (const char16_t* login : {each->contact, each->other}) {
          auto contact = session->CreateContact(session->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
          contact->SetLogin(XOBRA_CString(login));
          contact->SetNick(XOBRA_CString(login));
          if (std::u16string_view(login) == each->contact) {
            contact->AddPhone(XOBRA_CCLContact::kPhoneSms, XOBRA_CString(u"+79005550000"));
          }
          session->AddContactToTree(contact, group);
        }
      });
      rig_.ReportContactList(session);
    }
    rig_.Settle();
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(n.login, n.protocol);
    ASSERT_TRUE(account_);
    session_ = rig_.Session(n.login, n.protocol);
    contact_ = account_->GetContacts()->FindContact(n.contact);
    other_ = account_->GetContacts()->FindContact(n.other);
    ASSERT_TRUE(contact_ && other_);
    auto hub = rig_.Gui().GetNotificationManager();
    hub->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
      activations_.push_back((a->Contact() ? a->Contact()->Login().ToUtf8() : std::string("none")) + ":" +
                             std::to_string(a->Reason));
    });
    host_ = platform::make<xaml::controls::Grid>();
    driver_.SetWindowSize(1400, 800);
    driver_.SetContent(host_);
  }

  // The session comes online as a network session does once its server
  // took the login: the account's status choice reaches the session, which
  // reports it back as its own.
  void Connect() {
    account_->GoOnline();
    ASSERT_TRUE(rig_.PumpUntil([&] { return Logged("Connect:6"); }));
    rig_.OnRoot([&] { session_->NotifyContactsStatuses(); });
    rig_.Settle();
    ASSERT_TRUE(account_->IsOnline());
  }

  // The chat window of `contact` (its contact's own, made on first use),
  // shown; shown, it asks for its history itself.
  Ref<GUI::MessageBlockControl> Show(const Ref<GUI::CContact>& contact) {
    auto block = contact->ActiveControls()->MessageBlock();
    host_->Children()->Append(block);
    driver_.RunIdle();
    return block;
  }
  // The same, once its first history batch has come.
  Ref<GUI::MessageBlockControl> Open(const Ref<GUI::CContact>& contact) {
    auto block = Show(contact);
    EXPECT_TRUE(rig_.PumpUntil([&] { return static_cast<bool>(block->History()->Rows()); }));
    return block;
  }
  // The history loads of `contact` the store was asked for.
  std::size_t HistoryLoads(const Ref<GUI::CContact>& contact) {
    std::size_t loads = 0;
    const std::string prefix = "store:LoadHistory:";
    const std::string tail = ":" + contact->Login().ToUtf8() + ":-1";
    for (const auto& line : rig_.Log().Events()) {
      if (line.rfind(prefix, 0) == 0 && line.size() > tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
        ++loads;
      }
    }
    return loads;
  }
  static std::vector<Ref<GUI::CHistoryMessageDataItem>> Rows(const Ref<GUI::MessageBlockControl>& block) {
    std::vector<Ref<GUI::CHistoryMessageDataItem>> out;
    if (!block->History()->Rows()) return out;
    for (const auto& row : *block->History()->Rows()) out.push_back(platform::as<GUI::CHistoryMessageDataItem>(row));
    return out;
  }
  static std::vector<std::string> Texts(const Ref<GUI::MessageBlockControl>& block) {
    std::vector<std::string> out;
    for (const auto& row : Rows(block)) out.push_back(row->Header()->SimpleText().ToUtf8());
    return out;
  }

  // What the user does: types into the chat's input and presses its send
  // button.
  void TypeAndSend(const Ref<GUI::MessageBlockControl>& block, const char16_t* text) {
    mark_ = rig_.Log().Events().size();
    driver_.TypeText(Ref<xaml::controls::RichEditBox>(block->mpInput->mpInputEdit), text);
    activations_.clear();
    driver_.Click(block->mpInput->mpButtonSend);
  }
  // Whether the session logged `line` since the mark.
  bool Logged(const std::string& line) {
    for (const auto& what : rig_.SessionLog(session_, mark_)) {
      if (what == line) return true;
    }
    return false;
  }
  std::int32_t Sent() { return rig_.Gui().GetSettings()->GuiSendMessageCount(); }
  // The sound files played so far, in order.
  Names Sounds() const {
    Names out;
    for (const auto& line : media_.Log().With("source")) {
      // "source <player> <file> <mime>"
      const auto file = line.find(' ', line.find(' ') + 1) + 1;
      out.push_back(line.substr(file, line.find(' ', file) - file));
    }
    return out;
  }

  // The values the session was handed with the last send request, read on
  // its thread.
  struct Handed {
    std::string login, text, sms_number, message_text, message_rtf;
    bool sms = false;
  };
  Handed HandedToSession() {
    Handed out;
    rig_.OnRoot([&] {
      if (auto record = session_->Record<XOBRA_CTextMessageData>("SendMessage")) {
        out.login = container_test::Narrow(record->GetContactLogin());
        out.text = container_test::Narrow(record->GetText());
        out.sms = record->IsSms();
        out.sms_number = container_test::Narrow(record->GetSmsNumber());
      }
      if (auto message = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(session_->lastIMMessage)) {
        out.message_text = container_test::Narrow(message->GetText());
        out.message_rtf = container_test::Narrow(message->GetRtf());
      }
    });
    return out;
  }

  // What the session's network code does with what its server sent, on its
  // thread: the message object goes to the root dispatcher, which stores
  // it and reports it to the GUI.
  // With `wait` unset the message is only queued on the session's thread
  // (behind what is queued there), and nothing is pumped.
  void FromSession(std::function<std::shared_ptr<XOBRA_CBaseIMMessage>()> make, bool wait = true) {
    auto deliver = [session = session_, root = rig_.Root(), make = std::move(make)] {
      auto message = make();
      auto container = platform::make<GUI::CValueContainer>();
      session->WriteLoginData(container);
      if (auto text = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(message)) text->SetContainer(container);
      root->InvokeCallback(session.get(), message);
    };
    if (!wait) {
      rig_.Root()->Post([deliver] {
        deliver();
        return 0;
      });
      return;
    }
    rig_.OnRoot(deliver);
    rig_.Settle();
  }
  void TextFrom(const char16_t* login, const char16_t* text, bool wait = true) {
    FromSession([login = std::u16string(login), text = std::u16string(text), tazu = IsTazu()] {
      auto message = std::make_shared<XOBRA_CIMTextMessage>(XOBRA_IMMessageIncoming);
      message->SetSender(XOBRA_CString(login));
      message->SetContactLogin(XOBRA_CString(login));
      message->SetTime(platform::Clock::NowTicks());
      if (tazu) {
        message->SetHtml(XOBRA_CString(text));  // the Tazu server sends HTML
      } else {
        message->SetText(XOBRA_CString(text));
        message->SetRtf(XOBRA_CString(u"{\\rtf1 " + text + u"}"));
      }
      return std::shared_ptr<XOBRA_CBaseIMMessage>(message);
    }, wait);
  }
  void AuthorizationRequestFrom(const char16_t* login, const char16_t* text) {
    FromSession([&]() -> std::shared_ptr<XOBRA_CBaseIMMessage> {
      auto message = std::make_shared<XOBRA_CIMAuthMessage>(XOBRA_IMMessageIncoming);
      message->SetSender(XOBRA_CString(login));
      message->SetContactLogin(XOBRA_CString(login));
      message->SetHtml(XOBRA_CString(text));
      message->SetTime(platform::Clock::NowTicks());
      message->SetNeedAuthorize(true);
      return message;
    });
  }
  void FileOfferFrom(const char16_t* login, const char16_t* name) {
    FromSession([&]() -> std::shared_ptr<XOBRA_CBaseIMMessage> {
      auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(
          XOBRA_IMMessageIncoming, XOBRA_CString(u"https://files.example.net/get/f1"), XOBRA_CString(u"f1"),
          XOBRA_CString(login));
      message->SetSender(XOBRA_CString(login));
      message->SetFileName(XOBRA_CString(name));
      message->SetSize(2048);
      message->SetTime(platform::Clock::NowTicks());
      return message;
    });
  }
  // A typing report as the sessions make it ("typing_status_started" or
  // "typing_status_finished").
  void TypingFrom(const char16_t* login, const char16_t* state) {
    rig_.OnRoot([&] {
      auto report = platform::make<GUI::CValueContainer>();
      session_->WriteLoginData(report);
      report->SetValue(u"contact_login", platform::box(String(login)));
      report->SetValue(u"typing_status", platform::box(String(state)));
      rig_.Root()->OnTyping(session_.get(), report);
    });
    rig_.Settle();
  }
  bool IsTazu() const { return std::u16string_view(GetParam().protocol) == u"tazu"; }
  String Notice(const Ref<GUI::CContact>& contact) const {
    return String(contact->Nick().Str() + u" " + LoadResourceString(u"contact_typing_notification_text").Str());
  }

  velkin_test::ScopedRecordingMedia media_;
  // "<login>:<kind>" of each chat activation (the hub's handler writes them
  // until the rig is gone).
  Names activations_;
  velkin_test::GuiEndToEnd rig_;
  xaml::testing::XamlTestDriver driver_;
  Ref<xaml::controls::Grid> host_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
  Ref<GUI::CContact> contact_, other_;
  std::size_t mark_ = 0;
};

// --- sending ---

TEST_P(MessageBlockEndToEndTest, ATypedMessageReachesTheSessionAndItsRowFollowsTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto block = Open(contact_);
  const auto before = Sent();
  ASSERT_TRUE(Sounds().empty());
  TypeAndSend(block, u"hello there");
  // The input is emptied and the row is there at once.
  EXPECT_TRUE(block->mpInput->TextSimple().IsEmpty());
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 1u);
  auto row = platform::as<GUI::CHistoryMessageRtfDataItem>(rows[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Header()->Type(), 0);
  EXPECT_EQ(row->Header()->Direction(), 1);
  EXPECT_EQ(row->Header()->From(), account_->Login()->Login());
  EXPECT_EQ(row->Header()->SimpleText().ToUtf8(), "hello there");
  std::vector<std::int32_t> statuses;
  row->PropertyChanged.add([&](const Ref<platform::Object>&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    if (e->PropertyName() == String(u"DeliveryStatus")) statuses.push_back(row->DeliveryStatus());
  });

  // The typing reports (started, then finished before the send) and the
  // request reach the session, with the typed texts; the request waits for
  // the server's answer. The row shows it posted, with the sent sound and
  // the chat's activation.
  ASSERT_TRUE(rig_.PumpUntil([&] { return Logged("SendMessage"); }));
  const std::string login = Narrow(GetParam().contact);
  EXPECT_EQ(rig_.SessionLog(session_, mark_),
            (Names{"SendTyping:" + login + ":0", "SendTyping:" + login + ":1", "SendIMMessage", "SendMessage"}));
  const Handed handed = HandedToSession();
  EXPECT_EQ(handed.login, login);
  EXPECT_EQ(handed.text, "hello there");
  EXPECT_FALSE(handed.sms);
  EXPECT_EQ(handed.message_text, "hello there");
  EXPECT_EQ(handed.message_rtf, row->Rtf().ToUtf8());
  EXPECT_NE(handed.message_rtf.find("hello there"), std::string::npos) << handed.message_rtf;
  EXPECT_EQ(row->DeliveryStatus(), 1);
  EXPECT_EQ(Sounds(), (Names{"otprav.wav"}));
  EXPECT_EQ(activations_, (Names{login + ":" + std::to_string(GUI::MessageBlockControl::kActivationMessageSent)}));
  EXPECT_EQ(Sent(), before);

  // The server took it: delivered (2), the counter rises; the mark fades
  // out and the row ends faded (4).
  rig_.OnRoot([&] { EXPECT_TRUE(session_->AnswerKept("SendMessage", {})); });
  rig_.Settle();
  EXPECT_EQ(statuses, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(Sent(), before + 1);
  driver_.AdvanceClock(5000);
  EXPECT_EQ(statuses, (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(Rows(block).size(), 1u);
}

TEST_P(MessageBlockEndToEndTest, ARefusedSmsShowsTheRateLimitTextAndEndsFailed) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto block = Open(contact_);
  const auto before = Sent();
  driver_.Click(block->mpSwitchToSmsMode);
  ASSERT_TRUE(block->mpInput->IsSmsPanelVisible());
  TypeAndSend(block, u"by sms");
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 1u);
  auto sms = platform::as<GUI::CSmsMessageDataItem>(rows[0]);
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->Header()->Type(), 2);
  EXPECT_EQ(sms->PhoneNumber().ToUtf8(), "+79005550000");
  ASSERT_TRUE(rig_.PumpUntil([&] { return Logged("SendMessage"); }));
  // No typing reports while the SMS panel shows.
  for (const auto& line : rig_.SessionLog(session_, mark_)) EXPECT_NE(line.rfind("SendTyping", 0), 0u) << line;
  const Handed handed = HandedToSession();
  EXPECT_TRUE(handed.sms);
  EXPECT_EQ(handed.sms_number, "+79005550000");
  EXPECT_EQ(handed.text, "by sms");
  EXPECT_EQ(sms->DeliveryStatus(), 1);
  // The network's SMS rate limit.
  rig_.OnRoot([&] {
    EXPECT_TRUE(session_->AnswerKept("SendMessage", {.code = XOBRA_CTextMessageData::kSmsRateLimitError}));
  });
  rig_.Settle();
  EXPECT_EQ(sms->DeliveryStatus(), 3);
  EXPECT_FALSE(sms->ErrorText().IsEmpty());
  EXPECT_EQ(sms->ErrorText(), LoadResourceString(u"sms_send_failed_rate_limit"));
  EXPECT_EQ(Sent(), before);
}

TEST_P(MessageBlockEndToEndTest, OfflineTheAlertKeepsTheTextSendsNothingAndYesReconnects) {
  ASSERT_NO_FATAL_FAILURE(SignIn());  // not connected
  ASSERT_FALSE(account_->IsOnline());
  auto block = Open(contact_);
  TypeAndSend(block, u"kept");
  rig_.Settle();
  auto dialog = driver_.ShowingMessageDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Content(), LoadResourceString(u"no_connection_alert_text_velkin"));
  ASSERT_EQ(dialog->Commands()->Size(), 2u);
  EXPECT_EQ(dialog->Commands()->GetAt(0)->Label(), LoadResourceString(u"yes_text"));
  EXPECT_EQ(dialog->Commands()->GetAt(1)->Label(), LoadResourceString(u"no_text"));
  EXPECT_EQ(block->mpInput->TextSimple().ToUtf8(), "kept");
  EXPECT_TRUE(Rows(block).empty());
  EXPECT_FALSE(Logged("SendMessage"));
  EXPECT_FALSE(Logged("SendIMMessage"));
  ASSERT_TRUE(driver_.AnswerMessageDialog(0));
  // "Yes" asks the session to connect with the online status.
  EXPECT_TRUE(rig_.PumpUntil([&] { return Logged("Connect:6") && Logged("SetRequestedStatus:6"); }))
      << ::testing::PrintToString(rig_.SessionLog(session_, mark_));
  rig_.OnRoot([&] { session_->NotifyContactsStatuses(); });
  rig_.Settle();
  EXPECT_TRUE(account_->IsOnline());
  // Now the kept text goes.
  mark_ = rig_.Log().Events().size();
  driver_.Click(block->mpInput->mpButtonSend);
  EXPECT_TRUE(rig_.PumpUntil([&] { return Logged("SendMessage"); }));
  EXPECT_EQ(Texts(block), (Names{"kept"}));
}

// --- what the session reports ---

TEST_P(MessageBlockEndToEndTest, TheSessionsMessageRequestAndFileOfferBecomeRowsOfItsContactsChatOnly) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto block = Open(contact_);
  auto other = Open(other_);
  TextFrom(GetParam().contact, u"hello from the contact");
  TextFrom(GetParam().other, u"hello from the other");
  AuthorizationRequestFrom(GetParam().contact, u"let me in");
  FileOfferFrom(GetParam().contact, u"report.pdf");
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(Texts(block));
  EXPECT_EQ(rows[0]->Header()->SimpleText().ToUtf8(), "hello from the contact");
  EXPECT_EQ(rows[0]->Header()->Direction(), 0);
  EXPECT_EQ(rows[0]->Header()->Contact(), contact_);
  auto request = platform::as<GUI::CAuthMessageDataItem>(rows[1]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Header()->Type(), 1);
  EXPECT_EQ(request->Header()->SimpleText().ToUtf8(), "let me in");
  EXPECT_TRUE(request->NeedBackAuthorization());
  EXPECT_EQ(request->Contact(), contact_);
  auto offer = platform::as<GUI::CFileSharingMessageDataItem>(rows[2]);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->Header()->Direction(), 0);
  EXPECT_EQ(block->LastIncomingMessage(), rows[2]->Header());
  EXPECT_EQ(Texts(other), (Names{"hello from the other"}));
}

TEST_P(MessageBlockEndToEndTest, TheSessionsTypingNoticeShowsInItsContactsChatForTenSecondsFromTheFirst) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto block = Open(contact_);
  auto other = Open(other_);
  TypingFrom(GetParam().contact, u"typing_status_started");
  EXPECT_EQ(block->mpInput->TypingNotificationText(), Notice(contact_));
  EXPECT_TRUE(other->mpInput->TypingNotificationText().IsEmpty());
  driver_.AdvanceClock(5000);
  TypingFrom(GetParam().contact, u"typing_status_started");  // not renewed
  driver_.AdvanceClock(4500);
  EXPECT_EQ(block->mpInput->TypingNotificationText(), Notice(contact_));
  driver_.AdvanceClock(1500);  // 11 s after the first
  EXPECT_TRUE(block->mpInput->TypingNotificationText().IsEmpty());
  // "Finished" clears it at once.
  TypingFrom(GetParam().contact, u"typing_status_started");
  EXPECT_EQ(block->mpInput->TypingNotificationText(), Notice(contact_));
  TypingFrom(GetParam().contact, u"typing_status_finished");
  EXPECT_TRUE(block->mpInput->TypingNotificationText().IsEmpty());
  // The other chat's notice is its own.
  TypingFrom(GetParam().other, u"typing_status_started");
  EXPECT_EQ(other->mpInput->TypingNotificationText(), Notice(other_));
  EXPECT_TRUE(block->mpInput->TypingNotificationText().IsEmpty());
}

// --- photos and files ---

TEST_P(MessageBlockEndToEndTest, APhotoAndAFileFromTheFeatureBarGoToTheCoreAsUploadsOfTheAccount) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto block = Open(contact_);
  velkin_test::TempFolder folder;
  auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder.Path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return platform::storage::StorageFile::GetFileFromFsPath(folder.Path() / name);
  };
  auto photo = write("shot.png", Png(640, 480));
  auto notes = write("notes.txt", {'n', 'o', 't', 'e', 's'});
  platform::media::capture::CameraCaptureUI::AnswerForTest([photo](const auto&) { return photo; });
  platform::storage::pickers::FileOpenPicker::AnswerForTest([notes](const auto&) { return notes; });
  const std::string uploads = "ft:OnGuiRequest:1:" + session_->Tag();
  auto uploaded = [&] {
    std::size_t count = 0;
    for (const auto& line : rig_.Log().Events()) count += line == uploads ? 1 : 0;
    return count;
  };
  // What the core's file transfer was handed with the last upload.
  struct Upload {
    std::string login, path;
    std::int32_t type = -1;
    std::int64_t size = -1;
    bool preview = false;
  };
  auto last_upload = [&] {
    Upload out;
    rig_.OnRoot([&] {
      const auto& data = rig_.FileTransfer()->lastData;
      auto text = [&](const char16_t* key) {
        return container_test::Narrow(std::u16string_view(container_test::Text(data, key)));
      };
      out.login = text(u"contact_login");
      out.path = text(u"operation_contact_upload_file_path");
      out.type = platform::try_unbox<std::int32_t>(data->GetValue(u"operation_contact_upload_type")).value_or(-1);
      out.size = platform::try_unbox<std::int64_t>(data->GetValue(u"operation_contact_upload_file_size")).value_or(-1);
      out.preview = static_cast<bool>(data->GetValue(u"operation_contact_upload_file_preview"));
    });
    return out;
  };

  // The photo: a 302 x 170 preview made on the pool, an outgoing picture
  // row, and its upload.
  activations_.clear();
  driver_.Click(block->mpSendPhoto);
  ASSERT_TRUE(rig_.PumpUntil([&] { return uploaded() == 1; }));
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 1u);
  auto row = platform::as<GUI::CFileSharingMessageDataItem>(rows[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Header()->Direction(), 1);
  EXPECT_EQ(row->PreviewKind(), 1);
  const auto preview = row->PreviewStream()->ReadAll();
  auto decoded = platform::imaging::DecodeImage(preview.data(), preview.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 302u);
  EXPECT_EQ(decoded->height, 170u);
  Upload sent = last_upload();
  EXPECT_EQ(sent.login, Narrow(GetParam().contact));
  EXPECT_EQ(sent.path, photo->Path().ToUtf8());
  EXPECT_EQ(sent.type, 1);
  EXPECT_EQ(sent.size, static_cast<std::int64_t>(std::filesystem::file_size(photo->FsPath())));
  EXPECT_TRUE(sent.preview);
  EXPECT_EQ(activations_, (Names{Narrow(GetParam().contact) + ":11"}));

  // A document: its packaged placeholder as the preview.
  driver_.Click(block->mpSendFile);
  ASSERT_TRUE(rig_.PumpUntil([&] { return uploaded() == 2; }));
  ASSERT_EQ(Rows(block).size(), 2u);
  EXPECT_EQ(platform::as<GUI::CFileSharingMessageDataItem>(Rows(block)[1])->PreviewKind(), 2);
  sent = last_upload();
  EXPECT_EQ(sent.path, notes->Path().ToUtf8());
  EXPECT_EQ(sent.type, 2);
  EXPECT_EQ(sent.size, 5);
}

TEST_P(MessageBlockEndToEndTest, AMessageArrivingWhileTheHistoryLoadsShowsAfterTheStoredOnes) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Two messages of an earlier chat, stored.
  TextFrom(GetParam().contact, u"stored one");
  TextFrom(GetParam().contact, u"stored two");
  // The chat is shown and asks for its history; a message reaches the
  // session after the request, before the batch has reached the chat.
  SessionThreadHold hold(*rig_.Root());
  auto block = Show(contact_);
  TextFrom(GetParam().contact, u"live", false);
  EXPECT_FALSE(block->History()->Rows());
  hold.Release();
  ASSERT_TRUE(rig_.PumpUntil([&] { return static_cast<bool>(block->History()->Rows()); }));
  rig_.Settle();
  EXPECT_EQ(Texts(block), (Names{"stored one", "stored two", "live"}));
  EXPECT_EQ(HistoryLoads(contact_), 1u);
}

TEST_P(MessageBlockEndToEndTest, AMessageReportedToTheChatBeforeItsHistoryShowsOnceAfterTheStoredOnes) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Connect());
  TextFrom(GetParam().contact, u"stored one");
  TextFrom(GetParam().contact, u"stored two");
  // The message reaches the session just before the shown chat's history
  // request: it is stored, and its report reaches the chat before the batch
  // that holds it.
  SessionThreadHold hold(*rig_.Root());
  TextFrom(GetParam().contact, u"live", false);
  auto block = Show(contact_);
  hold.Release();
  ASSERT_TRUE(rig_.PumpUntil([&] { return static_cast<bool>(block->History()->Rows()); }));
  rig_.Settle();
  EXPECT_EQ(Texts(block), (Names{"stored one", "stored two", "live"}));
  EXPECT_EQ(HistoryLoads(contact_), 1u);
}

INSTANTIATE_TEST_SUITE_P(Networks, MessageBlockEndToEndTest, ::testing::Values(kVelkin, kTazu),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace message_block_end_to_end_test
