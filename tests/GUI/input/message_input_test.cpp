// The message input on a UI loop with the test driver: the field's send
// rule by setting, key, modifiers and the previous key; sending (blank
// text, smileys, the SMS panel and its hold, the order of the events);
// typing periods on the clock; the typing notice and the SMS panel; the
// smiley picker's placement, focus and insertion; and the RTF of the
// program's own RTF writers read back into the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GUI/input/message_input.h"
#include "GUI/input/message_input_rich_text.h"
#include "GUI/input/smile.h"
#include "GUI/input/smiles_menu.h"
#include "GUI/main/active_pages.h"
#include "GUI/settings/settings.h"
#include "core/model/html2rtf/html2rtf_converter.h"
#include "core/model/html2rtf/html_lexical_analyser.h"
#include "core/model/html2rtf/plain_text_rtf.h"
#include "platform/clock/clock.h"
#include "platform/imaging/png_encoder.h"
#include "platform/xaml/window.h"
#include "tests/GUI/contact/contact_controls_test_support.h"

namespace message_input_test {
namespace {

using namespace contact_controls_test;
using GUI::CMessageInputEventArgs;
using GUI::MessageInput;
using GUI::MessageInputRichText;
using platform::ui::text::TextGetOptions;
using xaml::input::VirtualKeyModifiers;
using Popup = controls::primitives::Popup;

constexpr VirtualKeyModifiers kNone = VirtualKeyModifiers::None;
constexpr VirtualKeyModifiers kCtrl = VirtualKeyModifiers::Control;
constexpr VirtualKeyModifiers kShift = VirtualKeyModifiers::Shift;
// Clock values count ticks of 100 ns, so this is one second. A tick difference divided by kSecond
// / 10 gives tenths of a second: 105,000,000 ticks become 105, which is 10.5 s.
constexpr std::int64_t kSecond = 10'000'000;

// An account of the other network: a smiley's text is its code.
class CodeIM : public GUI::CBaseIM {};

// Fixture shared by the tests below: a shown MessageInput bound to contact_, a real picture file
// behind smile_, and a log of the input's three events in the order they are raised.
class MessageInputTest : public ContactControlsTest {
 protected:
  MessageInputTest() {
    platform::imaging::DecodedImage image;
    image.width = 4;
    image.height = 4;
    // 4 x 4 pixels at 4 bytes each make the 64 bytes. The content is irrelevant; only the encoded
    // result is compared later.
    image.bgra.assign(64, 0x40);
    png_ = *platform::imaging::EncodePng(image);
    // The folder must match the path in smile_'s ms-appx address below, because choosing the
    // smiley loads the picture from there.
    const auto dir = std::filesystem::path(strings_.Root()) / "Resources/Smiles/test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "smile.png", std::ios::binary).write(reinterpret_cast<const char*>(png_.data()),
                                                                static_cast<std::streamsize>(png_.size()));
    smile_ = platform::make<GUI::CSmile>(u"ms-appx:///Resources/Smiles/test/smile.png",
                                         u"ms-appx:///Resources/Smiles/test/smile.png", u":)", u"400", false);
    // Width and height differ from each other and from the 4 x 4 picture, so a swapped pair, or a
    // size taken from the file instead of the smiley, would show in the inserted run.
    smile_->Width(19);
    smile_->Height(21);
    input_ = Shown(platform::make<MessageInput>());
    input_->Contact(contact_);
    // The three events share one type, so a single loop subscribes to all of them and tells them
    // apart by address. The name is captured by value because the handlers outlive the loop pass.
    for (auto* e : {&input_->SendMessageRequested, &input_->TypingStarted, &input_->TypingStopped}) {
      const std::string name = e == &input_->SendMessageRequested ? "send" : e == &input_->TypingStarted ? "start" : "stop";
      e->add([this, name](const Ref<platform::Object>& sender, const Ref<CMessageInputEventArgs>& args) {
        EXPECT_EQ(sender, Ref<platform::Object>(input_));
        events_.push_back(name);
        // args_ grows along with events_, but Take() empties only events_. After a Take(),
        // args_.back() is therefore still the argument object of the latest event.
        args_.push_back(args);
      });
    }
  }

