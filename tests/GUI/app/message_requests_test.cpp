// The message, save-image, spam-report and upload requests: containers
// written out by hand and read back by the core's records, their answers,
// cancels and time-outs.
#include <gtest/gtest.h>

#include "GUI/app/message_requests.h"
#include "GUI/app/contact_info_requests.h"
#include "core/dispatcher/requests/report_data.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "core/dispatcher/requests/save_file_operation_data.h"
#include "core/dispatcher/requests/text_message_data.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace message_requests_test {
namespace {

using namespace requests_test;
using Strings = std::vector<std::string>;
using platform::storage::InMemoryRandomAccessStream;
using platform::storage::IRandomAccessStream;

// Each test drives a GUI request through one round trip: it sends the request, checks the
// container that comes out, and where the core has a record class lets that class read the same
// container. It then feeds back an answer, a cancel or a lapse of time and compares the events
// raised. The event log has to be attached before sending, because Started is raised while the
// container is being written. Answers find their request by its id. The fixtures own the account
// and the contact for the whole test, and the upload fixture builds on the message one; the last
// test needs neither.
constexpr std::int64_t kTime = 133000000000000000;  // 100-ns ticks since 1601

class MessageRequestTest : public RequestTest {
 protected:
  MessageRequestTest() {
    // Gives the rate-limit message a known text, so a failed SMS can be checked against an exact
    // string instead of whatever the product's resources say.
    strings_.Write("en-US", {{"sms_send_failed_rate_limit", "Too many SMS, try later"}});
  }
  velkin_test::ScopedStringTable strings_;
  // Must stay above contact_: members are initialised in declaration order, and the contact is
  // made from this account.
  Ref<GUI::CBaseIM> account_ = VelkinAccount(u"me@velkin.net");
  Ref<GUI::CContact> contact_ = MakeContact(account_, u"dave@velkin.net", u"Dave");

  // Builds the input the message box would hand over. The SMS flag and the phone number are set
  // together, since the SMS container is expected to carry both the SMS type and the number.
  Ref<GUI::CMessageInputEventArgs> Message(bool sms) {
    auto m = platform::make<GUI::CMessageInputEventArgs>();
    m->Time(GUI::DateTime{kTime});
    m->TextRtf(u"{\\rtf1 hi}");
    m->TextSimple(u"hi");
    if (sms) {
      m->IsSms(true);
      m->PhoneNumber(u"+79005550000");
    }
    return m;
  }
  // The contact comes from the fixture, so it outlives the request. Tests that need it to
  // disappear replace it with one of their own and drop that reference.
  Ref<GUI::CSendMessageRequest> MakeMessage(bool sms) {
    auto r = platform::make<GUI::CSendMessageRequest>();
    r->Contact(contact_);
    r->Message(Message(sms));
    return r;
  }
};

TEST_F(MessageRequestTest, TextAndSmsContainersAndTheCoreRecord) {
  for (bool sms : {false, true}) {
    SCOPED_TRACE(sms ? "sms" : "text");
    auto r = MakeMessage(sms);
    Strings log;
    EventLog events(*r, log);
    auto sent = Send(r);
    // ASSERT, not EXPECT, because the lines below index sent[0] and would read past the end of an
    // empty vector.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(log, (Strings{"Started"}));
    EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_send_message");
    auto data = Sub(sent[0], u"gui_request_data");
    Strings keys = {"contact_login", "im_login_data", "im_message_type", "rtf", "simple_text", "time"};
    // The expected list is alphabetical, so the number goes in at index 1, between "contact_login"
    // and "im_login_data". An extra or a missing key fails the comparison as well.
    if (sms) keys.insert(keys.begin() + 1, "contact_sms_number");
    EXPECT_EQ(Keys(data), keys);
    EXPECT_EQ(Text(data, u"contact_login"), "dave@velkin.net");
    EXPECT_EQ(Text(data, u"im_message_type"), sms ? "im_message_sms_text" : "im_message_text");
    EXPECT_EQ(Text(data, u"contact_sms_number"), sms ? "+79005550000" : "<none>");
    EXPECT_EQ(Text(data, u"rtf"), "{\\rtf1 hi}");
    EXPECT_EQ(Text(data, u"simple_text"), "hi");
    EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"time")), kTime);
    EXPECT_EQ(Account(data), "me@velkin.net/velkin");

    XOBRA_CTextMessageData record(r->Id());
    // The record reads the inner data container, not the outer one with the request type; its id
    // comes separately, through the constructor.
    record.ReadControl(data);
    EXPECT_EQ(record.IsSms(), sms);
    EXPECT_EQ(record.GetContactLogin().ToPlatformString(), u"dave@velkin.net");
    EXPECT_EQ(record.GetText().ToPlatformString(), u"hi");
    EXPECT_EQ(record.GetLogin().ToPlatformString(), sms ? u"+79005550000" : u"dave@velkin.net");
  }
}

