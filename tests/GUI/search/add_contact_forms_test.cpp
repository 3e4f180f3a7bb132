// The add-contact and search forms of both networks, loaded from their
// views: the query containers they post (compared with containers written
// out by hand), the search states of the button, indicators and error
// text, the add of a found contact (duplicate dialog, posted container,
// tree, notices, navigation) and the layout of the result area.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/login/country_data.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/add_contact_block.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/resources/geographic_region.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using GUI::AddContactBlock;
using GUI::AddContactBlockVelkin;
using GUI::AddContactForm;
using GUI::CCountryData;
using GUI::CCountryItem;
using GUI::CValueContainer;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// A container as sorted "key=value" lines (the container keeps no order;
// containers nested as "{...}"; an empty text is stored as no value).
std::vector<std::string> Lines(const Ref<CValueContainer>& c) {
  std::vector<std::string> lines;
  // A null container gives no lines, so a query that was never made fails the comparison against
  // the expected keys instead of crashing the test.
  if (!c) return lines;
  for (auto pair = c->First(); pair; pair = c->Next()) {
    std::string value;
    auto v = pair->Value();
    if (auto s = platform::try_unbox<String>(v)) {
      // The quotes keep a text apart from a number: the text 7 prints as "7" in quotes, the
      // integer as a bare 7.
      value = "\"" + s->ToUtf8() + "\"";
    } else if (auto i = platform::try_unbox<std::int32_t>(v)) {
      value = std::to_string(*i);
    } else if (auto b = platform::try_unbox<bool>(v)) {
      value = *b ? "true" : "false";
    } else if (platform::as<CValueContainer>(v)) {
      // Only the presence and kind of a nested container are compared. A line such as
      // im_login_data={...} says nothing about what the container holds.
      value = "{...}";
    } else if (!v) {
      // A key stored without a value still gives a line, while an absent key gives none, so the
      // comparison tells the two apart.
      value = "\"\"";
    } else {
      // No expected list contains a question mark value, so a value of a kind not handled above
      // makes the comparison fail.
      value = "?";
    }
    lines.push_back(pair->Key().ToUtf8() + "=" + value);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

using Lines_t = std::vector<std::string>;

// Puts an expected list into the order Lines() gives. Both sides have to be sorted the same way,
// because the vectors are compared element by element.
Lines_t Sorted(Lines_t lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Shared setup for the form tests. Requests end up in the fake dispatcher behind gui_ and are read
// through Queries() and Adds(), while notices from the hub are collected as text in events_ in the
// order they arrive.
class AddContactFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before a form gets its countries, because the form picks its default from the
    // home region. With DE the second entry of Countries(), whose code is "de", becomes the
    // selection.
    platform::globalization::SetHomeRegion(u"DE");
    // A plain page stands in under the main page's type name, so the forms can navigate there
    // without the real page's view.
    xaml::TypeActivator::Register(u"GUI.MainPage", [] { return make<controls::Page>(); });
    gui_->GetActivePages()->GetRootFrame();
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactListUpdateArgs>& e) {
      events_.push_back("update " + std::to_string(e->UpdateType()) + " " + e->Contact()->Login().ToUtf8());
    });
    // The page is read at the moment the notice arrives, not when the test checks it. An expected
    // "on GUI.MainPage" therefore means that the main page was already current when the chat was
    // activated.
    hub_->ContactChatActivation.add(
        [this](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& e) {
          events_.push_back("chat " + std::to_string(e->Reason) + " " + e->Contact()->Login().ToUtf8() + " on " +
                            Page());
        });
  }
  // The region is not part of the fixture and would otherwise carry over into the next test.
  void TearDown() override { platform::globalization::SetHomeRegion(String()); }

  // The order matters to the tests: index 0 is Russia and index 1 is Germany, the home country.
  // The region is given as "DE" and the item as "de", and the two are still expected to match.
  static Ref<CCountryData> Countries() {
    auto data = make<CCountryData>();
    for (auto [name, code, alpha2] : {std::tuple{u"Russia", u"7", u"ru"}, std::tuple{u"Germany", u"49", u"de"}}) {
      auto item = make<CCountryItem>();
      item->Name(name);
      item->PhoneCodeSimple(code);
      item->Alpha2Code(alpha2);
      data->Add(item);
    }
    return data;
  }

  // Builds a form ready to search. Setting the collection is what selects the home country, so
  // passing false for with_countries leaves the form with no country. The caller must keep the
  // account alive for as long as the form is used.
  template <class Form>
  Ref<Form> MakeForm(const Ref<GUI::CBaseIM>& account, bool with_countries = true) {
    auto form = make<Form>();
    form->IM(account);
    if (with_countries) form->CountryData()->Collection(Countries());
    return form;
  }

  // The queries posted so far (the request's own copy).
  std::vector<Ref<CValueContainer>> Queries() {
    // The UI side runs first because its pending work may still post to the root. RunPosted then
    // carries out those posts, so the record read below is complete.
    driver_.RunIdle();
    gui_->root.RunPosted();
    std::vector<Ref<CValueContainer>> out;
    for (const auto& c : gui_->root.Of("OnGuiRequest")) {
      // GUI requests without a container under this key are skipped. The result covers the whole
      // test so far, which is why callers compare its size with a count taken before the search.
      if (auto data = platform::as<CValueContainer>(c->GetValue(GUI::kGuiRequestData))) out.push_back(data);
    }
    return out;
  }
  // Settles both sides as Queries() does and returns each posted add since the test began, so in a
  // loop over both networks the second pass also sees the adds of the first.
  std::vector<Ref<CValueContainer>> Adds() {
    driver_.RunIdle();
    gui_->root.RunPosted();
    return gui_->root.Of("AddContact");
  }
  std::string Page() {
    return gui_->GetActivePages()->GetRootFrame()->CurrentSourcePageType().Name.ToUtf8();
  }
  static bool Shown(const Ref<controls::Control>& progress) {
    // Both conditions are needed: an indicator that is visible but disabled, or enabled but
    // collapsed, counts as not shown.
    return progress->IsEnabled() && progress->Visibility() == xaml::Visibility::Visible;
  }
  static bool ButtonShown(const Ref<AddContactForm>& form) {
    return form->SearchButtonInner()->Visibility() == xaml::Visibility::Visible;
  }
  void Search(const Ref<AddContactForm>& form) { driver_.Click(form->mpSearchContactButton); }

  // The declaration order matters, since members are built from top to bottom: hub_ is read from
  // gui_ in its initializer, so gui_ has to stay above it.
  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  std::vector<std::string> events_;
  // Forms hold their account weakly: the test keeps them.
  Ref<GUI::CBaseIM> tazu_ = model_test::TazuAccount(u"123456");
  Ref<GUI::CBaseIM> velkin_ = model_test::VelkinAccount(u"me@velkin.net");
};

