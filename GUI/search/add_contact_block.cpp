/*
 * Runs the add-contact search forms of the two networks: collects the criteria into a value
 * container, hands it to the result list and passes the chosen contact on to the core.
 * AddContactForm holds the shared steps, while the two derived forms supply BuildQuery and, for
 * one of them, PrepareAdd. A derived constructor must bind the XAML parts, fill its choices and
 * then call Start, which subscribes to the events. A click or Enter then starts a search, the
 * list's loading events drive the progress display, and AddContactClicked leads to OnAddContact.
 * Close drops the parts and ends use of the form.
 */
#include "GUI/search/add_contact_block.h"

#include <limits>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/xaml/view_lint.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

constexpr char16_t kMainPage[] = u"GUI.MainPage";
constexpr std::int32_t kAddedContactUpdate = 1;
constexpr std::int32_t kOpenChatActivation = 3;

Ref<CGUINotificationManager> Hub() { return GetGUINotificationManager(); }

// Answers null when there is no dispatcher, so callers test the result before using it.
Ref<ActivePages> Pages() {
  std::shared_ptr<CGUIDispatcherBase> gui = GetGUIDispatcher();
  return gui ? gui->GetActivePages() : nullptr;
}

// Does nothing when there is no dispatcher, no pages object or no root frame.
void NavigateToMainPage() {
  auto pages = Pages();
  auto frame = pages ? pages->GetRootFrame() : nullptr;
  if (frame) frame->Navigate(String(kMainPage));
}

// Asks for the chat through the notification hub instead of opening it here. Without a hub the
// request is dropped silently.
void OpenChat(const Ref<CContact>& contact) {
  auto hub = Hub();
  if (!hub) return;
  auto args = platform::make<CContactChatActivationArgs>();
  args->Contact(contact);
  args->Reason = kOpenChatActivation;
  hub->ContactChatActivation.invoke(Ref<platform::Object>(hub), args);
}

// Answers 0 when the current application is not an App, which makes the layout code below behave
// as if no keyboard were shown.
double KeyboardHeight() {
  auto app = platform::as<App>(xaml::Application::Current());
  return app ? app->KeyboardHeight() : 0.0;
}

bool IsPortrait() {
  return platform::ui::viewmanagement::ApplicationView::Value() ==
         platform::ui::viewmanagement::ApplicationViewState::FullScreenPortrait;
}

double ActualHeightOf(const Ref<xaml::FrameworkElement>& element) { return element ? element->ActualHeight() : 0.0; }

}  // namespace

// ---- shared form -------------------------------------------------------------

AddContactForm::AddContactForm() : country_data_(platform::make<CCountryDataHelper>()) {}

// Close does nothing the second time, so a form that was closed explicitly can still be destroyed
// normally.
AddContactForm::~AddContactForm() { Close(); }

// Guards the accessors, which would otherwise work on references that Close has emptied. Event
// handlers test closed_ themselves and return quietly, since an event may still arrive after
// Close.
void AddContactForm::ThrowIfClosed() const {
  if (closed_) throw platform::ObjectDisposedException();
}

Ref<CBaseIM> AddContactForm::IM() const {
  ThrowIfClosed();
  return im_.Resolve();
}
void AddContactForm::IM(const Ref<CBaseIM>& im) {
  ThrowIfClosed();
  // Held weakly because the account owns the form through add_contact_. A strong reference back
  // would make a cycle that keeps both alive.
  im_ = platform::WeakRef<CBaseIM>(im);
}
Ref<CContact> AddContactForm::Contact() const {
  ThrowIfClosed();
  return contact_.Resolve();
}
void AddContactForm::Contact(const Ref<CContact>& contact) {
  ThrowIfClosed();
  // Also weak: the form remembers the selected contact without keeping it alive, so the getter may
  // answer null after a contact was set.
  contact_ = platform::WeakRef<CContact>(contact);
}
const Ref<CCountryDataHelper>& AddContactForm::CountryData() const {
  ThrowIfClosed();
  return country_data_;
}
// The form is itself the user control, so the caller gets another reference to this same object.
Ref<controls::UserControl> AddContactForm::Control() {
  ThrowIfClosed();
  return Ref<controls::UserControl>(this);
}