TEST_F(MessageRequestTest, WithoutAMessageOrAContactNothingIsWritten) {
  auto no_message = platform::make<GUI::CSendMessageRequest>();
  no_message->Contact(contact_);
  auto gone = MakeContact(account_, u"gone@velkin.net");
  auto no_contact = MakeMessage(false);
  no_contact->Contact(gone);
  // Drops the last strong reference. The request does not keep its contact alive, so by the time
  // it is sent it has none.
  gone = nullptr;
  for (const auto& r : {no_message, no_contact}) {
    Strings log;
    // Passing contact_ makes the log write "target" when an event's argument is that contact, and
    // "null" when there is no argument.
    EventLog events(*r, log, contact_);
    auto sent = Send(r);
    ASSERT_EQ(sent.size(), 1u);
    // A container is still posted, but with nothing in it, not even a request type, and Started is
    // not raised.
    EXPECT_EQ(sent[0]->GetCount(), 0u);
    EXPECT_TRUE(log.empty());
    // It waits in the list until it expires, then fails with its contact.
    AdvanceSeconds(61);
    EXPECT_EQ(List().Find(r->Id()), nullptr);
    // The request without a message still has its contact and names it; the one whose contact is
    // gone can only pass null.
    EXPECT_EQ(log, (Strings{r == no_message ? "Failed:target" : "Failed:null"}));
  }
}