// Compares pointers: asking an account twice gives the same form, of the type for its network, and
// that form points back to the account that handed it out.
TEST_F(AddContactFormsTest, EachAccountKeepsItsOwnForm) {
  auto form = platform::as<AddContactBlockVelkin>(velkin_->GetAddContactControl());
  ASSERT_TRUE(form);
  EXPECT_EQ(form.get(), velkin_->GetAddContactControl().get());
  EXPECT_EQ(form->IM().get(), velkin_.get());
  auto tazu_form = platform::as<AddContactBlock>(tazu_->GetAddContactControl());
  ASSERT_TRUE(tazu_form);
  EXPECT_EQ(tazu_form.get(), tazu_->GetAddContactControl().get());
  EXPECT_EQ(tazu_form->IM().get(), tazu_.get());
}

TEST_F(AddContactFormsTest, TazuQueryHoldsItsKeys) {
  auto account = tazu_;
  auto form = MakeForm<AddContactBlock>(account);
  ASSERT_TRUE(form->mpSelectCountry->SelectedItem());  // the home region's country
  struct Case {
    const char* what;
    std::function<void()> fill;
    Lines_t expected;
  };
  // The cases share one form and run in order. No page end is raised between them, so the second
  // click comes while the first search is still shown as running, and it has to post one more
  // query all the same.
  const std::vector<Case> cases = {
      {"defaults", [] {},
       {"usersearch_id=\"\"", "usersearch_country=\"de\"", "usersearch_online=false", "usersearch_age_max=-1",
        "usersearch_age_min=-1", "usersearch_gender=-1", "im_login_data={...}"}},
      {"filled",
       [&] {
         // Only spaces are cut from the ends. The two leading spaces and the one after the tab go,
         // while the inner space and the tab stay, which leaves "12 34\t".
         form->mpSelectUserUIN->Text(u"  12 34\t ");
         // Selections are sent as values, not as indexes: age entry 3 becomes the range 23 to 29,
         // gender entry 2 becomes 0 and country entry 0 becomes "ru".
         form->mpSelectAge->SelectedIndex(3);
         form->mpSelectGender->SelectedIndex(2);
         form->mpSearchOnlyOnline->IsOn(true);
         form->mpSelectCountry->SelectedIndex(0);
       },
       {"usersearch_id=\"12 34\t\"", "usersearch_country=\"ru\"", "usersearch_online=true", "usersearch_age_max=29",
        "usersearch_age_min=23", "usersearch_gender=0", "im_login_data={...}"}},
  };
  for (const auto& c : cases) {
    c.fill();
    const auto before = Queries().size();
    Search(form);
    EXPECT_EQ(Queries().size(), before + 1) << c.what;
    // The form's own container; the posted copy adds the page position.
    EXPECT_EQ(Lines(form->mpUserSearchResultList->Items()->Query()), Sorted(c.expected)) << c.what;
    EXPECT_FALSE(ButtonShown(form)) << c.what;  // until the page ends
    EXPECT_TRUE(Shown(form->mpSearchProgress)) << c.what;
  }
}