void AddContactForm::RaisePropertyChanged(const String& name) {
  // The qualified name is needed: this one-argument method hides the inherited one of the same
  // name, which also takes the sender.
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

// Releases everything the form refers to. The flag is set before the rest, so a nested call
// returns at once and the accessors already throw. The part pointers become null, which is why the
// methods using them test each one first.
void AddContactForm::Close() {
  if (closed_) return;
  closed_ = true;
  PropertyChanged.clear();
  im_ = {};
  contact_ = {};
  mpRootGrid = nullptr;
  mpSearchRow = nullptr;
  mpSearchPanel = nullptr;
  mpSearchResult = nullptr;
  mpSearchProgress = nullptr;
  mpUserSearchResultList = nullptr;
  mpLoadItemsProgress = nullptr;
  mpSearchContactButton = nullptr;
  mpSearchOnlyOnline = nullptr;
  mpErrorText = nullptr;
  mpSelectCountry = nullptr;
  mpSelectGender = nullptr;
  mpSelectUserUIN = nullptr;
  country_data_ = nullptr;
}

// Removes only the space character from both ends; tabs and inner spaces stay. "  Ann Lee "
// becomes "Ann Lee", and a text of spaces alone becomes empty.
String AddContactForm::TrimSpaces(const String& text) {
  std::u16string_view v = text.View();
  while (!v.empty() && v.front() == u' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == u' ') v.remove_suffix(1);
  return String(v);
}

// Reads a leading whole number and ignores what follows it: " 25abc" gives 25 and "abc" gives 0. A
// value outside the 32-bit range is clamped to the nearest limit instead of wrapping.
std::int32_t AddContactForm::ReadDecimal(const String& text) {
  std::u16string_view v = text.View();
  std::size_t i = 0;
  // The C runtime's rule: leading white space, an optional sign, digits.
  while (i < v.size() && (v[i] == u' ' || (v[i] >= u'\t' && v[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  std::int64_t value = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    value = value * 10 + (v[i] - u'0');
    // Stops one past the positive maximum, so that "-2147483648" is still read exactly. For
    // "99999999999" the loop ends at 9999999999 and the result is clamped to 2147483647. Leaving
    // early also keeps the 64-bit value from overflowing on a long run of digits.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) break;  // saturates below
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Prefers the element inside the button, so that hiding it leaves the button itself in the layout.
// If the content is not a UI element, the button stands in for it.
Ref<xaml::UIElement> AddContactForm::SearchButtonInner() const {
  if (!mpSearchContactButton) return nullptr;
  if (auto inner = platform::as<xaml::UIElement>(mpSearchContactButton->Content())) return inner;
  return mpSearchContactButton;
}

// The visibility set here doubles as the sign that a search may start: OnKeyDown reads it before
// it acts on Enter.
void AddContactForm::ShowSearchButton(bool shown) {
  if (auto inner = SearchButtonInner()) inner->Visibility(shown ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

void AddContactForm::ShowProgress(const Ref<controls::Control>& progress, bool shown) {
  if (!progress) return;
  // The indicator is disabled as well as hidden, so both properties change together.
  progress->IsEnabled(shown);
  progress->Visibility(shown ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

// Appends to the list, so a second call on the same form would leave six entries instead of three.
// Selecting index 0 picks the entry made with -1, which gives BuildQuery a gender even if the user
// never opens the box.
void AddContactForm::AddGenderChoices() {
  if (!mpSelectGender) return;
  for (std::int32_t value : {-1, 1, 0}) mpSelectGender->Items()->Append(platform::make<CUserGenderData>(value));
  mpSelectGender->SelectedIndex(0);
}

void AddContactForm::GoToViewState(const String& name) {
  // The last argument switches off transitions, so the new layout appears at once.
  xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), name, false);
}

void AddContactForm::ShowCountries() {
  if (mpSelectCountry && country_data_) mpSelectCountry->ItemsSource(country_data_->Collection()->Items());
}

// Must run after the parts are bound, since it subscribes only to those that exist; that is why
// the derived constructors call it last. The subscriptions made with add_weak do not keep the form
// alive.
void AddContactForm::Start() {
  Ref<AddContactForm> self(this);
  // Shows the collection as it is now. OnCountryDataChanged sets the source again when the helper
  // reports another one.
  ShowCountries();
  country_data_->PropertyChanged.add_weak<AddContactForm>(
      self, [](const Ref<AddContactForm>& form, Ref<platform::Object>, Ref<xaml::data::PropertyChangedEventArgs> e) {
        if (e) form->OnCountryDataChanged(e->PropertyName());
      });
  auto results = mpUserSearchResultList ? mpUserSearchResultList->Items() : nullptr;
  if (results) {
    results->LoadingStarted.add_weak<AddContactForm>(
        self, [](const Ref<AddContactForm>& form, const Ref<platform::Object>&,
                 const Ref<CLoadMoreSearchItemsArgs>& e) { form->OnLoadingStarted(e); });
  }
  if (auto hub = Hub()) {
    hub->KeyboardShowed.add_weak<AddContactForm>(
        self, [](const Ref<AddContactForm>& form, Ref<platform::Object>, Ref<CKeyboardShowedArgs>) {
          form->OnKeyboardShowed();
        });
  }
  if (results) {
    results->LoadingCompleted.add_weak<AddContactForm>(
        self, [](const Ref<AddContactForm>& form, const Ref<platform::Object>&,
                 const Ref<CLoadMoreSearchItemsArgs>& e) { form->OnLoadingFinished(e); });
  }
  if (mpUserSearchResultList) {
    mpUserSearchResultList->AddContactClicked.add_weak<AddContactForm>(
        self, [](const Ref<AddContactForm>& form, const Ref<platform::Object>&, const Ref<CAddContactEventArgs>& e) {
          form->OnAddContact(e);
        });
    mpUserSearchResultList->ContactSelected.add_weak<AddContactForm>(
        self, [](const Ref<AddContactForm>& form, const Ref<platform::Object>&, const Ref<CContactSelectionArgs>& e) {
          // An event without arguments clears the remembered contact. The test for closed_ keeps a
          // late event from setting a contact on a form that has been closed.
          if (!form->closed_) form->contact_ = platform::WeakRef<CContact>(e ? platform::as<CContact>(e->Contact()) : nullptr);
        });
  }
  if (auto pages = Pages()) {
    pages->ViewStateChanged.add_weak<AddContactForm>(
        self, [](const Ref<AddContactForm>& form, Ref<platform::Object>, Ref<VisualStateParams>) {
          if (auto p = Pages()) form->GoToViewState(p->CurrentViewStateName());
        });
    // The subscription reports only later changes, so the current state has to be applied once by
    // hand.
    GoToViewState(pages->CurrentViewStateName());
  }
  if (mpSearchResult) {
    // The handler holds the list weakly, so this subscription does not extend its life.
    // OnSizeChanged and OnKeyboardShowed set the height of this area, and the selected row is
    // scrolled back into view when its size changes.
    platform::WeakRef<UserSearchResultList> list(mpUserSearchResultList);
    mpSearchResult->SizeChanged.add([list](Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {
      if (auto l = list.Resolve()) l->ScrollToSelected();
    });
  }
}

// True means that the query was handed to the list. False means that nothing was started, because
// the form is incomplete or the result list is missing.
bool AddContactForm::BuildSearchQuery() {
  auto query = BuildQuery();
  if (!query) return false;
  auto results = mpUserSearchResultList ? mpUserSearchResultList->Items() : nullptr;
  if (!results) return false;
  results->StartSearch(query);
  return true;
}

// Switches the display to searching before the query is built, because the list may raise its
// loading events from within StartSearch. Once a search is under way, OnLoadingFinished restores
// the button.
void AddContactForm::StartSearchSteps() {
  ShowProgress(mpSearchProgress, true);
  if (mpErrorText) mpErrorText->Visibility(xaml::Visibility::Collapsed);
  ShowSearchButton(false);
  // No search was started, so no loading event will come to undo the display; it is put back here.
  if (!BuildSearchQuery()) {
    ShowSearchButton(true);
    ShowProgress(mpSearchProgress, false);
  }
}

void AddContactForm::OnSearchClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  if (!closed_) StartSearchSteps();
}

void AddContactForm::OnKeyDown(Ref<platform::Object>, Ref<xaml::input::KeyRoutedEventArgs> e) {
  if (!e || closed_) return;
  if (e->Key() == xaml::input::VirtualKey::Escape) {
    // Escape clears the results and the error text but leaves the search fields as they are.
    if (mpUserSearchResultList) mpUserSearchResultList->Reset();
    if (mpErrorText) mpErrorText->Visibility(xaml::Visibility::Collapsed);
    e->Handled(true);
  } else if (e->Key() == xaml::input::VirtualKey::Enter) {
    auto inner = SearchButtonInner();
    // Enter is ignored while the button's content is hidden, that is, while a search is still
    // running. The key is marked as handled in either case, so it does not travel further up.
    if (inner && inner->Visibility() == xaml::Visibility::Visible) StartSearchSteps();
    e->Handled(true);
  }
}

void AddContactForm::OnLoadingStarted(const Ref<CLoadMoreSearchItemsArgs>& e) {
  if (!e) return;
  if (mpErrorText) mpErrorText->Visibility(xaml::Visibility::Collapsed);
  // The first page uses the indicator of the search itself, and later pages use the one for
  // loading more items. OnLoadingFinished makes the same choice, so the indicator shown here is
  // the one hidden there.
  ShowProgress(e->IsFirstPage() ? mpSearchProgress : mpLoadItemsProgress, true);
}

void AddContactForm::OnLoadingFinished(const Ref<CLoadMoreSearchItemsArgs>& e) {
  if (!e) return;
  // Runs for failed loads too, so the user can search again after an error.
  ShowSearchButton(true);
  ShowProgress(e->IsFirstPage() ? mpSearchProgress : mpLoadItemsProgress, false);
  // The error text is filled only on failure. The next search or page load hides it again.
  if (e->IsError() && mpErrorText) {
    mpErrorText->Visibility(xaml::Visibility::Visible);
    mpErrorText->Text(e->ErrorText());
  }
}

void AddContactForm::OnCountryDataChanged(const String& name) {
  // The helper may still raise this event after Close, when country_data_ is null, so closed_ is
  // tested before anything uses it.
  if (name != String(u"Collection") || closed_) return;
  RaisePropertyChanged(u"CountryData");
  // The new collection has to become the source before the home region is selected, because a
  // combo box can select only an item it contains.
  ShowCountries();
  auto home = country_data_->Collection()->FindHomeRegionItem();
  // Without a home region nothing is selected here. Both BuildQuery methods then refuse to search
  // until the user picks a country.
  if (home && mpSelectCountry) mpSelectCountry->SelectedItem(home);
}

// Does nothing by default. A derived form overrides it to adjust the contact just before it is
// added.
void AddContactForm::PrepareAdd(const Ref<CContact>&) {}

// Checks, sends, updates the local tree and then opens the chat, in that order. An event without a
// contact or a group is dropped without a message. The login data comes from the form's account,
// while duplicates are looked up in the account of the contact itself.
void AddContactForm::OnAddContact(const Ref<CAddContactEventArgs>& e) {
  if (!e || closed_) return;
  auto contact = e->Contact();
  auto group = e->Group();
  if (!contact || !group) return;
  auto account = im_.Resolve();
  auto owner = contact->IM();
  // An add whose account is gone has nowhere to go.
  if (!account || !owner) return;
  auto owner_tree = owner->GetContacts();
  if (owner_tree) {
    if (auto known = owner_tree->FindContact(contact->Login())) {
      // The alert gets the contact already in the tree, not the search result, so answering yes
      // opens the existing chat.
      ShowDuplicateContactAlert(known);
      return;
    }
  }
  // Called after the duplicate check, so a refused add leaves the contact unchanged.
  PrepareAdd(contact);
  auto container = platform::make<CValueContainer>();
  container->SetValue(u"add_contact_target", platform::box(contact->Login()));
  // The group is identified by its nick, both here and in the local tree below.
  container->SetValue(u"add_contact_group", platform::box(group->Nick()));
  container->SetValue(u"add_contact_friendly_name", platform::box(e->FriendlyName()));
  container->SetValue(u"add_contact_auth_message", platform::box(e->AuthMessage()));
  account->FillLoginData(container);
  // The full dispatcher is called directly. If only the base dispatcher exists, the same container
  // is posted to the core instead.
  if (auto gui = GetCGUIDispatcher()) {
    gui->AddContact(container);
  } else if (auto base = GetGUIDispatcher()) {
    (void)base->PostToCore(&IGuiRootDispatcher::AddContact, container);
  }
  // The contact enters the local tree without waiting for an answer from the core. This comes
  // before the update event, so listeners that look at the tree find the contact there.
  if (auto tree = account->GetContacts()) tree->SetContact(group->Nick(), contact);
  if (auto hub = Hub()) {
    auto update = platform::make<CContactListUpdateArgs>();
    update->Contact(contact);
    update->UpdateType(kAddedContactUpdate);
    hub->ContactListUpdate.invoke(Ref<platform::Object>(hub), update);
  }
  // The main page is navigated to first, so that the request for the chat is raised after the
  // frame was told to show it.
  NavigateToMainPage();
  OpenChat(contact);
}

// Offers to open the chat with a contact that is already in the list. The method returns without
// waiting; the answer arrives later in the command's handler.
void AddContactForm::ShowDuplicateContactAlert(const Ref<CContact>& contact) {
  namespace popups = platform::ui::popups;
  auto dialog = platform::make<popups::MessageDialog>(LoadResourceString(u"duplicate_contact_alert_text"));
  // Both references are weak because the dialog can outlive the form and the contact. If either is
  // gone when the user answers yes, nothing happens.
  platform::WeakRef<AddContactForm> form(Ref<AddContactForm>(this));
  platform::WeakRef<CContact> weak_contact(contact);
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"yes_text"), [form, weak_contact](const Ref<popups::IUICommand>&) {
        auto f = form.Resolve();
        auto c = weak_contact.Resolve();
        if (!f || !c) return;
        NavigateToMainPage();
        OpenChat(c);
      }));
  dialog->Commands()->Append(platform::make<popups::UICommand>(LoadResourceString(u"no_text")));
  // The indexes follow the order of the Append calls above: 0 is yes, used for Enter, and 1 is no,
  // used for Escape. Swapping the commands means swapping these too.
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  try {
    // The result is not awaited, so the catch below covers only a failure to start showing the
    // dialog.
    static_cast<void>(dialog->ShowAsync());
  } catch (const platform::AccessDeniedException&) {
    // Another dialog is showing: only one can.
  }
}

// In portrait the search panel takes part of the row, so its height is subtracted; otherwise the
// results get the full row. With a row of 700 and a panel of 300, portrait gives 400 and other
// views give 700.
void AddContactForm::OnSizeChanged(Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {
  if (closed_ || !mpSearchResult) return;
  const double row = mpSearchRow ? mpSearchRow->ActualHeight() : 0.0;
  if (IsPortrait()) {
    const double h = row - ActualHeightOf(mpSearchPanel);
    // A panel taller than the row would give a negative height, which XAML rejects, so the value
    // stops at 0.
    mpSearchResult->Height(h > 0 ? h : 0);
  } else {
    mpSearchResult->Height(row);
  }
}

// Shrinks the result area by the keyboard's height. In portrait, a row of 900, a panel of 300 and
// a keyboard of 350 leave 250. A keyboard height of 0 gives the same heights as OnSizeChanged.
void AddContactForm::OnKeyboardShowed() {
  if (closed_ || !mpSearchResult) return;
  const double row = mpSearchRow ? mpSearchRow->ActualHeight() : 0.0;
  const double keyboard = KeyboardHeight();
  if (IsPortrait()) {
    const double h = row - ActualHeightOf(mpSearchPanel) - keyboard;
    mpSearchResult->Height(h > 0 ? h : 0);
    auto margin = mpSearchResult->Margin();
    // Only the bottom margin is replaced and the other sides keep their values. A keyboard height
    // of 0 removes the gap again.
    margin.Bottom = keyboard;
    mpSearchResult->Margin(margin);
  } else {
    // If the keyboard is taller than the row, the area keeps its present size and alignment.
    if (row - keyboard < 0) return;
    // With the keyboard up the shortened area is pinned to the top, clear of the keyboard;
    // stretched, it would be centred in the row.
    mpSearchResult->VerticalAlignment(keyboard == 0 ? xaml::VerticalAlignment::Stretch : xaml::VerticalAlignment::Top);
    mpSearchResult->Height(row - keyboard);
  }
}

// ---- the second network's form -------------------------------------------------

namespace {

// A handler of the shared form as a handler of the view.
template <class View, class Sender, class Args>
auto ViewHandler(void (AddContactForm::*handler)(Sender, Args)) {
  // Converting a member pointer from base to derived class is valid here because both views derive
  // from AddContactForm.
  return static_cast<void (View::*)(Sender, Args)>(handler);
}

// Binds the parts that both XAML files name alike. The remaining shared parts are bound in each
// Descriptor.
template <class View>
void BindCommonParts(XamlViewDescriptor<View>& d) {
  using F = AddContactForm;
  d.template Bind<controls::Grid>(u"mpRootGrid", &F::mpRootGrid);
  d.template Bind<controls::RowDefinition>(u"mpSearchRow", &F::mpSearchRow);
  d.template Bind<xaml::FrameworkElement>(u"mpSearchPanel", &F::mpSearchPanel);
  d.template Bind<controls::Grid>(u"mpSearchResult", &F::mpSearchResult);
  d.template Bind<controls::Control>(u"mpSearchProgress", &F::mpSearchProgress);
  d.template Bind<UserSearchResultList>(u"mpUserSearchResultList", &F::mpUserSearchResultList);
  d.template Bind<controls::Control>(u"mpLoadItemsProgress", &F::mpLoadItemsProgress);
  d.template Bind<controls::Button>(u"mpSearchContactButton", &F::mpSearchContactButton);
}

}  // namespace

const XamlViewDescriptor<AddContactBlock>& AddContactBlock::Descriptor() {
  // Built once, on the first call, and then shared by all instances of the view.
  static const auto descriptor = [] {
    using V = AddContactBlock;
    using F = AddContactForm;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///./Controls/AddContactBlock/AddContactBlock.xaml";
    BindCommonParts(d);
    d.Bind<controls::ToggleSwitch>(u"mpSearchOnlyOnline", &F::mpSearchOnlyOnline);
    d.Bind<controls::TextBlock>(u"mpErrorText", &F::mpErrorText);
    d.Bind(u"mpSelectAge", &V::mpSelectAge);
    d.Bind<controls::ComboBox>(u"mpSelectCountry", &F::mpSelectCountry);
    d.Bind<controls::ComboBox>(u"mpSelectGender", &F::mpSelectGender);
    d.Bind<controls::TextBox>(u"mpSelectUserUIN", &F::mpSelectUserUIN);
    // The numbers belong to this view's own numbering. SizeChanged is 1 here but 2 in
    // AddContactBlockVelkin, where Loaded comes first, so the Wire lines cannot be copied between
    // the two.
    d.Wire<xaml::FrameworkElement>(1, &xaml::FrameworkElement::SizeChanged, ViewHandler<V>(&F::OnSizeChanged));
    d.Wire<xaml::UIElement>(2, &xaml::UIElement::KeyDown, ViewHandler<V>(&F::OnKeyDown));
    d.Wire<controls::ButtonBase>(3, &controls::ButtonBase::Click, ViewHandler<V>(&F::OnSearchClick));
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calls Descriptor during static initialisation, so the view is registered for lint even if no
// form is ever made. The comma expression discards the descriptor and yields true.
[[maybe_unused]] static const bool kAddContactBlockRegistered = (AddContactBlock::Descriptor(), true);

AddContactBlock::AddContactBlock() {
  InitializeComponent();
  if (mpSelectAge) {
    // Each pair is the first and last age of one choice: picking {18, 22} sends 18 as the minimum
    // and 22 as the maximum. The first pair is selected at the start and sends -1 for both.
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{-1, -1}, {13, 17}, {18, 22}, {23, 29},
                                                            {30, 39}, {40, 49}, {50, 59}, {60, 100}};
    for (const auto& [from, to] : ranges) mpSelectAge->Items()->Append(platform::make<CUserAgeData>(from, to));
    mpSelectAge->SelectedIndex(0);
  }
  AddGenderChoices();
  Start();
}

void AddContactBlock::ClearForm() {
  ThrowIfClosed();
  if (mpSelectGender) mpSelectGender->ClearValue(controls::ItemsControl::ItemsSourceProperty());
  if (mpSelectCountry) {
    mpSelectCountry->ClearValue(controls::ItemsControl::ItemsSourceProperty());
    mpSelectCountry->ClearValue(controls::Selector::SelectedIndexProperty());
  }
  if (mpSelectAge) mpSelectAge->ClearValue(controls::ItemsControl::ItemsSourceProperty());
  if (mpUserSearchResultList) mpUserSearchResultList->Reset();
}

// Needs a selected age, gender and country and a living account; if one is missing the answer is
// null and no search starts. The user id may be empty.
Ref<CValueContainer> AddContactBlock::BuildQuery() {
  if (!mpSelectAge || !mpSelectAge->SelectedItem()) return nullptr;
  auto age = platform::as<CUserAgeData>(mpSelectAge->SelectedItem());
  auto gender = mpSelectGender ? platform::as<CUserGenderData>(mpSelectGender->SelectedItem()) : nullptr;
  auto country = mpSelectCountry ? platform::as<CCountryItem>(mpSelectCountry->SelectedItem()) : nullptr;
  auto account = IM();
  if (!age || !gender || !country || !account) return nullptr;
  auto query = platform::make<CValueContainer>();
  query->SetValue(u"usersearch_id", platform::box(TrimSpaces(mpSelectUserUIN ? mpSelectUserUIN->Text() : String())));
  // This network is sent the two-letter country code, whereas the form for the other network sends
  // the country's name.
  query->SetValue(u"usersearch_country", platform::box(country->Alpha2Code()));
  // A missing switch counts as off.
  query->SetValue(u"usersearch_online", platform::box(mpSearchOnlyOnline && mpSearchOnlyOnline->IsOn()));
  query->SetValue(u"usersearch_age_max", platform::box(age->iEndRange()));
  query->SetValue(u"usersearch_age_min", platform::box(age->iStartRange()));
  query->SetValue(u"usersearch_gender", platform::box(gender->iGenderValue()));
  account->FillLoginData(query);
  return query;
}

// ---- the product network's form ---------------------------------------------------

const XamlViewDescriptor<AddContactBlockVelkin>& AddContactBlockVelkin::Descriptor() {
  static const auto descriptor = [] {
    using V = AddContactBlockVelkin;
    using F = AddContactForm;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/AddContactBlock/AddContactBlockVelkin.xaml";
    BindCommonParts(d);
    d.Bind<controls::TextBlock>(u"mpErrorText", &F::mpErrorText);
    d.Bind<controls::ToggleSwitch>(u"mpSearchOnlyOnline", &F::mpSearchOnlyOnline);
    d.Bind<controls::ComboBox>(u"mpSelectGender", &F::mpSelectGender);
    d.Bind<controls::ComboBox>(u"mpSelectCountry", &F::mpSelectCountry);
    d.Bind(u"mpAgeFrom", &V::mpAgeFrom);
    d.Bind(u"mpAgeTo", &V::mpAgeTo);
    d.Bind(u"mpFamily", &V::mpFamily);
    d.Bind(u"mpName", &V::mpName);
    d.Bind(u"mpNick", &V::mpNick);
    d.Bind<controls::TextBox>(u"mpSelectUserUIN", &F::mpSelectUserUIN);
    d.Wire<xaml::FrameworkElement>(1, &xaml::FrameworkElement::Loaded, &V::OnLoaded);
    d.Wire<xaml::FrameworkElement>(2, &xaml::FrameworkElement::SizeChanged, ViewHandler<V>(&F::OnSizeChanged));
    d.Wire<xaml::UIElement>(3, &xaml::UIElement::KeyDown, ViewHandler<V>(&F::OnKeyDown));
    d.Wire<controls::ButtonBase>(4, &controls::ButtonBase::Click, ViewHandler<V>(&F::OnSearchClick));
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registers the second view at start-up in the same way as the first.
[[maybe_unused]] static const bool kAddContactBlockVelkinRegistered = (AddContactBlockVelkin::Descriptor(), true);

AddContactBlockVelkin::AddContactBlockVelkin() {
  // The order matters: the gender box exists only after this call, and Start expects the parts to
  // be bound and filled.
  InitializeComponent();
  FillGenderChoices();
  Start();
}

void AddContactBlockVelkin::FillGenderChoices() {
  ThrowIfClosed();
  AddGenderChoices();
}

void AddContactBlockVelkin::FocusUserIdBox() {
  ThrowIfClosed();
  // Focus is set as if it came from the keyboard, so the box also shows its focus mark.
  if (mpSelectUserUIN) mpSelectUserUIN->Focus(xaml::FocusState::Keyboard);
}

void AddContactBlockVelkin::OnLoaded(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  // The test is needed because FocusUserIdBox throws on a closed form, and Loaded may arrive after
  // Close.
  if (!IsClosed()) FocusUserIdBox();
}

void AddContactBlockVelkin::ClearForm() { ThrowIfClosed(); }

// Only the country has to be chosen by the user; the text fields may all stay empty and are sent
// trimmed. The ages are typed freely here, so they go through ReadDecimal instead of a list of
// ranges.
Ref<CValueContainer> AddContactBlockVelkin::BuildQuery() {
  if (!mpSelectCountry || !mpSelectCountry->SelectedItem()) return nullptr;
  auto text = [](const Ref<controls::TextBox>& box) { return TrimSpaces(box ? box->Text() : String()); };
  const String id = text(mpSelectUserUIN);
  const String nick = text(mpNick);
  const String name = text(mpName);
  const String family = text(mpFamily);
  auto country = platform::as<CCountryItem>(mpSelectCountry->SelectedItem());
  if (!country) return nullptr;
  const String from = text(mpAgeFrom);
  const String to = text(mpAgeTo);
  // An empty box sends 0, as does a text without leading digits. "18" and an empty upper box give
  // a minimum of 18 and a maximum of 0; the two are not compared or swapped here.
  const std::int32_t age_min = from.IsEmpty() ? 0 : ReadDecimal(from);
  const std::int32_t age_max = to.IsEmpty() ? 0 : ReadDecimal(to);
  auto gender = mpSelectGender ? platform::as<CUserGenderData>(mpSelectGender->SelectedItem()) : nullptr;
  auto account = IM();
  if (!gender || !account) return nullptr;  // neither arises: "any" is chosen at start, the account owns the form
  auto query = platform::make<CValueContainer>();
  query->SetValue(u"usersearch_id", platform::box(id));
  query->SetValue(u"usersearch_online", platform::box(mpSearchOnlyOnline && mpSearchOnlyOnline->IsOn()));
  query->SetValue(u"usersearch_age_max", platform::box(age_max));
  query->SetValue(u"usersearch_age_min", platform::box(age_min));
  query->SetValue(u"usersearch_gender", platform::box(gender->iGenderValue()));
  query->SetValue(u"usersearch_country", platform::box(country->Name()));
  query->SetValue(u"usersearch_nick", platform::box(nick));
  query->SetValue(u"usersearch_name", platform::box(name));
  query->SetValue(u"usersearch_family", platform::box(family));
  // The account adds its login data to the same container, as in the other form.
  account->FillLoginData(query);
  return query;
}

// Replaces the status that came with the search result by a new one from the contact's own
// account, keeping the service number. A contact without an account or a status is left as it is.
void AddContactBlockVelkin::PrepareAdd(const Ref<CContact>& contact) {
  auto account = contact->IM();
  auto status = contact->Status();
  if (!account || !status) return;
  contact->Status(account->CreateStatus(0, status->Service()));
}

}  // namespace GUI