TEST_F(MessageRequestTest, AnswersAndTheErrorText) {
  struct Case {
    const char* name;
    bool sms;
    // Three states are needed: an empty outer optional leaves the key out, a filled outer with an
    // empty inner writes the key with a null value, and a string is boxed. The first two must both
    // count as success.
    std::optional<std::optional<String>> error;  // none: no key; null: a present null
    const char* event;
    const char* text;
  };
  // The table text appears only for an SMS and only for the two codes spelled exactly so. The same
  // rate-limit code on a plain text, or the generic code in capitals, still fails but carries no
  // text.
  const Case cases[] = {
      {"success", false, std::nullopt, "Succeeded", ""},
      {"present but null error", true, std::optional<String>(), "Succeeded", ""},
      {"sms rate limit", true, String(u"operation_contact_sms_error_ratelimit"), "Failed", "Too many SMS, try later"},
      {"sms generic", true, String(u"operation_contact_error_generic"), "Failed", "Too many SMS, try later"},
      {"sms other", true, String(u"operation_contact_error_no_session"), "Failed", "<null>"},
      {"sms other case", true, String(u"OPERATION_CONTACT_ERROR_GENERIC"), "Failed", "<null>"},
      {"text rate limit", false, String(u"operation_contact_sms_error_ratelimit"), "Failed", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = MakeMessage(c.sms);
    std::string event;
    Ref<platform::Object> arg;
    // The handlers are written out here because the failure's argument has to be opened and
    // inspected, which a log of names does not allow.
    r->Succeeded.add([&](const Arg&, const Arg& a) { event = "Succeeded", arg = a; });
    r->Failed.add([&](const Arg&, const Arg& a) { event = "Failed", arg = a; });
    Send(r);
    auto answer = requests_test::Answer(r->Id());
    // The outer optional decides whether the key is set, the inner one whether it holds a boxed
    // string or null. With std::nullopt the line does nothing.
    if (c.error) answer->SetValue(u"operation_contact_error_type", *c.error ? platform::box(**c.error) : nullptr);
    Answer(answer);
    EXPECT_EQ(event, c.event);
    if (event == "Succeeded") {
      // Success passes the contact itself as the argument, while a failure answer wraps it in an
      // event-args object together with the error text.
      EXPECT_EQ(arg.get(), static_cast<platform::Object*>(contact_.get()));
    } else {
      auto args = platform::as<GUI::CSendMessageEventArgs>(arg);
      ASSERT_TRUE(args);
      EXPECT_EQ(args->Contact(), contact_);
      // An empty error text is shown as "<null>", so a table row can tell "no text" from a real
      // message.
      EXPECT_EQ(args->ErrorText().IsEmpty() ? std::string("<null>") : args->ErrorText().ToUtf8(), c.text);
    }
  }
  // A cancel fails with the contact itself; an answer after the contact
  // is gone raises nothing.
  auto r = MakeMessage(false);
  Strings log;
  EventLog events(*r, log, contact_);
  Send(r);
  Cancel(r);
  EXPECT_EQ(log, (Strings{"Started", "Failed:target"}));
  EXPECT_TRUE(r->IsCancelled());
  auto other = MakeContact(account_, u"eve@velkin.net");
  auto late = MakeMessage(false);
  late->Contact(other);
  Strings late_log;
  EventLog late_events(*late, late_log);
  Send(late);
  // The contact goes between sending and answering, so Started is already logged and the answer
  // finds nobody to report on.
  other = nullptr;
  Answer(requests_test::Answer(late->Id()));
  EXPECT_EQ(late_log, (Strings{"Started"}));
}

TEST_F(MessageRequestTest, SaveImageHandsTheCoreACloneOfThePreview) {
  auto preview = platform::make<InMemoryRandomAccessStream>(std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47});
  // Moves the source off its start, so that a clone sharing the cursor, or one copying only from
  // the current position, would show up below.
  preview->Seek(2);  // the GUI is reading it
  auto r = platform::make<GUI::CSaveImageRequest>();
  Guid file = Guid::NewGuid();
  r->FileId(file);
  r->Contact(contact_);
  r->Preview(preview);
  Strings log;
  EventLog events(*r, log);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_save_image");
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "im_login_data", "operation_image_file_id",
                                 "operation_image_file_preview"}));
  auto handed = platform::as<IRandomAccessStream>(data->GetValue(u"operation_image_file_preview"));
  ASSERT_TRUE(handed);
  EXPECT_NE(handed.get(), static_cast<IRandomAccessStream*>(preview.get()));
  // All four bytes arrive although the source stood at 2, so the clone covers the whole stream and
  // not just the unread part.
  EXPECT_EQ(handed->ReadAll(), (std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47}));
  // Moving the clone to 0 is the probe: with a shared cursor the preview's position would become 0
  // instead of staying at 2.
  handed->Seek(0);
  EXPECT_EQ(preview->Position(), 2u);  // the GUI's reading position is its own

  XOBRA_CSaveFileOperationData record(r->Id(), nullptr);
  record.ReadControl(data);
  EXPECT_EQ(record.GetFileId(), file);
  EXPECT_EQ(record.GetContactLogin().ToPlatformString(), u"dave@velkin.net");
  // The record holds on to the very stream it was handed; no second clone is made on the core's
  // side.
  EXPECT_EQ(record.GetPreview(), handed);

  // No event, whatever the answer.
  Answer(requests_test::Answer(r->Id(), {{u"operation_contact_error_type", String(u"x")}}));
  // Covers the sending too: unlike the other requests here, this one does not raise Started.
  EXPECT_TRUE(log.empty());
  // Without a preview there is no preview key.
  auto bare = platform::make<GUI::CSaveImageRequest>();
  bare->Contact(contact_);
  // Serialises directly, without sending, because only the container matters here.
  EXPECT_EQ(Text(Sub(Serialized(*bare), u"gui_request_data"), u"operation_image_file_preview"), "<none>");
}