  // The send rule is read from the program's settings and not from the input, so a change here
  // acts on an input that is already shown.
  void Mode(std::int32_t mode) { rig_.Gui().GetSettings()->SendMessageBy(mode); }
  void Type(const char16_t* text) { driver_.TypeText(Ref<controls::RichEditBox>(input_->mpInputEdit), text); }
  // Returns the events since the previous call and leaves the log empty, so each check sees just
  // its own step. Call it without using the result to drop events that the setup caused.
  Strings Take() { return std::exchange(events_, {}); }
  // The box's raw text, in which a line break is "\r". The text in the event arguments is trimmed,
  // so "hi\r" here goes out as "hi".
  String Plain() const { return input_->mpInputEdit->Text(); }
  // The picker's pop-up after a tap on the smiley button.
  Ref<GUI::SmilesMenu> OpenPicker() {
    driver_.Tap(input_->mpSmileButton);
    return input_->SmilesPopup() ? platform::as<GUI::SmilesMenu>(input_->SmilesPopup()->Child()) : nullptr;
  }
  // Raises the picker's event directly, so the tests depend neither on how the picker lays out its
  // smileys nor on which ones it lists.
  void Choose(const Ref<GUI::SmilesMenu>& menu, const Ref<GUI::CSmile>& smile) {
    menu->SmileSelected.invoke(Ref<platform::Object>(menu), smile);
  }