TEST_F(AddContactFormsTest, VelkinQueryReadsAgesAndSendsTheCountryName) {
  auto account = velkin_;
  auto form = MakeForm<AddContactBlockVelkin>(account);
  // Ages are read from the start of the text: " 30 " gives 30, "25 years" gives 25 and a sign is
  // accepted. Empty text or letters give 0, and numbers out of range stop at INT_MAX or INT_MIN. A
  // lower bound above the upper one, as in 50 and 20, is sent as entered and not swapped.
  struct Case {
    const char16_t* from;
    const char16_t* to;
    std::int32_t min, max;
  } cases[] = {{u"", u"", 0, 0},      {u"abc", u"x", 0, 0},     {u" 30 ", u"25 years", 30, 25},
               {u"-5", u"+7", -5, 7}, {u"50", u"20", 50, 20}, {u"99999999999", u"-99999999999", INT_MAX, INT_MIN}};
  // These fields are filled once for all six searches, so each later case also shows that a search
  // leaves the entered text in place. The outer spaces do not reach the query.
  form->mpNick->Text(u" nick ");
  form->mpName->Text(u"Ann ");
  form->mpFamily->Text(u" Lee");
  form->mpSelectUserUIN->Text(u" 42 ");
  for (const auto& c : cases) {
    form->mpAgeFrom->Text(c.from);
    form->mpAgeTo->Text(c.to);
    const auto before = Queries().size();
    Search(form);
    EXPECT_EQ(Queries().size(), before + 1);
    // The country goes out here as the name "Germany", where the other network's form sends the
    // code "de".
    EXPECT_EQ(Lines(form->mpUserSearchResultList->Items()->Query()),
              Sorted(Lines_t{"usersearch_id=\"42\"", "usersearch_online=false", "usersearch_age_max=" + std::to_string(c.max),
                       "usersearch_age_min=" + std::to_string(c.min), "usersearch_gender=-1",
                       "usersearch_country=\"Germany\"", "usersearch_nick=\"nick\"", "usersearch_name=\"Ann\"",
                       "usersearch_family=\"Lee\"", "im_login_data={...}"}))
        << String(c.from).ToUtf8() << " / " << String(c.to).ToUtf8();
  }
}

TEST_F(AddContactFormsTest, WithoutACountryNothingIsSentAndTheButtonComesBack) {
  for (bool velkin : {false, true}) {
    Ref<AddContactForm> form;
    if (velkin) {
      form = MakeForm<AddContactBlockVelkin>(velkin_, false);
    } else {
      form = MakeForm<AddContactBlock>(tazu_, false);
    }
    // With no collection set there is no selected country. The click must end with the form back
    // in its idle state, not with a progress indicator that no answer would ever stop.
    Search(form);
    EXPECT_TRUE(ButtonShown(form)) << velkin;
    EXPECT_FALSE(Shown(form->mpSearchProgress)) << velkin;
    // Both passes share one dispatcher, so the check in the second pass covers the first form as
    // well.
    EXPECT_TRUE(Queries().empty()) << velkin;
  }
}