TEST_F(MessageRequestTest, SpamReportContainerAndCoreRecord) {
  auto r = platform::make<GUI::CSpamReportRequest>();
  r->Contact(contact_);
  r->Text(u"buy now");
  r->MessageTime = kTime;
  Strings log;
  EventLog events(*r, log);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_spam_report");
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "im_login_data", "spam_report_message_text",
                                 "spam_report_message_time"}));
  EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"spam_report_message_time")), kTime);
  XOBRA_CSpamReportData record(r->Id());
  record.ReadControl(data);
  EXPECT_EQ(record.GetLogin().ToPlatformString(), u"dave@velkin.net");
  EXPECT_EQ(record.GetMessageText().ToPlatformString(), u"buy now");
  // The time must come back tick for tick, as the full 64-bit value that was set.
  EXPECT_EQ(record.GetMessageTime(), kTime);
  Answer(requests_test::Answer(r->Id(), {{u"operation_contact_error_type", String(u"operation_contact_error_generic")}}));
  // The failure carries no argument, although the request still has its contact.
  EXPECT_EQ(log, (Strings{"Started", "Failed:null"}));
  // Started comes even without a container.
  auto bare = platform::make<GUI::CSpamReportRequest>();
  Strings bare_log;
  EventLog bare_events(*bare, bare_log);
  // This request has neither a contact nor a container to write to, so the call also checks that
  // Serialize copes with null.
  bare->Serialize(nullptr);
  EXPECT_EQ(bare_log, (Strings{"Started"}));
}

class UploadRequestTest : public MessageRequestTest {
 protected:
  // Fills in everything an upload needs. Without a preview, PreviewStream is left unset, which is
  // what makes the preview key disappear from the container.
  Ref<GUI::CUploadFileRequest> Make(bool preview) {
    auto r = platform::make<GUI::CUploadFileRequest>();
    r->Contact = contact_;
    if (preview) r->PreviewStream = platform::make<InMemoryRandomAccessStream>(std::vector<std::uint8_t>{1, 2, 3});
    r->FilePath = u"/home/user/cat.png";
    r->SendTime = kTime;
    r->UploadType = 2;
    // Larger than 4294967295, the most an unsigned 32-bit number can hold, so a size cut to 32
    // bits on the way would not compare equal.
    r->FileSize = 5000000000;
    r->FileId = Guid::NewGuid();
    return r;
  }
};

TEST_F(UploadRequestTest, TheFullFormThenTheCancelForm) {
  auto r = Make(true);
  // -1 means no time-out: the progress test lets an hour pass and still finds the request in the
  // list.
  EXPECT_EQ(r->Timeout(), -1);
  Strings log;
  EventLog events(*r, log, contact_);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_upload_file");
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "im_login_data", "im_message_type", "operation_contact_upload_file",
                                 "operation_contact_upload_file_id", "operation_contact_upload_file_path",
                                 "operation_contact_upload_file_preview", "operation_contact_upload_file_preview_id",
                                 "operation_contact_upload_file_size", "operation_contact_upload_type", "time"}));
  EXPECT_EQ(Text(data, u"im_message_type"), "im_message_upload_file");
  EXPECT_EQ(Text(data, u"operation_contact_upload_file_path"), "/home/user/cat.png");
  EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"operation_contact_upload_file_size")), 5000000000);
  EXPECT_EQ(platform::unbox<std::int32_t>(data->GetValue(u"operation_contact_upload_type")), 2);
  EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"time")), kTime);
  EXPECT_EQ(platform::unbox<Guid>(data->GetValue(u"operation_contact_upload_file_id")), r->FileId);
  auto handed = platform::as<IRandomAccessStream>(data->GetValue(u"operation_contact_upload_file_preview"));
  ASSERT_TRUE(handed);
  EXPECT_NE(handed, r->PreviewStream);
  // A new preview id on each serialisation.
  const Guid first = platform::unbox<Guid>(data->GetValue(u"operation_contact_upload_file_preview_id"));
  // Serialising a second time is also what puts the second "Started" in the log checked below.
  const Guid second =
      platform::unbox<Guid>(Sub(Serialized(*r), u"gui_request_data")->GetValue(u"operation_contact_upload_file_preview_id"));
  EXPECT_NE(first, second);
  EXPECT_NE(first, Guid());
  EXPECT_EQ(log, (Strings{"Started", "Started"}));
  // Emptied so that the next comparison sees only what the cancel raises.
  log.clear();

  Cancel(r);
  EXPECT_EQ(log, (Strings{"Failed:target"}));
  // Cancelling an upload posts a second container. It keeps the request type but carries only the
  // contact, the account and the cancel flag, with no file details.
  auto cancel = Posted();
  ASSERT_EQ(cancel.size(), 1u);
  auto short_form = Sub(cancel[0], u"gui_request_data");
  EXPECT_EQ(Keys(short_form), (Strings{"contact_login", "gui_request_cancel", "im_login_data"}));
  EXPECT_EQ(Text(cancel[0], u"gui_request_type"), "gui_request_type_upload_file");
}