  std::vector<std::uint8_t> png_;
  Ref<GUI::CSmile> smile_;
  Ref<MessageInput> input_;
  Strings events_;
  std::vector<Ref<CMessageInputEventArgs>> args_;
};

// --- the send rule ---

TEST(MessageInputRichTextRuleTest, SendRuleTable) {
  using xaml::input::VirtualKey;
  // Key states are bit flags: 1 is down, 2 is locked, 3 is both. The table expects an exact match
  // and no bit test: Ctrl+Enter sends with state 1 but not with 3, so a locked Control does not
  // count even while it is pressed.
  constexpr std::uint32_t N = 0, D = 1, L = 2, DL = 3;
  const VirtualKey E = VirtualKey::Enter, S = VirtualKey::S, A = VirtualKey::A, X = VirtualKey::None;
  // Modes by the rows: 1 is Ctrl+Enter with Shift ignored, 2 is Enter with both modifiers at state
  // 0, 3 is Enter right after Enter with modifiers ignored, 4 is Ctrl+S. Values outside 1 to 4
  // must never send, whatever the key.
  struct Row {
    std::int32_t mode;
    VirtualKey key, previous;
    std::uint32_t ctrl, shift;
    bool sends;
  } rows[] = {
      {1, E, X, D, N, true},   {1, E, X, D, D, true},   {1, E, X, N, N, false}, {1, E, X, DL, N, false},
      {1, E, X, L, N, false},  {1, S, X, D, N, false},  {2, E, X, N, N, true},  {2, E, X, N, D, false},
      {2, E, X, D, N, false},  {2, E, X, L, N, false},  {2, E, X, N, L, false}, {2, A, X, N, N, false},
      {3, E, E, N, N, true},   {3, E, E, D, D, true},   {3, E, X, N, N, false}, {3, E, A, N, N, false},
      {3, A, E, N, N, false},  {4, S, X, D, N, true},   {4, S, X, D, D, true},  {4, S, X, N, N, false},
      {4, S, X, DL, N, false}, {4, E, X, D, N, false},  {0, E, E, N, N, false}, {5, E, E, D, N, false},
      {0, S, X, D, N, false},  {5, S, X, D, N, false},  {-1, E, X, N, N, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(MessageInputRichText::KeySends(r.mode, r.key, r.previous, r.ctrl, r.shift), r.sends)
        << "mode " << r.mode << " key " << static_cast<int>(r.key) << " prev " << static_cast<int>(r.previous)
        << " ctrl " << r.ctrl << " shift " << r.shift;
  }
}

TEST_F(MessageInputTest, KeysThroughTheWindowSendOrReachTheBox) {
  using xaml::input::VirtualKey;
  // Counts requests raised by the box itself, one level below the input's own send event. That
  // isolates the key rule from the checks made on the text when sending.
  int sent = 0;
  input_->mpInputEdit->SendRequested.add([&](const Ref<platform::Object>& sender, const auto& args) {
    EXPECT_EQ(sender, Ref<platform::Object>(input_->mpInputEdit));
    EXPECT_TRUE(args);
    ++sent;
  });
  // Mode 3 has no row here because its result depends on the key before; the double Enter test
  // covers it.
  struct Row {
    std::int32_t mode;
    VirtualKey key;
    VirtualKeyModifiers mods;
    bool sends;
    const char16_t* text_after;  // the box after "a" and the key
  } rows[] = {
      {2, VirtualKey::Enter, kNone, true, u"a"},      {2, VirtualKey::Enter, kShift, false, u"a\r"},
      {2, VirtualKey::Enter, kCtrl, false, u"a\r"},     {1, VirtualKey::Enter, kCtrl, true, u"a"},
      {1, VirtualKey::Enter, kNone, false, u"a\r"},   {4, VirtualKey::S, kCtrl, true, u"a"},
      {0, VirtualKey::Enter, kNone, false, u"a\r"},   {5, VirtualKey::Enter, kNone, false, u"a\r"},
      {5, VirtualKey::Enter, kCtrl, false, u"a\r"},
  };
  for (const Row& r : rows) {
    input_->TextSimple(u"");
    Mode(r.mode);
    Type(u"a");
    // Reset after the letter is typed, so that the count belongs to the tested key alone.
    sent = 0;
    driver_.KeyDown(r.key, r.mods);
    EXPECT_EQ(sent, r.sends ? 1 : 0) << "mode " << r.mode << " key " << static_cast<int>(r.key);
    // A key that sends must not reach the box as well: in mode 2 a plain Enter leaves "a", while
    // Shift+Enter goes through and gives "a\r".
    EXPECT_EQ(Plain(), String(r.text_after)) << "mode " << r.mode << " key " << static_cast<int>(r.key);
    // The key is remembered whether it sent or not. Mode 3 relies on this, since a break typed by
    // the first Enter has to count as the previous key.
    EXPECT_EQ(input_->mpInputEdit->PreviousKey(), r.key);
  }
  // Ctrl+S with setting 4 sends, the letter without Control is typed by
  // the window's text input, not by the key.
  Mode(4);
  input_->TextSimple(u"");
  driver_.KeyDown(VirtualKey::S, kNone);
  Type(u"s");
  EXPECT_EQ(Plain(), String(u"s"));
}

TEST_F(MessageInputTest, DoubleEnterSendsOnTheSecondAndAgainOnAThird) {
  using xaml::input::VirtualKey;
  Mode(3);
  Type(u"hi");
  driver_.KeyDown(VirtualKey::Enter);  // a line break
  EXPECT_EQ(Plain(), String(u"hi\r"));
  // One "start" covers both letters and the line break, because further typing inside an open
  // period announces nothing.
  EXPECT_EQ(Take(), (Strings{"start"}));
  driver_.KeyDown(VirtualKey::Enter);  // auto-repeat: the second Enter sends
  // The typing period is closed before the message goes out, so a listener gets "stop" ahead of
  // "send".
  EXPECT_EQ(Take(), (Strings{"stop", "send"}));
  EXPECT_EQ(args_.back()->TextSimple(), String(u"hi"));
  EXPECT_EQ(Plain(), String(u"hi\r"));  // the host clears the text
  input_->ClearText();
  driver_.KeyDown(VirtualKey::Enter);  // a third: sends again, but the text is empty
  // The empty log also rules out "start": the third Enter was taken as a send request and typed no
  // break into the cleared box.
  EXPECT_TRUE(Take().empty());
  // Enter, another key, Enter does not send.
  driver_.KeyDown(VirtualKey::Left);
  Type(u"x");
  // Drops the "start" of the letter. Its period stays open, so the Enters below have no reason to
  // log anything unless one of them sends.
  Take();
  driver_.KeyDown(VirtualKey::Enter);
  driver_.KeyDown(VirtualKey::Left);
  driver_.KeyDown(VirtualKey::Enter);
  EXPECT_EQ(Take(), Strings{}) << Plain().ToUtf8().size();
  // After "x\r" the Left key puts the caret between the letter and the break, and the second Enter
  // inserts its break there. Two breaks in the box prove that neither Enter was taken as a send.
  EXPECT_EQ(Plain(), String(u"x\r\r")) << Plain().ToUtf8();
}

// --- sending ---

TEST_F(MessageInputTest, SendTable) {
  auto velkin_text = contact_->IM()->GetSmileText(smile_);
  // The account's text must differ from the smiley's plain code, or the smiley row could not show
  // which of the two was sent.
  ASSERT_NE(velkin_text, smile_->SmileAlt());
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+12223334455"}}));
  // Each row sends once through the button. The blanks row expects no events at all, so blank text
  // neither opens a typing period nor sends; the held row expects an SMS although the notice hides
  // the panel.
  struct Row {
    const char* name;
    const char16_t* text;
    bool smiley;
    bool panel;
    bool notice;  // the typing notice shows (set after the panel)
    const char16_t* number;  // the selected number's text; null: none
    Strings events;
    const char16_t* simple;
    bool sms;
  } rows[] = {
      {"blanks", u"  \r\n\t ", false, false, false, u"+12223334455", {}, nullptr, false},
      {"text", u" hello\r", false, false, false, u"+12223334455", {"start", "stop", "send"}, u"hello", false},
      {"sms", u"hi", false, true, false, u"+12223334455", {"start", "stop", "send"}, u"hi", true},
      {"sms without a number", u"hi", false, true, false, nullptr, {"start", "stop", "send"}, u"hi", false},
      {"sms held back by the notice", u"hi", false, true, true, u"+12223334455", {"start", "stop", "send"}, u"hi", true},
      {"smiley only", u"", true, false, false, u"+12223334455", {"stop", "send"}, nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_->ClearText();
    input_->TypingNotificationText(u"");
    input_->IsSmsPanelVisible(false);
    // Moving the focus to the button ends a period left over from the row before; the Take() that
    // follows discards its "stop".
    ASSERT_TRUE(driver_.Focus(input_->mpButtonSend));
    Take();
    args_.clear();
    auto fresh = contact_->PhoneList();
    if (r.number) {
      phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", r.number}}));
      // A reading builds new rows, so the choice has to be made after it and from the new list.
      phones_->SelectedItem(phones_->Items()->GetAt(0));
    } else {
      phones_->ReadFromContainer(PhoneRecord({}));
      phones_->SelectedItem(nullptr);
    }
    // The panel goes on before the notice, so in the held row the notice finds a visible panel and
    // puts it on hold.
    if (r.panel) input_->IsSmsPanelVisible(true);
    if (r.notice) input_->TypingNotificationText(u"Bob is typing");
    Type(r.text);
    if (r.smiley) {
      input_->mpInputEdit->InsertImage(19, 21, 0, platform::ui::text::VerticalCharacterAlignment::Baseline, velkin_text, png_);
      input_->mpInputEdit->InsertImage(19, 21, 0, platform::ui::text::VerticalCharacterAlignment::Baseline, velkin_text, png_);
      // Inserting the pictures opens a typing period. Its events are dropped here, which is why
      // the smiley row expects only "stop" and "send".
      Take();
    }
    // Taken right before the click, because the message must carry exactly this time and not
    // merely one close to it.
    const std::int64_t now = platform::Clock::NowTicks();
    ASSERT_TRUE(driver_.Click(input_->mpButtonSend));
    EXPECT_EQ(Take(), r.events);
    EXPECT_TRUE(input_->IsActive());  // the field has the focus in every case
    // Nothing was sent for blanks and args_ was cleared above, so args_.back() would have no
    // element to return.
    if (r.events.empty()) continue;
    auto sent = args_.back();
    // Two pictures in a row read as the account's smiley text twice, with nothing between them.
    const String simple = r.smiley ? String(velkin_text.Str() + velkin_text.Str()) : String(r.simple);
    EXPECT_EQ(sent->TextSimple(), simple);
    EXPECT_EQ(sent->Time().UniversalTime, now);
    EXPECT_FALSE(sent->IsTyping());
    EXPECT_EQ(sent->IsSms(), r.sms);
    // A selected number alone is not passed on: the plain text row has one chosen, but with the
    // panel off the argument's number stays empty.
    EXPECT_EQ(sent->PhoneNumber(), r.sms ? String(r.number) : String());
    // The RTF carries the text and the pictures.
    auto back = platform::make<controls::RichEditBox>();
    // Loading the RTF into a second box checks it by meaning and not by its exact bytes.
    // UseObjectText then puts each picture's alternative text in its place, so smileys can be
    // compared as text.
    back->Document()->SetText(platform::ui::text::TextSetOptions::FormatRtf, sent->TextRtf());
    String back_text;
    back->Document()->GetText(TextGetOptions::UseObjectText, back_text);
    // A search and not an equality, since the RTF may keep what the simple text trims, such as the
    // blank and the break around "hello".
    EXPECT_NE(back_text.View().find(simple.View()), std::u16string_view::npos);
    // The text stays until the host clears it.
    EXPECT_FALSE(input_->TextSimple().IsEmpty());
  }
}

TEST_F(MessageInputTest, SmileyTextsByNetwork) {
  // Own network: the markup; the other network: the code.
  auto picker = OpenPicker();
  ASSERT_TRUE(picker);
  Choose(picker, smile_);
  // The picture is inserted on a later turn of the loop, so the text may be read only after the
  // pending work has run.
  driver_.RunIdle();
  const String markup = input_->TextSimple();
  EXPECT_EQ(markup, contact_->IM()->GetSmileText(smile_));
  EXPECT_EQ(markup.View().substr(0, 7), u"<SMILE>");
  Ref<GUI::CContact> other = platform::make<GUI::CVelkinContact>();
  auto code_im = platform::make<CodeIM>();
  // The contact is of the same class as the own network's, yet the code is expected below. The
  // smiley's text thus follows what is set here and not the contact's type.
  other->IM(code_im);
  input_->Contact(other);
  input_->ClearText();
  picker = OpenPicker();
  ASSERT_TRUE(picker);
  Choose(picker, smile_);
  driver_.RunIdle();
  EXPECT_EQ(input_->TextSimple(), String(u":)"));
}

// --- typing periods ---

TEST_F(MessageInputTest, TwentyFiveSecondsOfTypingGiveTwoPeriods) {
  // Event name and time since the start of the test, in tenths of a second.
  std::vector<std::pair<std::string, std::int64_t>> seen;
  const std::int64_t start = platform::Clock::NowTicks();
  input_->TypingStarted.add([&](const auto&, const Ref<CMessageInputEventArgs>& a) {
    EXPECT_TRUE(a->IsTyping());
    seen.emplace_back("start", (a->Time().UniversalTime - start) / (kSecond / 10));
  });
  input_->TypingStopped.add([&](const auto&, const Ref<CMessageInputEventArgs>& a) {
    EXPECT_FALSE(a->IsTyping());
    seen.emplace_back("stop", (a->Time().UniversalTime - start) / (kSecond / 10));
  });
  input_->mpInputEdit->Focus(xaml::FocusState::Keyboard);
  // The loop types 84 letters 0.3 s apart, 25.2 s in all. Two periods of 10 to 11 s end within
  // that time, and the third, opened at 22.6 s at the latest, is still running when the loop ends,
  // hence five events.
  for (int tenth = 0; tenth <= 250; tenth += 3) {  // a letter every 0.3 s
    Type(u"x");
    driver_.AdvanceClock(300);
  }
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("start"), std::int64_t{0}));
  EXPECT_EQ(seen[1].first, "stop");
  // A period lasts ten seconds and is closed by a timer tick, so the end may come up to a second
  // late, but never early.
  EXPECT_GE(seen[1].second, 100);
  EXPECT_LE(seen[1].second, 110);
  EXPECT_EQ(seen[2].first, "start");
  // Typing goes on without a pause, so the next letter, at most 0.3 s later, opens the new period.
  EXPECT_LE(seen[2].second - seen[1].second, 3);
  EXPECT_EQ(seen[3].first, "stop");
  EXPECT_GE(seen[3].second - seen[2].second, 100);
  EXPECT_LE(seen[3].second - seen[2].second, 110);
  EXPECT_EQ(seen[4].first, "start");
}

TEST_F(MessageInputTest, ErasingStopsNothingLeavingAndASetBackClockDo) {
  input_->mpInputEdit->Focus(xaml::FocusState::Keyboard);
  Type(u"ab");
  EXPECT_EQ(Take(), (Strings{"start"}));
  input_->mpInputEdit->SelectAll();
  driver_.KeyDown(xaml::input::VirtualKey::Back);
  EXPECT_EQ(Plain(), String());
  driver_.AdvanceClock(3000);
  // Emptying the box is not a stop: the period opened by "ab" stays open three seconds later.
  EXPECT_TRUE(Take().empty());
  // Leaving the field ends the period.
  ASSERT_TRUE(driver_.Focus(input_->mpButtonSend));
  EXPECT_EQ(Take(), (Strings{"stop"}));
  // Longer than a whole period, so a timer still running after the focus left would show up as a
  // second "stop".
  driver_.AdvanceClock(20000);
  EXPECT_TRUE(Take().empty());
  // A clock set back ends it at the next tick.
  input_->mpInputEdit->Focus(xaml::FocusState::Keyboard);
  Type(u"c");
  EXPECT_EQ(Take(), (Strings{"start"}));
  // One second later the period's age is 1 - 60 = -59 s. A check only for "ten seconds passed"
  // would keep the period open for over a minute more, so a negative age has to end it too.
  platform::Clock::SetForTest(platform::Clock::NowTicks() - 60 * kSecond);
  driver_.AdvanceClock(1000);
  EXPECT_EQ(Take(), (Strings{"stop"}));
}

// --- typing notice and SMS panel ---

TEST_F(MessageInputTest, NoticeAndPanelTable) {
  std::vector<std::string> said;
  input_->PropertyChanged.add([&](const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    said.push_back(e->PropertyName().ToUtf8());
  });
  // Step: 'P' panel on, 'p' panel off, 'N' notice shown, 'n' notice cleared;
  // then the panel, the hold and the notice line.
  struct Step {
    char action;
    bool panel, held, notice;
  };
  // In the second case the panel is asked for while a notice shows, so it goes straight on hold
  // and appears when the notice clears. In the third, switching the panel off during the hold
  // drops the hold, so clearing the notice brings nothing back.
  const std::vector<std::vector<Step>> cases = {
      {{'P', true, false, false}, {'N', false, true, true}, {'n', true, false, false}},
      {{'N', false, false, true}, {'P', false, true, true}, {'n', true, false, false}},
      {{'P', true, false, false}, {'N', false, true, true}, {'p', false, false, true}, {'n', false, false, false}},
      // A second notice keeps the hold the first one took.
      {{'P', true, false, false}, {'N', false, true, true}, {'N', false, true, true}, {'n', true, false, false}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    input_->TypingNotificationText(u"");
    input_->IsSmsPanelVisible(false);
    // The two resets above announce as well, so the log is emptied after them and not before.
    said.clear();
    for (const Step& s : cases[c]) {
      SCOPED_TRACE(::testing::Message() << "case " << c << " step " << s.action);
      switch (s.action) {
        case 'P': input_->IsSmsPanelVisible(true); break;
        case 'p': input_->IsSmsPanelVisible(false); break;
        case 'N': input_->TypingNotificationText(u"Bob is typing"); break;
        case 'n': input_->TypingNotificationText(u""); break;
      }
      EXPECT_EQ(input_->IsSmsPanelVisible(), s.panel);
      EXPECT_EQ(input_->IsSmsPanelHeld(), s.held);
      EXPECT_EQ(input_->mpTypingNotificationField->Visibility() == xaml::Visibility::Visible, s.notice);
      EXPECT_EQ(input_->mpPhoneNumberField->Visibility() == xaml::Visibility::Visible, s.panel);
    }
    // The log must hold one announcement per step and no other name. That includes steps that
    // leave the value as it was, such as a notice shown while the panel is off.
    EXPECT_EQ(said, Strings(cases[c].size(), "IsSmsPanelVisible"));
  }
  EXPECT_EQ(input_->mpSmsNumber->Contact(), contact_);
  EXPECT_EQ(input_->TypingNotificationText(), String());
  // Without a contact the panel changes nothing and says nothing.
  input_->IsSmsPanelVisible(false);
  input_->Contact(nullptr);
  // Removing the contact comes before this, so that whatever it announces is not blamed on the
  // panel call.
  said.clear();
  input_->IsSmsPanelVisible(true);
  EXPECT_FALSE(input_->IsSmsPanelVisible());
  EXPECT_TRUE(said.empty());
}

// --- the smiley picker ---

TEST_F(MessageInputTest, PickerPlacementFocusAndClosing) {
  auto pages = rig_.Gui().GetActivePages();
  for (bool snapped : {false, true}) {
    SCOPED_TRACE(snapped ? "snapped" : "full screen");
    driver_.SetViewState(snapped ? platform::ui::viewmanagement::ApplicationViewState::Snapped
                                 : platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
    auto picker = OpenPicker();
    ASSERT_TRUE(picker);
    auto popup = input_->SmilesPopup();
    EXPECT_TRUE(popup->IsLightDismissEnabled());
    EXPECT_DOUBLE_EQ(popup->Width(), picker->Width());
    EXPECT_DOUBLE_EQ(popup->Height(), picker->Height());
    const auto at = input_->mpSmileButton->TransformToVisual(frame_)->TransformPoint({0, 0});
    // Snapped, the pop-up is centred in the frame: a frame 320 wide and a pop-up 300 wide give 10.
    // Otherwise its right edge meets the button's left edge. In both states its bottom edge lies
    // at the button's top.
    const double left = snapped ? (frame_->ActualWidth() - popup->Width()) * 0.5 : at.X - popup->Width();
    EXPECT_DOUBLE_EQ(controls::Canvas::GetLeft(popup.get()), left);
    EXPECT_DOUBLE_EQ(controls::Canvas::GetTop(popup.get()), at.Y - popup->Height());
    // A tap outside closes it and the input lets it go.
    driver_.LightDismiss();
    EXPECT_FALSE(input_->SmilesPopup());
  }
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
  // Focus: by itself only after a press that was not a touch.
  ASSERT_TRUE(driver_.Focus(input_->mpButtonSend));
  driver_.DevicePress(input_->mpInputBorder, xaml::input::PointerDeviceType::Touch);
  // Touch has the value 0. The recorded press is a precondition of the focus check below, so the
  // test stops if it is wrong.
  ASSERT_EQ(pages->LastPointerDeviceType(), 0);
  // The press may have moved the focus, so it goes back to the button; only then does IsActive()
  // tell what opening the picker did.
  ASSERT_TRUE(driver_.Focus(input_->mpButtonSend));
  ASSERT_TRUE(OpenPicker());
  EXPECT_FALSE(input_->IsActive());
  driver_.LightDismiss();
  driver_.DevicePress(input_->mpInputBorder, xaml::input::PointerDeviceType::Mouse);
  ASSERT_TRUE(driver_.Focus(input_->mpButtonSend));
  ASSERT_TRUE(OpenPicker());
  EXPECT_TRUE(input_->IsActive());
  // RepositionSmilesMenu places an open picker again, and does nothing
  // without one.
  controls::Canvas::SetLeft(input_->SmilesPopup().get(), 5);
  input_->RepositionSmilesMenu();
  EXPECT_NE(controls::Canvas::GetLeft(input_->SmilesPopup().get()), 5);
  driver_.LightDismiss();
  input_->RepositionSmilesMenu();
  EXPECT_FALSE(input_->SmilesPopup());
}

TEST_F(MessageInputTest, AChosenSmileyIsInsertedAsAPictureWithTheAccountsText) {
  Type(u"a");
  auto picker = OpenPicker();
  ASSERT_TRUE(picker);
  Choose(picker, smile_);
  EXPECT_FALSE(input_->SmilesPopup());  // closed and dropped at once
  EXPECT_TRUE(input_->IsActive());
  EXPECT_EQ(Plain(), String(u"a"));  // the file arrives on a later turn
  driver_.RunIdle();
  // A reference to the document's own list, so it must not be read as a snapshot once the box
  // changes again.
  const auto& runs = input_->mpInputEdit->Document()->Runs();
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_TRUE(runs[1].picture);
  EXPECT_EQ(runs[1].picture->width, 19);
  EXPECT_EQ(runs[1].picture->height, 21);
  EXPECT_EQ(runs[1].picture->ascent, 0);
  EXPECT_EQ(runs[1].picture->alignment, platform::ui::text::VerticalCharacterAlignment::Baseline);
  EXPECT_EQ(String(runs[1].picture->alt), contact_->IM()->GetSmileText(smile_));
  EXPECT_EQ(runs[1].picture->bytes, png_);
  // A smiley whose file is missing, or whose input is gone before the file
  // opens, inserts nothing.
  auto missing = platform::make<GUI::CSmile>(u"ms-appx:///Resources/Smiles/test/none.png",
                                             u"ms-appx:///Resources/Smiles/test/none.png", u":(");
  picker = OpenPicker();
  Choose(picker, missing);
  driver_.RunIdle();
  EXPECT_EQ(input_->mpInputEdit->Document()->Runs().size(), 2u);
  auto other = platform::make<MessageInput>();
  other->Contact(contact_);
  // This input was never shown, so it cannot be tapped through the driver and its handler is
  // called directly.
  other->OnSmileButtonTapped(nullptr, nullptr);
  ASSERT_TRUE(other->SmilesPopup());
  auto other_menu = platform::as<GUI::SmilesMenu>(other->SmilesPopup()->Child());
  ASSERT_TRUE(other_menu);
  // A separate reference keeps the box alive after its input is gone, so that its content can
  // still be examined.
  auto box = other->mpInputEdit;
  const platform::WeakRef<MessageInput> weak_other(other);
  Choose(other_menu, smile_);
  other_menu = nullptr;
  other = nullptr;
  // The references to the menu and the input are dropped above. The input must now be destroyed
  // although the file is still pending, which shows that the load does not keep it alive.
  ASSERT_FALSE(weak_other.Resolve());
  driver_.RunIdle();
  EXPECT_TRUE(box->Document()->Runs().empty());
}

TEST_F(MessageInputTest, UndoingTheDeletionOfASmileyBringsThePictureBack) {
  input_->mpInputEdit->Focus(xaml::FocusState::Keyboard);
  Type(u"a");
  input_->mpInputEdit->InsertImage(19, 21, 0, platform::ui::text::VerticalCharacterAlignment::Baseline, u":)", png_);
  // One Back removes the picture as a single character, although its text ":)" is two characters
  // long.
  driver_.KeyDown(xaml::input::VirtualKey::Back);
  EXPECT_EQ(input_->TextSimple(), String(u"a"));
  driver_.KeyDown(xaml::input::VirtualKey::Z, kCtrl);
  EXPECT_EQ(input_->TextSimple(), String(u"a:)"));
  ASSERT_EQ(input_->mpInputEdit->Document()->Runs().size(), 2u);
  EXPECT_EQ(input_->mpInputEdit->Document()->Runs()[1].picture->bytes, png_);
}

TEST_F(MessageInputTest, TheViewFollowsTheViewState) {
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  EXPECT_EQ(input_->mpButtonSendSnap->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(input_->mpButtonSend->Visibility(), xaml::Visibility::Collapsed);
  // The snapped send button sends too.
  Type(u"x");
  ASSERT_TRUE(driver_.Click(input_->mpButtonSendSnap));
  EXPECT_EQ(Take(), (Strings{"start", "stop", "send"}));
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Filled);
  EXPECT_EQ(input_->mpButtonSendSnap->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(input_->mpButtonSend->Visibility(), xaml::Visibility::Visible);
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
}

// --- RTF of the program's own writers ---

TEST_F(MessageInputTest, TheRtfLibsDocumentsReadBackToTheirText) {
  CPlainTextRtfWriter writer;
  // (Its plain-text writer passes the text on unescaped, so a text for it
  // holds no RTF specials and no line break.)
  const String text = u"one line \u0416\u00E9 and more";
  input_->TextRtf(writer.PlainTextToRtf(text));
  String read;
  input_->mpInputEdit->Document()->GetText(TextGetOptions::UseObjectText, read);
  std::u16string expected(text.View());
  std::u16string got(read.View());
  // The box separates paragraphs with "\r" and may close the text with one. Breaks are brought to
  // "\n" and trailing ones cut, because the source text has none at its end.
  for (auto& c : got) {
    if (c == u'\r') c = u'\n';
  }
  while (!got.empty() && got.back() == u'\n') got.pop_back();
  EXPECT_EQ(got, expected);

  CHTML2RTFConverter converter;
  CHTMLDefaultAnalyser analyser;
  converter.SetText(XOBRA_CString(std::u16string_view(u"Hello <b>bold</b> and <i>it</i> \u0416")), 0, true);
  // The converter gets a pointer to the analyser, which therefore has to live until Convert() has
  // run; the text and the analyser must both be set before that call.
  converter.SetAnalyser(&analyser);
  converter.Convert();
  input_->TextRtf(converter.GetRtf().ToPlatformString());
  EXPECT_EQ(input_->TextSimple(), String(u"Hello bold and it \u0416"));
  bool bold_seen = false;
  // The text check above cannot see formatting. Asking for a bold run that reads exactly "bold"
  // also catches bold spreading to the words around it.
  for (const auto& run : input_->mpInputEdit->Document()->Runs()) bold_seen = bold_seen || (run.format.bold && run.text == u"bold");
  EXPECT_TRUE(bold_seen);
  // An empty value clears the field.
  input_->TextRtf(u"");
  EXPECT_EQ(Plain(), String());
}

}  // namespace
}  // namespace message_input_test