TEST_F(AddContactFormsTest, KeysIndicatorsAndErrorText) {
  auto form = MakeForm<AddContactBlock>(tazu_);
  auto results = form->mpUserSearchResultList->Items();
  // Sends a key straight to the form's handler and returns whether the form marked it as handled.
  // A key can be handled without any effect, as Enter is during a search.
  auto key = [&](xaml::input::VirtualKey k) {
    auto e = make<xaml::input::KeyRoutedEventArgs>();
    e->Key(k);
    form->OnKeyDown(nullptr, e);
    return e->Handled();
  };
  // A form with no country sends nothing, so these checks keep a missing selection from being
  // mistaken for a fault in the key handling below.
  ASSERT_TRUE(form->mpSelectCountry->SelectedItem());
  ASSERT_TRUE(form->mpSelectAge->SelectedItem());
  ASSERT_TRUE(form->mpSelectGender->SelectedItem());
  ASSERT_TRUE(form->IM());
  Search(form);
  // The list has to report loading right after the click, before Queries() runs the posted
  // request.
  EXPECT_TRUE(results->IsLoading());
  EXPECT_EQ(Queries().size(), 1u) << gui_->root.calls.size();
  EXPECT_TRUE(key(xaml::input::VirtualKey::Enter));  // a search is being started: nothing more
  EXPECT_EQ(Queries().size(), 1u);
  EXPECT_FALSE(key(xaml::input::VirtualKey::A));

  // Builds the arguments for both list events. The test raises those events by hand in place of
  // answers to the search, so it alone decides when a page starts and ends.
  auto page = [](bool first, bool error, const char16_t* text) {
    auto e = make<GUI::CLoadMoreSearchItemsArgs>();
    e->IsFirstPage(first);
    e->IsError(error);
    e->ErrorText(text);
    return e;
  };
  results->LoadingCompleted.invoke(results, page(true, true, u"No results"));
  EXPECT_TRUE(ButtonShown(form));
  EXPECT_FALSE(Shown(form->mpSearchProgress));
  EXPECT_EQ(form->mpErrorText->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(form->mpErrorText->Text(), u"No results");
  // A start that is not for the first page uses the separate indicator for further items, and it
  // also removes the error text left by the previous page.
  results->LoadingStarted.invoke(results, page(false, false, u""));
  EXPECT_TRUE(Shown(form->mpLoadItemsProgress));
  EXPECT_EQ(form->mpErrorText->Visibility(), xaml::Visibility::Collapsed);
  results->LoadingCompleted.invoke(results, page(false, true, u"Failed"));
  EXPECT_FALSE(Shown(form->mpLoadItemsProgress));
  Search(form);  // the next search hides the error text
  EXPECT_EQ(form->mpErrorText->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(Queries().size(), 2u);

  results->LoadingStarted.invoke(results, page(true, false, u""));
  EXPECT_TRUE(key(xaml::input::VirtualKey::Escape));
  EXPECT_EQ(form->mpErrorText->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_TRUE(Shown(form->mpSearchProgress));  // Escape leaves the indicators alone
  // The end of the page is what makes Enter work again. The third query counted below is this
  // Enter, after the two clicks; the Enter pressed during the first search added none.
  results->LoadingCompleted.invoke(results, page(true, false, u""));
  EXPECT_TRUE(key(xaml::input::VirtualKey::Enter));  // idle again: Enter searches
  EXPECT_EQ(Queries().size(), 3u);
}

TEST_F(AddContactFormsTest, CountryNoticesSelectTheHomeCountryOnlyForCollection) {
  auto form = MakeForm<AddContactBlock>(tazu_, false);
  // Attached before any country notice, so the recorder sees everything the form raises. A change
  // of DefaultCountryIndex must not be passed on, while a new collection gives exactly one
  // CountryData notice along with the selection.
  model_test::ChangeRecorder changes(*form);
  form->CountryData()->RaisePropertyChanged(u"DefaultCountryIndex");
  EXPECT_TRUE(changes.Names().empty());
  form->CountryData()->Collection(Countries());
  EXPECT_EQ(changes.Names(), (std::vector<std::string>{"CountryData"}));
  auto selected = platform::as<CCountryItem>(form->mpSelectCountry->SelectedItem());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Name(), u"Germany");
}

// Holds strong references for one pass of a test. The forms hold their account weakly, so this has
// to outlive the form made from it.
struct AddFixture {
  Ref<GUI::CBaseIM> account;
  Ref<GUI::CGroup> group;
  Ref<GUI::CContact> found;
};

class AddContactFormsAddTest : public AddContactFormsTest {
 protected:
  AddFixture Account(bool velkin) {
    AddFixture f;
    f.account = velkin ? model_test::VelkinAccount(u"me@velkin.net") : model_test::TazuAccount(u"123456");
    f.group = make<GUI::CGroup>(u"g1");
    f.group->Nick(u"Friends");
    f.group->IM(f.account);
    f.account->GetContacts()->AddGroup(f.group);
    // The found contact belongs to the account but is not put into its tree. That makes it new for
    // the add; a test that needs a duplicate files a second contact with the same login.
    f.found = f.account->CreateContact();
    f.found->Login(u"found-1");
    f.found->IM(f.account);
    f.found->Status(f.account->CreateStatus(3, 1));
    return f;
  }
  static Ref<GUI::CAddContactEventArgs> AddArgs(const AddFixture& f, bool with_group = true) {
    auto e = make<GUI::CAddContactEventArgs>();
    e->Contact(f.found);
    if (with_group) e->Group(f.group);
    e->AuthMessage(u"Hi");
    e->FriendlyName(u"Found");
    return e;
  }
};

TEST_F(AddContactFormsAddTest, ANewContactIsPostedPlacedAndOpened) {
  for (bool velkin : {false, true}) {
    // Clears the notices of the previous network, since the expected list below is compared as a
    // whole.
    events_.clear();
    auto f = Account(velkin);
    Ref<AddContactForm> form = velkin ? Ref<AddContactForm>(MakeForm<AddContactBlockVelkin>(f.account))
                                      : Ref<AddContactForm>(MakeForm<AddContactBlock>(f.account));
    // Taken before the add so that the pointers can be compared afterwards: one network replaces
    // the status object, the other keeps it.
    auto status = f.found->Status();
    const auto before = Adds().size();
    form->mpUserSearchResultList->AddContactClicked.invoke(nullptr, AddArgs(f, false));  // no group: nothing
    EXPECT_EQ(Adds().size(), before);
    form->mpUserSearchResultList->AddContactClicked.invoke(nullptr, AddArgs(f));
    auto adds = Adds();
    ASSERT_EQ(adds.size(), before + 1) << velkin;
    // The group is sent by its nick "Friends", not by its login "g1", while the contact is sent by
    // its login.
    EXPECT_EQ(Lines(adds.back()),
              Sorted(Lines_t{"add_contact_target=\"found-1\"", "add_contact_group=\"Friends\"",
                       "add_contact_friendly_name=\"Found\"", "add_contact_auth_message=\"Hi\"", "im_login_data={...}"}));
    EXPECT_EQ(f.account->GetContacts()->FindContact(u"found-1"), f.found);
    // The order is part of the check: the list update comes first, then the chat activation with
    // the main page already current.
    EXPECT_EQ(events_, (std::vector<std::string>{"update 1 found-1", "chat 3 found-1 on GUI.MainPage"}));
    if (velkin) {
      EXPECT_NE(f.found->Status(), status);  // a fresh status of the same service
      EXPECT_EQ(f.found->Status()->Service(), status->Service());
    } else {
      EXPECT_EQ(f.found->Status(), status);
    }
  }
}

TEST_F(AddContactFormsAddTest, ADuplicateOpensTheDialogInstead) {
  for (bool velkin : {false, true}) {
    events_.clear();
    auto f = Account(velkin);
    // A different object with the found contact's login. The shared login is what makes the add a
    // duplicate.
    auto known = f.account->CreateContact();
    known->Login(u"found-1");
    known->IM(f.account);
    f.account->GetContacts()->SetContact(u"Friends", known);
    Ref<AddContactForm> form = velkin ? Ref<AddContactForm>(MakeForm<AddContactBlockVelkin>(f.account))
                                      : Ref<AddContactForm>(MakeForm<AddContactBlock>(f.account));
    auto status = f.found->Status();
    const auto before = Adds().size();
    // The answers are button positions in the dialog. Each round raises the add again, because an
    // answer closes the dialog.
    for (std::uint32_t answer : {1u, 0u}) {  // no, then yes
      form->mpUserSearchResultList->AddContactClicked.invoke(nullptr, AddArgs(f));
      ASSERT_TRUE(platform::ui::popups::MessageDialog::Showing()) << velkin;
      EXPECT_TRUE(driver_.AnswerMessageDialog(answer));
      // Lets the work that follows the answer finish before the next round opens a new dialog or
      // the checks below run.
      driver_.RunIdle();
    }
    EXPECT_EQ(Adds().size(), before);
    EXPECT_EQ(f.found->Status(), status);
    // The two answers together give a single chat notice and no list update, since the contact is
    // already filed.
    EXPECT_EQ(events_, (std::vector<std::string>{"chat 3 found-1 on GUI.MainPage"}));
  }
}

TEST_F(AddContactFormsTest, ResultAreaFitsRowPanelAndKeyboard) {
  auto form = MakeForm<AddContactBlock>(tazu_);
  // In portrait the panel takes its share of the row: 500 - 200 leaves 300, and a keyboard of 100
  // cuts that to 200 and adds a bottom margin of 100. A row of 150 under a panel of 200 gives 0,
  // not -50. In landscape the panel does not count: the height is the full 500, and the keyboard
  // cuts it to 400 and aligns the area to the top, with no margin.
  struct Case {
    bool portrait;
    double row, panel, keyboard;
    double size_height;      // after a size change
    double keyboard_height;  // after the keyboard notice
    double bottom;
    xaml::VerticalAlignment alignment;
  } cases[] = {
      {true, 500, 200, 100, 300, 200, 100, xaml::VerticalAlignment::Stretch},
      {true, 150, 200, 0, 0, 0, 0, xaml::VerticalAlignment::Stretch},
      {false, 500, 200, 100, 500, 400, 0, xaml::VerticalAlignment::Top},
      {false, 500, 200, 0, 500, 500, 0, xaml::VerticalAlignment::Stretch},
      {false, 80, 200, 100, 80, 80, 0, xaml::VerticalAlignment::Stretch},  // keyboard taller than the row: unchanged
  };
  for (const auto& c : cases) {
    driver_.SetViewState(c.portrait ? platform::ui::viewmanagement::ApplicationViewState::FullScreenPortrait
                                    : platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
    // The keyboard notice changes margin and alignment, so without this reset the bottom margin of
    // 100 from the first case would show up in the next. The height needs no reset because
    // OnSizeChanged sets it.
    form->mpSearchResult->Margin(xaml::Thickness{});
    form->mpSearchResult->VerticalAlignment(xaml::VerticalAlignment::Stretch);
    form->mpSearchRow->actual_ = c.row;
    form->mpSearchPanel->ActualHeight(c.panel);
    form->OnSizeChanged(nullptr, nullptr);
    EXPECT_EQ(form->mpSearchResult->Height(), c.size_height) << c.portrait << " " << c.row;
    // The notice goes in through the app, not the form, so the way from one to the other is
    // covered too. It has to follow the size change, whose height it starts from.
    app_->OnKeyboardShowing(platform::ui::viewmanagement::InputPane::GetForCurrentView(),
                            make<platform::ui::viewmanagement::InputPaneVisibilityEventArgs>(
                                xaml::Rect{0, 0, 100, c.keyboard}));
    EXPECT_EQ(form->mpSearchResult->Height(), c.keyboard_height) << c.portrait << " " << c.row;
    EXPECT_EQ(form->mpSearchResult->Margin().Bottom, c.bottom) << c.portrait << " " << c.row;
    EXPECT_EQ(form->mpSearchResult->VerticalAlignment(), c.alignment) << c.portrait << " " << c.row;
  }
}

TEST_F(AddContactFormsTest, VelkinClearFormKeepsEverythingAndLoadedFocusesTheId) {
  auto form = MakeForm<AddContactBlockVelkin>(velkin_);
  form->mpNick->Text(u"x");
  // This form keeps its text and its selected country when cleared, unlike the other network's
  // form below, which drops its country list.
  form->ClearForm();
  EXPECT_EQ(form->mpNick->Text(), u"x");
  EXPECT_TRUE(form->mpSelectCountry->SelectedItem());
  form->OnLoaded(nullptr, nullptr);
  EXPECT_EQ(form->mpSelectUserUIN->FocusState(), xaml::FocusState::Keyboard);

  auto tazu = MakeForm<AddContactBlock>(tazu_);
  tazu->ClearForm();
  EXPECT_FALSE(tazu->mpSelectCountry->ItemsSource());
  tazu->Close();
  // A second Close has to pass quietly. After closing, reading the account throws instead of
  // returning null.
  tazu->Close();
  EXPECT_THROW(tazu->IM(), platform::ObjectDisposedException);
}

}  // namespace