TEST_F(UploadRequestTest, NoPreviewNoKeyAndRetry) {
  auto r = Make(false);
  r->Retry(true);
  auto data = Sub(Serialized(*r), u"gui_request_data");
  EXPECT_EQ(Text(data, u"operation_contact_upload_file_preview"), "<none>");
  auto keys = Keys(data);
  // Looks at the key names as well as the value, so a preview key written with a null value would
  // fail here.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "operation_contact_upload_file_preview"), 0);
  EXPECT_TRUE(platform::unbox<bool>(data->GetValue(u"gui_request_retry")));
}

TEST_F(UploadRequestTest, ProgressAnswersRaiseOnlyProgress) {
  for (bool error : {false, true}) {
    auto r = Make(true);
    Strings log;
    EventLog events(*r, log, contact_);
    Send(r);
    auto progress = requests_test::Answer(r->Id());
    progress->SetValue(GUI::kGuiRequestProgress, platform::box(0.25));
    Answer(progress);
    // Overwrites the value in the same container and sends it again; one request may get as many
    // progress answers as it needs, and each raises its own event.
    progress->SetValue(GUI::kGuiRequestProgress, platform::box(0.75));
    Answer(progress);
    EXPECT_EQ(List().Find(r->Id()), r);
    AdvanceSeconds(3600);  // never expires
    EXPECT_EQ(List().Find(r->Id()), r);
    // A fresh answer without the progress key is what ends the upload. The error key then decides
    // between Failed and Succeeded.
    auto final_answer = requests_test::Answer(r->Id());
    if (error) final_answer->SetValue(u"operation_contact_error_type", platform::box(String(u"e")));
    Answer(final_answer);
    EXPECT_EQ(log, (Strings{"Started", "Progress:0.250000", "Progress:0.750000", error ? "Failed:target" : "Succeeded:target"}));
    // Only the final answer takes the request off the list; the checks above found it there after
    // each kind of wait.
    EXPECT_EQ(List().Find(r->Id()), nullptr);
  }
}

TEST(RequestEventArgsTest, DefaultsAndTypeEntries) {
  auto input = platform::make<GUI::CMessageInputEventArgs>();
  EXPECT_EQ(input->Time().UniversalTime, 0);
  EXPECT_TRUE(input->TextRtf().IsEmpty());
  EXPECT_FALSE(input->IsTyping());
  EXPECT_FALSE(input->IsSms());
  auto failed = platform::make<GUI::CSendMessageEventArgs>();
  EXPECT_EQ(failed->Contact(), nullptr);
  EXPECT_TRUE(failed->ErrorText().IsEmpty());
  auto phone = platform::make<GUI::CPhoneRegistrationEventArgs>();
  EXPECT_FALSE(phone->Succeeded());
  EXPECT_EQ(phone->ErrorCode(), 0);
  EXPECT_EQ(phone->Request(), nullptr);

  // A local registry starts out without these types, so the lookups below depend on the
  // registration call alone.
  platform::xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterEventArgsTypes(registry);
  for (const char16_t* name :
       {u"GUI.CMessageInputEventArgs", u"GUI.CSendMessageEventArgs", u"GUI.CPhoneRegistrationEventArgs"}) {
    SCOPED_TRACE(String(name).ToUtf8());
    auto type = registry.GetXamlType(name);
    ASSERT_TRUE(type);
    ASSERT_TRUE(type->activator);
    // Creates an object through the registered activator and compares its own class name, which
    // catches a name tied to the wrong type.
    EXPECT_EQ(type->activator()->GetRuntimeClassName(), String(name));
  }
  EXPECT_TRUE(platform::as<platform::xaml::DependencyObject>(registry.GetXamlType(u"GUI.CMessageInputEventArgs")->activator()));
}

}  // namespace
}  // namespace message_requests_test
