/*
 * Runs the main screen: it keeps track of the open contact, fills the chat and call tabs for it,
 * and fits them to the window, the keyboard and the view state. Events from the contact list, the
 * tab strip and the notification hub come in through handlers that Subscribe attaches. Opening a
 * contact sets it, rebuilds the tabs and saves it; selecting a tab then brings its content into
 * the active view through OnTabSelected. The tab index stored with the contact drives much of the
 * layout, so it has to be stored before sizes are computed. In the snapped state a contact is only
 * remembered until it is tapped.
 */
#include "GUI/main/main_control.h"

#include <algorithm>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/recent_calls_list.h"
#include "GUI/calls/video_block.h"
#include "GUI/calls/video_page.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/login/login_data.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "GUI/search/small_avatar_args.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"
#include "platform/data/xml_dom.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace dom = platform::data;
using ViewState = platform::ui::viewmanagement::ApplicationViewState;

namespace {

ViewState CurrentState() { return platform::ui::viewmanagement::ApplicationView::Value(); }
bool IsSnappedNow() { return CurrentState() == ViewState::Snapped; }
bool IsLandscapeOrFilled(ViewState s) { return s == ViewState::FullScreenLandscape || s == ViewState::Filled; }
// NaN also gives 0, because no comparison with NaN is true.
double AtLeastZero(double v) { return v > 0 ? v : 0; }

double KeyboardHeight() {
  auto app = App::CurrentApp();
  return app ? app->KeyboardHeight() : 0;
}

// Gives -1 when there is no contact or it has no controls. That matches neither the chat tab (0)
// nor the call tab (1), so callers can compare without a null test.
std::int32_t SelectedTabOf(const Ref<CContact>& contact) {
  auto controls = contact ? contact->ActiveControls() : nullptr;
  return controls ? controls->TabIndex() : -1;
}

Ref<CGUINotificationManager> Hub() { return GetGUINotificationManager(); }

// Looks at the element's own Visibility only; a collapsed parent does not make this false.
bool IsShown(const Ref<xaml::UIElement>& e) { return e && e->Visibility() == xaml::Visibility::Visible; }

void Show(const Ref<xaml::UIElement>& e, bool visible) {
  if (e) e->Visibility(visible ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

// Negative sizes are raised to 0 because XAML refuses a negative Width or Height. A window 200
// high with a keyboard of 300 would otherwise ask for -100.
void SetSize(const Ref<xaml::FrameworkElement>& e, double width, double height) {
  if (!e) return;
  e->Width(AtLeastZero(width));
  e->Height(AtLeastZero(height));
}

}  // namespace

// What the history-mode nick binds to: "Contact" of the control, without a
// reference from the header back to the control.
class MainControl::BindingSource final : public platform::Object, public xaml::data::ICustomPropertyProvider {
 public:
  // The control keeps this object in binding_source_, so the way back is weak; a strong one would
  // keep both alive forever.
  explicit BindingSource(const Ref<MainControl>& control) : control_(control) {}
  String GetRuntimeClassName() const override { return u"GUI.MainControl"; }
  Ref<xaml::data::ICustomProperty> GetCustomProperty(const String& name) override {
    if (name != u"Contact") return nullptr;
    platform::WeakRef<MainControl> control = control_;
    // The getter resolves the control at each read, so it gives the contact open at that moment,
    // and null once the control is gone.
    return platform::make<xaml::data::CustomProperty>(name, [control](const Ref<platform::Object>&) -> Ref<platform::Object> {
      auto c = control.Resolve();
      return c ? Ref<platform::Object>(c->Contact()) : nullptr;
    });
  }

 private:
  platform::WeakRef<MainControl> control_;
};

const XamlViewDescriptor<MainControl>& MainControl::Descriptor() {
  // Built on the first call and shared by later ones; the registration constant below makes that
  // first call during start-up.
  static const auto descriptor = [] {
    XamlViewDescriptor<MainControl> d;
    d.uri = u"ms-appx:///Controls/Main/MainControl.xaml";
    d.Bind(u"TopBlockGrid", &MainControl::TopBlockGrid);
    d.Bind(u"HistoryModeHeaderGrid", &MainControl::HistoryModeHeaderGrid);
    d.Bind(u"mpNotifyPannel", &MainControl::mpNotifyPannel);
    d.Bind(u"mpUpdateNotify", &MainControl::mpUpdateNotify);
    d.Bind(u"mpFeedBackNotify", &MainControl::mpFeedBackNotify);
    d.Bind(u"ContactListColumn", &MainControl::ContactListColumn);
    d.Bind(u"ActiveViewColumn", &MainControl::ActiveViewColumn);
    d.Bind(u"mpContactsList", &MainControl::mpContactsList);
    d.Bind(u"ActiveViewGrid", &MainControl::ActiveViewGrid);
    d.Bind(u"mpViewGrid", &MainControl::mpViewGrid);
    d.Bind(u"mpActiveView", &MainControl::mpActiveView);
    d.Bind(u"mpRecentsGrid", &MainControl::mpRecentsGrid);
    d.Bind(u"mpRecents", &MainControl::mpRecents);
    d.Bind(u"BackButton", &MainControl::BackButton);
    d.Bind(u"mpAvatar", &MainControl::mpAvatar);
    d.Bind(u"mpContactNick", &MainControl::mpContactNick);
    d.Bind(u"mpTopBlock", &MainControl::mpTopBlock);
    d.Bind(u"mpActiveTabs", &MainControl::mpActiveTabs);
    d.Bind(u"FullScreenLandscape", &MainControl::FullScreenLandscape);
    d.Bind(u"Filled", &MainControl::Filled);
    d.Bind(u"FullScreenPortrait", &MainControl::FullScreenPortrait);
    d.Bind(u"Snapped", &MainControl::Snapped);
    // ApplyViewState builds this name by putting "HistoryMode_" before "Snapped", so the three
    // spellings have to stay in step.
    d.Bind(u"HistoryMode_Snapped", &MainControl::HistoryMode_Snapped);
    d.Wire(1, &xaml::FrameworkElement::Loaded, &MainControl::OnLoaded);
    d.Wire(1, &xaml::FrameworkElement::Unloaded, &MainControl::OnUnloaded);
    d.Wire(2, &xaml::FrameworkElement::SizeChanged, &MainControl::OnRecentsGridSizeChanged);
    d.Wire(3, &controls::ButtonBase::Click, &MainControl::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kMainControlViewRegistered = (&MainControl::Descriptor() != nullptr);

MainControl::MainControl() {
  // Has to come first: it fills the part members, and the lines below and Subscribe use
  // mpTopBlock, mpContactsList, mpActiveTabs and mpViewGrid without a null test.
  InitializeComponent();
  mpTopBlock->Style(platform::safe_cast<xaml::Style>(Resources()->Lookup(u"TopBlockStyleVelkin")));
  // Both headers must exist before Subscribe attaches to their Click. They start hidden and appear
  // when OnActiveChatGroup or OnTotalCalls reports a count above 0 while another tab is selected.
  chat_tab_header_ = platform::make<TabHeaderControl>();
  call_tab_header_ = platform::make<TabHeaderControl>();
  Show(chat_tab_header_, false);
  Show(call_tab_header_, false);
  Subscribe();
}

// Loads no view and attaches no handlers, so the parts stay unset. The null tests on parts in the
// other methods cover this case.
MainControl::MainControl(WithoutView) {}

MainControl::~MainControl() = default;

void MainControl::Subscribe() {
  // A strong reference for the length of this call only. The handlers are added weakly, so the
  // hub, the settings and the parts do not keep the control alive.
  Ref<MainControl> self(this);
  auto gui = GetGUIDispatcher();
  auto hub = Hub();
  auto settings = gui ? gui->GetSettings() : nullptr;
  // Rows 1 to 8: kept for DetachEvents.
  contact_selected_token_ = mpContactsList->ContactSelected.add_weak<MainControl>(
      self, [](const Ref<MainControl>& m, Sender s, Ref<CSelectItemEventArgs> e) { m->OnContactSelected(s, e); });
  if (hub) {
    list_loaded_token_ = hub->ContactListLoaded.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CContactListUpdateArgs>& e) {
          m->OnContactListLoaded(s, e);
        });
    my_info_token_ = hub->MyInfoChanged.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CMyInfoEventArgs>& e) { m->OnMyInfoChanged(s, e); });
    chat_activation_token_ = hub->ContactChatActivation.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CContactChatActivationArgs>& e) {
          m->OnContactChatActivation(s, e);
        });
  }
  if (settings) {
    settings_token_ = settings->SettingsChanged.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CSettingsChangedEventArgs>& e) {
          m->OnSettingsChanged(s, e);
        });
  }
  tab_selected_token_ = mpActiveTabs->TabSelected.add_weak<MainControl>(
      self, [](const Ref<MainControl>& m, Sender s, Ref<CTabSelectEventArgs> e) { m->OnTabSelected(s, e); });
  view_grid_size_token_ = mpViewGrid->SizeChanged.add_weak<MainControl>(
      self, [](const Ref<MainControl>& m, Sender s, Ref<xaml::SizeChangedEventArgs> e) { m->OnViewGridSizeChanged(s, e); });
  if (hub) {
    keyboard_token_ = hub->KeyboardShowed.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CKeyboardShowedArgs>& e) { m->OnKeyboardShowed(s, e); });
  }
  // Tells DetachEvents that the tokens above are valid; it clears the flag so that they are
  // removed once.
  subscribed_ = true;
  // Rows 9 to 20: held weakly, never removed.
  auto forward = [self](SelectEvent& event, void (MainControl::*handler)(Sender, Ref<CSelectItemEventArgs>)) {
    (void)event.add_weak<MainControl>(
        self, [handler](const Ref<MainControl>& m, Sender s, Ref<CSelectItemEventArgs> e) { ((*m).*handler)(s, e); });
  };
  // Contacts and groups share one handler, which passes the arguments on; whoever listens to
  // ItemRightTapped tells them apart.
  forward(mpContactsList->ContactRightTapped, &MainControl::OnItemRightTapped);
  forward(mpContactsList->GroupRightTapped, &MainControl::OnItemRightTapped);
  forward(mpContactsList->ContactActivated, &MainControl::OnContactTapped);
  forward(mpContactsList->ContactDoubleTapped, &MainControl::OnContactDoubleTapped);
  forward(mpContactsList->SearchContactSelected, &MainControl::OnSearchResultSelected);
  if (hub) {
    // One handler serves both removal events. If both come for the open contact, the second finds
    // no open contact and goes through the same closing steps again.
    auto removed = [](const Ref<MainControl>& m, const Sender& s, const Ref<CRemoveContactArgs>& e) {
      m->OnContactRemoved(s, e);
    };
    (void)hub->RemoveContact.add_weak<MainControl>(self, removed);
    (void)hub->RemoveContactConfirmed.add_weak<MainControl>(self, removed);
    (void)hub->ActiveChatGroup.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CActiveChatGroupEventArgs>& e) {
          m->OnActiveChatGroup(s, e);
        });
    (void)hub->TotalCalls.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CTotalCallsEventArgs>& e) { m->OnTotalCalls(s, e); });
    (void)hub->MessageInputSizeChanged.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CMessageInputSizeChanged>& e) {
          m->OnMessageInputSizeChanged(s, e);
        });
  }
  (void)chat_tab_header_->Click.add_weak<MainControl>(
      self, [](const Ref<MainControl>& m, Sender s, Ref<xaml::RoutedEventArgs> e) { m->OnChatTabHeaderClick(s, e); });
  (void)call_tab_header_->Click.add_weak<MainControl>(
      self, [](const Ref<MainControl>& m, Sender s, Ref<xaml::RoutedEventArgs> e) { m->OnCallTabHeaderClick(s, e); });
  // Row 21 with the initial view state, then the top block, then row 22.
  history_mode_ = false;
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  if (pages) {
    (void)pages->ViewStateChanged.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, Sender s, Ref<VisualStateParams> e) { m->ApplyViewState(s, e); });
  }
  // The state is applied here although the control is not loaded yet, and once more in OnLoaded.
  is_loaded_ = false;
  if (pages) GoToState(pages->CurrentViewStateName());
  UpdateTopBlock();
  if (hub) {
    (void)hub->AppbarCommand.add_weak<MainControl>(
        self, [](const Ref<MainControl>& m, const Sender& s, const Ref<CAppbarCommandArgs>& e) { m->OnAppbarCommand(s, e); });
  }
}

void MainControl::DetachEvents() {
  // Only the token removal is limited to one run. The clean-up after this block happens on each
  // call and tests its parts for null.
  if (subscribed_) {
    subscribed_ = false;
    auto gui = GetGUIDispatcher();
    auto hub = Hub();
    if (mpContactsList) mpContactsList->ContactSelected.remove(contact_selected_token_);
    if (hub) {
      hub->ContactListLoaded.remove(list_loaded_token_);
      hub->MyInfoChanged.remove(my_info_token_);
      hub->ContactChatActivation.remove(chat_activation_token_);
    }
    if (auto settings = gui ? gui->GetSettings() : nullptr) settings->SettingsChanged.remove(settings_token_);
    // Goes before RemoveAllTabs below, so that a selection raised while the tabs are taken away no
    // longer reaches OnTabSelected. ContactSelected is likewise removed before the contact list is
    // cleared.
    if (mpActiveTabs) mpActiveTabs->TabSelected.remove(tab_selected_token_);
    if (mpViewGrid) mpViewGrid->SizeChanged.remove(view_grid_size_token_);
    if (hub) hub->KeyboardShowed.remove(keyboard_token_);
  }
  // A chat view may still be waiting for the grid to load, see SizeChatViewOnLoad; its handler is
  // withdrawn together with the token.
  if (mpViewGrid && pending_sizing_) mpViewGrid->Loaded.remove(*pending_sizing_);
  pending_sizing_.reset();
  if (mpTopBlock) mpTopBlock->UnbindIM();
  if (mpActiveTabs) mpActiveTabs->RemoveAllTabs();
  // Lets go of the tab content. The contact's blocks can outlive this control, and an element must
  // leave its old parent before another panel can take it.
  if (mpActiveView) mpActiveView->Children()->Clear();
  if (mpContactsList) mpContactsList->Clear();
}

Ref<ContactsList> MainControl::GetContactsList() {
  // With a view loaded the part is already there. Without one, the first call makes the list and
  // later calls return the same object.
  if (!mpContactsList) mpContactsList = platform::make<ContactsList>();
  return mpContactsList;
}

void MainControl::UpdateTopBlock() {
  auto gui = GetGUIDispatcher();
  auto container = gui ? gui->GetIMContainer() : nullptr;
  // Without a container the top block is bound to null, which takes the place of an account bound
  // earlier.
  if (mpTopBlock) mpTopBlock->BindIM(container ? container->GetRootIM() : nullptr);
}

void MainControl::GoToState(const String& name) {
  // The last argument switches the state without transitions. The result is dropped, so a name the
  // view does not define has no visible effect.
  static_cast<void>(xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), name, false));
}

// ---- own small handlers ----

void MainControl::OnLoaded(Sender, Ref<xaml::RoutedEventArgs>) {
  is_loaded_ = true;
  auto gui = GetGUIDispatcher();
  // The view state may have changed since the constructor applied it, so the current one is asked
  // for again before MainControlLoaded is raised.
  if (Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr) GoToState(pages->CurrentViewStateName());
  if (auto hub = Hub()) hub->Raise(hub->MainControlLoaded, platform::make<CMainControlLoadedArgs>());
}

void MainControl::OnUnloaded(Sender, Ref<xaml::RoutedEventArgs>) { is_loaded_ = false; }

void MainControl::OnContactListLoaded(Sender, const Ref<CContactListUpdateArgs>&) {
  // The list can load more than once; the saved contact is restored only while nothing is open, so
  // a reload does not replace the current chat.
  if (Contact()) return;
  auto settings = GetGUISettings();
  RestoreState(settings ? settings->MainControlSettings() : String());
}

void MainControl::OnMyInfoChanged(Sender, const Ref<CMyInfoEventArgs>& e) {
  auto gui = GetGUIDispatcher();
  auto container = gui ? gui->GetIMContainer() : nullptr;
  auto im = e ? e->IM() : nullptr;
  if (!im || !container || !mpTopBlock) return;
  // The top block shows the root account, so news about another account is ignored.
  if (im == container->GetRootIM()) mpTopBlock->RootIM(im);
}

void MainControl::OnKeyboardShowed(Sender, const Ref<CKeyboardShowedArgs>&) {
  FitChatViewToKeyboard();
  UpdateContactListMargin();
}

void MainControl::OnItemRightTapped(Sender, Ref<CSelectItemEventArgs> e) {
  // The sender becomes this control, while the arguments stay those of the contact list.
  ItemRightTapped.invoke(Ref<platform::Object>(this), e);
}

void MainControl::OnSearchResultSelected(Sender sender, Ref<CSelectItemEventArgs> e) { OnContactSelected(sender, e); }

// ---- layout ----

double MainControl::TabContentWidth() const {
  // Portrait gives the content the full grid width, and landscape or filled leaves out the contact
  // list's column. Snapped gives 0. Before the first layout ActualWidth is 0, and so is the
  // result.
  const double w = mpViewGrid ? mpViewGrid->ActualWidth() : 0;
  const ViewState s = CurrentState();
  if (s == ViewState::FullScreenPortrait) return w;
  if (IsLandscapeOrFilled(s)) return AtLeastZero(w - kContactListColumn);
  return 0;
}

double MainControl::TabContentHeight() const {
  const double w = mpViewGrid ? mpViewGrid->ActualWidth() : 0;
  const double h = mpViewGrid ? mpViewGrid->ActualHeight() : 0;
  const ViewState s = CurrentState();
  // In portrait the height follows from the width through kPortraitAspect, not from the grid's
  // height; RecentsHeight gives the space left below to the recent calls.
  if (s == ViewState::FullScreenPortrait) return w * kPortraitAspect;
  if (IsLandscapeOrFilled(s)) return AtLeastZero(h - kTabBottomGap);
  return 0;
}

double MainControl::RecentsWidth() {
  auto contact = Contact();
  if (!contact) return 0;
  // On a tab other than the call tab both recents measures are kHiddenRecents, so RecentsWidth and
  // RecentsHeight have to change together.
  if (SelectedTabOf(contact) != 1) return kHiddenRecents;
  const ViewState s = CurrentState();
  if (s == ViewState::FullScreenPortrait) return mpViewGrid ? mpViewGrid->ActualWidth() : 0;
  if (IsLandscapeOrFilled(s)) return kRecentsWidth;
  return 0;
}

double MainControl::RecentsHeight() {
  auto contact = Contact();
  if (!contact) return 0;
  if (SelectedTabOf(contact) != 1) return kHiddenRecents;
  const double h = mpViewGrid ? mpViewGrid->ActualHeight() : 0;
  const ViewState s = CurrentState();
  if (IsLandscapeOrFilled(s)) return AtLeastZero(h - kRecentsGap);
  // What remains under the tab content. With a grid 1000 high, content of 600 leaves 400 less
  // kRecentsGap.
  if (s == ViewState::FullScreenPortrait) return AtLeastZero(h - TabContentHeight() - kRecentsGap);
  return 0;
}

void MainControl::UpdateContactListMargin() {
  auto contact = Contact();
  if (!contact || !mpContactsList) return;
  double bottom = kListMargin;
  // Only a portrait chat needs the larger margin. With a keyboard of 300 and an input box of 80 it
  // is 380 plus kListMargin. A selected tab of 0 also proves that ActiveControls is there, since
  // SelectedTabOf gives -1 without it.
  if (CurrentState() == ViewState::FullScreenPortrait && SelectedTabOf(contact) == 0) {
    auto block = contact->ActiveControls()->MessageBlock();
    bottom = KeyboardHeight() + (block ? block->MessageInputHeight() : 0) + kListMargin;
  }
  mpContactsList->Margin(xaml::Thickness(0, 0, 0, bottom));
}

void MainControl::FitChatViewToKeyboard() {
  // Nothing is sized while the active view is empty or has not been laid out.
  if (!mpActiveView || mpActiveView->Children()->Size() == 0 || mpActiveView->ActualHeight() <= 0) return;
  auto contact = Contact();
  if (!contact) return;
  const double k = KeyboardHeight();
  const double h = mpViewGrid ? mpViewGrid->ActualHeight() : 0;
  if (h - k < 0) return;
  auto block = contact->ActiveControls()->MessageBlock();
  if (!block) return;
  // With a grid 768 high and a keyboard of 300 the block sits at the top and is 468 high, clear of
  // the keyboard. When the keyboard closes it stretches again at 768.
  block->VerticalAlignment(k == 0 ? xaml::VerticalAlignment::Stretch : xaml::VerticalAlignment::Top);
  block->Height(h - k);
}

void MainControl::OnViewGridSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs>) {
  if (!mpViewGrid) return;
  const double w = mpViewGrid->ActualWidth();
  const double h = mpViewGrid->ActualHeight();
  const double k = KeyboardHeight();
  // Keeps the old sizes when the keyboard would leave no room at all.
  if (h - k <= 0) return;
  if (auto contact = Contact()) {
    auto controls = contact->ActiveControls();
    // Resizes only the blocks the contact reports having; RebuildTabs sizes the others when it
    // puts them into tabs.
    if (controls->HasMessageBlock()) SetSize(controls->MessageBlock(), w, h - k);
    if (controls->HasVideoBlock()) {
      SetSize(controls->VideoBlock(), TabContentWidth(), TabContentHeight());
      SetSize(mpRecentsGrid, RecentsWidth(), RecentsHeight());
    }
    UpdateContactListMargin();
    return;
  }
  // With no contact open the tabs hold the welcome controls. They are made on first use, and
  // SetSize skips one that does not exist yet.
  SetSize(welcome_chatting_, w, h);
  SetSize(welcome_calling_, w, h);
}

void MainControl::OnMessageInputSizeChanged(Sender, const Ref<CMessageInputSizeChanged>& e) {
  auto contact = Contact();
  // The input box of a contact that is not open has no effect on the margin.
  if (contact && e && e->Contact() == contact) UpdateContactListMargin();
}

void MainControl::OnRecentsGridSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs>) {
  auto contact = Contact();
  // The account's list follows the grid only while the call tab is selected; on the chat tab the
  // grid has its hidden size.
  if (!contact || SelectedTabOf(contact) != 1 || !mpRecentsGrid) return;
  if (auto list = RecentCallsOf(contact)) SetSize(list, mpRecentsGrid->ActualWidth(), mpRecentsGrid->ActualHeight());
}

// ---- open contact, saved state, settings ----

void MainControl::CloseActiveView() {
  // Closes the view only: the tabs are not rebuilt and the saved state is not rewritten, unlike in
  // OnContactRemoved.
  contact_ = {};
  if (mpActiveView) mpActiveView->Children()->Clear();
}

void MainControl::SelectTab(std::int32_t index) {
  if (mpActiveTabs) mpActiveTabs->SelectTab(index, true);
}

bool MainControl::SelectContact(const Ref<CContact>& contact) {
  return mpContactsList && mpContactsList->SelectContact(contact, true);
}

void MainControl::RemoveFromActiveChats(const Ref<CContact>& contact) {
  if (mpContactsList) mpContactsList->RemoveFromOpenChats(contact);
}

void MainControl::OnContactChatActivation(Sender, const Ref<CContactChatActivationArgs>& e) {
  // Only reason 1 counts as unread. RaiseActivation in this class is called with 8, so the
  // control's own notices stop here when the hub brings them back.
  if (!e || e->Reason != 1) return;
  auto c = e->Contact();
  if (!c) return;
  auto open = Contact();
  bool unseen = true;
  if (c == open) {
    // A message counts as seen when its contact is open on the chat tab, and in the snapped state
    // only if the contact is also snap-active. Otherwise the count goes up by one, for example
    // from 2 to 3.
    if (IsSnappedNow() && !c->IsSnapActive()) {
      unseen = true;
    } else {
      unseen = SelectedTabOf(open) != 0;
    }
  }
  if (unseen) c->UnreadMessageCount(c->UnreadMessageCount() + 1);
}

void MainControl::OnContactRemoved(Sender, const Ref<CRemoveContactArgs>& e) {
  // Only the removal of the open contact (or of a contact while the open one
  // is already gone) closes the chat; other removals leave it as it is.
  auto open = Contact();
  auto removed = e ? e->Contact() : nullptr;
  if (open && removed != open) return;
  contact_ = {};
  // While snapped the tabs are left as they are; ApplyViewState rebuilds them when the window
  // leaves that state.
  if (IsSnappedNow()) return;
  RebuildTabs();
  SaveOpenContact();
}

// For contact "ann" of account "bob" with protocol "p" the text is an r element holding lc with
// l="ann", ip="p" and il="bob". With no open contact r is empty. RestoreState reads the same
// names, so both must change together.
String MainControl::BuildStateXml() const {
  auto doc = platform::make<dom::XmlDocument>();
  auto root = doc->CreateElement(u"r");
  doc->AppendChild(root);
  if (auto c = Contact()) {
    auto lc = doc->CreateElement(u"lc");
    auto im = c->IM();
    const Ref<CLoginData> login = im ? im->Login() : nullptr;
    lc->SetAttribute(u"l", c->Login());
    lc->SetAttribute(u"ip", login ? login->GetProtocol() : String());
    lc->SetAttribute(u"il", login ? login->Login() : String());
    root->AppendChild(lc);
  }
  return doc->GetXml();
}

// Looks up the account by login and protocol, then the contact in its tree. Text that is empty or
// lacks an element, or an account or contact that cannot be found, ends the restore and leaves
// things as they were.
void MainControl::RestoreState(const String& text) {
  if (text.IsEmpty()) return;
  Ref<dom::XmlDocument> doc;
  // A text that is not one well-formed document names nothing.
  if (!dom::XmlDocument::TryParse(text, &doc) || !doc) return;
  auto r = doc->SelectSingleNode(u"r");
  if (!r) return;
  auto lc = platform::as<dom::XmlElement>(r->SelectSingleNode(u"lc"));
  if (!lc) return;
  const String l = lc->GetAttribute(u"l");
  const String il = lc->GetAttribute(u"il");
  const String ip = lc->GetAttribute(u"ip");
  auto gui = GetGUIDispatcher();
  auto container = gui ? gui->GetIMContainer() : nullptr;
  auto im = container ? container->FindIMByLogin(il, ip) : nullptr;
  // An account without a contact tree cannot be searched. OnContactListLoaded tries again at the
  // next load if nothing has been opened by then.
  if (!im || !im->HasContactsTree()) return;
  auto contact = im->GetContacts()->FindContact(l);
  if (!contact) return;
  contact->UnreadMessageCount(0);
  // This only selects the row. The contact is opened when the list reports the selection through
  // ContactSelected.
  if (mpContactsList) mpContactsList->SelectContact(contact, false);
}

void MainControl::OnSettingsChanged(Sender, const Ref<CSettingsChangedEventArgs>& e) {
  if (!e) return;
  const String key = e->Key();
  if (key != u"ShowAvatars" && key != u"ShowInGroups" && key != u"OnlineOnly") return;
  // A missing value or one that is not a bool counts as false, so a change from nothing to false
  // does not refresh the list.
  const bool before = platform::try_unbox<bool>(e->OldValue()).value_or(false);
  const bool after = platform::try_unbox<bool>(e->NewValue()).value_or(false);
  if (before == after) return;
  if (auto hub = Hub()) hub->Raise(hub->ContactListUpdate, Ref<CContactListUpdateArgs>());
}

void MainControl::HistoryMode(bool value) {
  // Prepares the header's contents but does not switch the visual state. A caller outside
  // ApplyViewState has to call that method afterwards.
  history_mode_ = value;
  if (!value) {
    // Clearing the value also drops the binding, so the nick stops following the contact.
    if (mpContactNick) mpContactNick->ClearValue(controls::TextBlock::TextProperty());
    return;
  }
  auto contact = Contact();
  if (mpAvatar && contact) {
    // The avatar is set once, as it is now, whereas the nick below is bound.
    mpAvatar->Avatar(platform::make<SmallAvatarArgs>(contact->AvatarUrl(), CContact::TazuDefaultAvatarUri()));
  }
  if (mpContactNick) {
    auto binding = platform::make<xaml::data::Binding>();
    // One source serves later bindings too, because it asks the control for its contact at each
    // read.
    if (!binding_source_) binding_source_ = platform::make<BindingSource>(Ref<MainControl>(this));
    binding->Source(binding_source_);
    // The first step, Contact, is answered by BindingSource; Nick is then read from the contact it
    // returns.
    binding->Path(u"Contact.Nick");
    xaml::data::BindingOperations::SetBinding(mpContactNick.get(), controls::TextBlock::TextProperty(), binding);
  }
  SelectTab(0);
}

void MainControl::OnBackButtonClick(Sender, Ref<xaml::RoutedEventArgs>) {
  // Must precede ApplyViewState, which reads the mode when it builds the name: "Snapped" now, not
  // "HistoryMode_Snapped". The null arguments skip its steps for entering and leaving the snapped
  // state.
  HistoryMode(false);
  ApplyViewState(Ref<platform::Object>(), nullptr);
}

void MainControl::OnAppbarCommand(Sender, const Ref<CAppbarCommandArgs>& e) {
  // Commands 13 and 14 do the same as the back button; the others are ignored here.
  if (!e || (e->Command() != 13 && e->Command() != 14)) return;
  HistoryMode(false);
  ApplyViewState(Ref<platform::Object>(), nullptr);
}

Ref<WelcomeControl> MainControl::WelcomeControlChatting() {
  // Made on first use and kept, so RebuildTabs can put the same control into a new tab each time
  // no contact is open.
  if (!welcome_chatting_) {
    welcome_chatting_ = platform::make<WelcomeControl>();
    welcome_chatting_->LabelText(LoadResourceString(u"WelcomeControl_Text/Text"));
  }
  return welcome_chatting_;
}

Ref<WelcomeControl> MainControl::WelcomeControlCalling() {
  if (!welcome_calling_) {
    welcome_calling_ = platform::make<WelcomeControl>();
    welcome_calling_->LabelText(LoadResourceString(u"WelcomeControlCallPage_Text/Text"));
  }
  return welcome_calling_;
}

void MainControl::SaveOpenContact() {
  // With no contact open this stores an empty r element, so a contact saved earlier is not
  // restored next time.
  if (auto settings = GetGUISettings()) settings->MainControlSettings(BuildStateXml());
}

// ---- tab headers and calls ----

Ref<RecentCallsList> MainControl::RecentCallsOf(const Ref<CContact>& contact) {
  // The list belongs to the account and not to the contact, so contacts of one account share it. A
  // missing link on the way gives null.
  auto im = contact ? contact->IM() : nullptr;
  auto controls = im ? im->ActiveControls() : nullptr;
  return controls ? controls->RecentCallsList() : nullptr;
}

void MainControl::RaiseActivation(const Ref<CContact>& contact, std::int32_t reason) {
  auto hub = Hub();
  if (!hub) return;
  auto args = platform::make<CContactChatActivationArgs>();
  args->Contact(contact);
  args->Reason = reason;
  // This control listens to the same event, so OnContactChatActivation runs as well.
  hub->Raise(hub->ContactChatActivation, args);
}

void MainControl::OnActiveChatGroup(Sender, const Ref<CActiveChatGroupEventArgs>& e) {
  if (!e || !chat_tab_header_) return;
  // The count is stored even while the header stays hidden; OnCallTabShown reads it later to
  // decide whether to show the header.
  chat_tab_header_->Count(e->UnreadCount());
  auto contact = Contact();
  Show(chat_tab_header_, contact && SelectedTabOf(contact) != 0 && e->UnreadCount() > 0);
}

void MainControl::OnTotalCalls(Sender, const Ref<CTotalCallsEventArgs>& e) {
  if (!e || !call_tab_header_) return;
  call_tab_header_->Count(e->CallCount());
  auto contact = Contact();
  Show(call_tab_header_, contact && SelectedTabOf(contact) != 1 && e->CallCount() > 0);
}

void MainControl::OnChatTabHeaderClick(Sender, Ref<xaml::RoutedEventArgs>) {
  if (auto hub = Hub()) hub->Raise(hub->LastUnreadMessageRequest, platform::make<CLastUnreadMessageRequestArgs>());
}

void MainControl::OnCallTabHeaderClick(Sender, Ref<xaml::RoutedEventArgs>) {
  auto open = Contact();
  if (!open) return SelectTab(1);
  auto list = RecentCallsOf(open);
  auto last = list && list->ItemsCount() >= 1 ? list->LastCall() : nullptr;
  // When the latest call is with someone else, that contact is activated instead of switching the
  // open contact's tab. With no call, or one with the open contact, the call tab is selected.
  if (!last || last->Contact() == open) return SelectTab(1);
  RaiseActivation(last->Contact(), 8);
}

void MainControl::OnChatTabShown() {
  FitChatViewToKeyboard();
  // The chat header has no use while the chat is on screen, whereas the call header returns if
  // calls were counted in the meantime.
  if (call_tab_header_ && call_tab_header_->Count() > 0) Show(call_tab_header_, true);
  Show(chat_tab_header_, false);
  if (auto contact = Contact()) contact->UnreadMessageCount(0);
}

bool MainControl::ShowsCallTab(const Ref<CContact>& contact) const {
  auto list = RecentCallsOf(contact);
  auto last = list ? list->LastCall() : nullptr;
  auto other = last ? last->Contact() : nullptr;
  // The last call matters only if it is with another contact and is still active or waiting to be
  // answered; a finished call does not show the header.
  return other && other != contact && (other->ActiveCall() || other->LastIncomingCall());
}

void MainControl::OnCallTabShown() {
  auto open = Contact();
  if (!open) {
    // The activation below can come back here (the list re-selects the
    // caller's row and the tab strip selects the call tab again while no
    // contact is open): it is raised once per entry.
    if (in_empty_call_tab_) return;
    auto gui = GetGUIDispatcher();
    auto container = gui ? gui->GetIMContainer() : nullptr;
    // With no open contact there is no account to go by, so the root account's recent calls are
    // used.
    auto root = container ? container->GetRootIM() : nullptr;
    auto controls = root ? root->ActiveControls() : nullptr;
    auto list = controls ? controls->RecentCallsList() : nullptr;
    auto last = list && list->ItemsCount() > 0 ? list->LastCall() : nullptr;
    if (!last) return;
    in_empty_call_tab_ = true;
    // The destructor lowers the flag on the way out, also when raising the event throws; otherwise
    // this branch would stay blocked.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{in_empty_call_tab_};
    RaiseActivation(last->Contact(), 8);
    return;
  }
  auto block = open->ActiveControls()->VideoBlock();
  block->RefreshCallState();
  // OnTabSelected has just set the tab's content to stretch; the video block goes to the top
  // instead, at the height RebuildTabs or a resize gave it.
  block->VerticalAlignment(xaml::VerticalAlignment::Top);
  Show(call_tab_header_, ShowsCallTab(open));
  Show(chat_tab_header_, chat_tab_header_ && chat_tab_header_->Count() > 0);
  auto call = open->ActiveCall();
  // The comparison relies on the order of the state constants: those from alerting up to
  // connected, both included, bring the video page forward.
  if (call && call->Type() == CCall::kTypeVideo && call->State() >= CCall::kStateAlerting &&
      call->State() <= CCall::kStateConnected && call->VideoPage()) {
    call->VideoPage()->Show();
  }
}

void MainControl::StartCall(const Ref<CContact>& contact, std::int32_t type) {
  if (!contact) return;
  auto gui = GetGUIDispatcher();
  auto calls = gui ? gui->GetCallManager() : nullptr;
  if (auto active = contact->ActiveCall()) {
    // A running call of the same type is left alone, and one of another type leads to a new
    // request with the wanted type. With no running call, a waiting incoming call is accepted
    // before a new one is started.
    if (active->Type() != type && calls) calls->StartCall(contact, type);
  } else if (auto incoming = contact->LastIncomingCall()) {
    if (calls) calls->AcceptCall(incoming->Id(), type);
  } else if (calls) {
    calls->StartCall(contact, type);
  }
  // Raised in each of these cases, even without a call manager, so the contact is activated
  // regardless.
  RaiseActivation(contact, 8);
}

// ---- tabs, contact opening, view states ----

void MainControl::ShowRecentCallsOf(const Ref<CContact>& contact) {
  if (!mpRecents) return;
  // The open contact's account's list: replaced when the account differs,
  // emptied when the account is gone.
  auto im = contact->IM();
  // Contacts of the same account share the list, so switching between them leaves the panel
  // untouched.
  if (recents_shown_ && im && recents_account_.Resolve() == im && mpRecents->Children()->Size() > 0) return;
  mpRecents->Children()->Clear();
  recents_shown_ = false;
  recents_account_ = {};
  auto list = RecentCallsOf(contact);
  if (!im || !list) return;
  // A list shown by an earlier control leaves its old panel first.
  if (auto* parent = dynamic_cast<controls::Panel*>(list->Parent())) {
    std::uint32_t at = 0;
    // An element can have only one parent, so appending it below while it still sits in another
    // panel would fail.
    if (parent->Children()->IndexOf(list, &at)) parent->Children()->RemoveAt(at);
  }
  mpRecents->Children()->Append(list);
  // Held weakly, so remembering whose list is shown does not keep the account alive.
  recents_account_ = platform::WeakRef<CBaseIM>(im);
  recents_shown_ = true;
}

void MainControl::RebuildTabs() {
  if (!mpActiveTabs) return;
  // The tabs are built anew each time, so the content and headers are taken out of the old tabs
  // before they go into new ones.
  mpActiveTabs->RemoveAllTabs();
  const double w = mpViewGrid ? mpViewGrid->ActualWidth() : 0;
  const double h = mpViewGrid ? mpViewGrid->ActualHeight() : 0;
  auto contact = Contact();
  if (!contact) {
    auto chatting = WelcomeControlChatting();
    SetSize(chatting, w, h);
    mpActiveTabs->AddTab(LoadResourceString(u"MainPage_MessagesTab"), 0, true, chatting, nullptr);
    auto calling = WelcomeControlCalling();
    SetSize(calling, w, h);
    mpActiveTabs->AddTab(LoadResourceString(u"MainPage_VideoAudioPage"), 1, true, calling, nullptr);
    // SelectTab comes last, once both tabs exist; the strip reports it through TabSelected, and
    // OnTabSelected fills the active view.
    SelectTab(0);
    return;
  }
  auto controls = contact->ActiveControls();
  ShowRecentCallsOf(contact);
  std::int32_t tab = controls->GetEffectiveTabIndex();
  auto chat = controls->MessageBlock();
  // Before the first layout the grid measures 0, and a size taken from it would make the chat
  // vanish, so the sizing waits for Loaded.
  if (w == 0 || h == 0) {
    SizeChatViewOnLoad(controls);
  } else {
    SetSize(chat, w, h - KeyboardHeight());
  }
  mpActiveTabs->AddTab(LoadResourceString(u"MainPage_MessagesTab"), 0, true, chat, chat_tab_header_);
  auto video = controls->VideoBlock();
  SetSize(video, TabContentWidth(), TabContentHeight());
  if (contact->IsMultichat()) {
    // A multichat gets no call tab, so a remembered index of 1 would point at nothing and is set
    // to 0.
    tab = 0;
  } else {
    // A waiting call overrides the remembered tab: with 0 stored, the contact still opens on the
    // call tab.
    if (contact->LastIncomingCall()) tab = 1;
    mpActiveTabs->AddTab(LoadResourceString(u"MainPage_VideoAudioPage"), 1, true, video, call_tab_header_);
  }
  SelectTab(tab);
}

void MainControl::SizeChatViewOnLoad(const Ref<CContactActiveControls>& controls) {
  if (!mpViewGrid) return;
  // One pending sizing at a time, for the contact opened last; it holds the
  // control and the contact's blocks weakly.
  if (pending_sizing_) mpViewGrid->Loaded.remove(*pending_sizing_);
  platform::WeakRef<MainControl> weak_self(Ref<MainControl>(this));
  platform::WeakRef<CContactActiveControls> weak_controls(controls);
  pending_sizing_ = mpViewGrid->Loaded.add([weak_self, weak_controls](Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
    auto self = weak_self.Resolve();
    if (!self || !self->pending_sizing_) return;
    // The token is copied because reset empties the optional. The handler removes itself as its
    // last step, after the final use of its captures.
    const auto token = *self->pending_sizing_;
    self->pending_sizing_.reset();
    if (auto c = weak_controls.Resolve()) {
      SetSize(c->MessageBlock(), self->mpViewGrid->ActualWidth(), self->mpViewGrid->ActualHeight() - KeyboardHeight());
    }
    self->mpViewGrid->Loaded.remove(token);
  });
}

void MainControl::OnTabSelected(Sender, Ref<CTabSelectEventArgs> e) {
  if (!e) return;
  try {
    // The old content leaves the panel before the new one is added, so at most one tab's content
    // is on screen.
    if (mpActiveView && mpActiveView->Children()->Size() > 0) mpActiveView->Children()->Clear();
    if (auto content = platform::as<xaml::FrameworkElement>(e->Content())) {
      content->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
      content->VerticalAlignment(xaml::VerticalAlignment::Stretch);
      if (mpActiveView) mpActiveView->Children()->Append(content);
    }
    // Has to come before the sizing below: RecentsWidth, RecentsHeight and UpdateContactListMargin
    // read this index to tell which tab is selected.
    if (auto contact = Contact()) contact->ActiveControls()->TabIndex(e->Index());
    CContactActiveControls::LastActiveViewIndex(e->Index());
  } catch (const platform::Exception&) {
    // The tab's content stays off screen; the rest of the selection goes on.
  }
  SetSize(mpRecentsGrid, RecentsWidth(), RecentsHeight());
  if (e->Index() == 0) OnChatTabShown();
  if (e->Index() == 1) OnCallTabShown();
  UpdateContactListMargin();
}

void MainControl::OpenContact(const Ref<CContact>& contact) {
  // Set first, because RebuildTabs and SaveOpenContact both read the open contact. A null contact
  // leads to the welcome tabs and an empty saved state.
  Contact(contact);
  auto controls = contact ? contact->ActiveControls() : nullptr;
  if (controls) {
    auto chat = controls->MessageBlock();
    if (IsShown(chat)) contact->UnreadMessageCount(0);
  }
  RebuildTabs();
  SaveOpenContact();
}

void MainControl::OnContactSelected(Sender, Ref<CSelectItemEventArgs> e) {
  auto n = e ? e->Contact() : nullptr;
  if (IsSnappedNow()) {
    // While snapped the selection is only remembered; OnContactTapped builds the tabs and saves
    // the contact.
    if (n != Contact()) Contact(n);
    return;
  }
  // Selecting the open contact again keeps its tabs and the selected tab as they are.
  if (n == Contact()) return;
  OpenContact(n);
}

void MainControl::OnContactTapped(Sender, Ref<CSelectItemEventArgs> e) {
  if (!IsSnappedNow()) return;
  // Not skipped when the contact is already open, because a selection while snapped may have
  // stored it without building its tabs.
  OpenContact(e ? e->Contact() : nullptr);
  // Turned on after the contact is set, as the header takes its avatar, and before ApplyViewState,
  // so that the state becomes "HistoryMode_Snapped".
  HistoryMode(true);
  ApplyViewState(Ref<platform::Object>(this), nullptr);
}

void MainControl::OnContactDoubleTapped(Sender, Ref<CSelectItemEventArgs>) {
  auto c = Contact();
  if (!c) return;
  auto active = c->ActiveCall();
  // Calls go before messages: a video call in progress brings its page forward, other calls select
  // the call tab. Unread messages lead to the chat tab only when there is no call, and with
  // neither nothing changes.
  if (active || c->LastIncomingCall()) {
    if (active && active->Type() == CCall::kTypeVideo && active->State() >= CCall::kStateAlerting &&
        active->State() <= CCall::kStateConnected && active->VideoPage()) {
      active->VideoPage()->Show();
    } else {
      SelectTab(1);
    }
    return;
  }
  if (c->UnreadMessageCount() > 0) SelectTab(0);
}

void MainControl::ApplyViewState(Sender, Ref<VisualStateParams> e) {
  const ViewState s = CurrentState();
  String name;
  if (s == ViewState::Snapped) {
    name = u"Snapped";
    // Only a real change into the snapped state turns history mode on. Calls from this class pass
    // null arguments, so the back button can leave that mode while the window stays snapped.
    if (Contact() && e && e->PreviousViewState() != static_cast<std::int32_t>(ViewState::Snapped)) HistoryMode(true);
  } else {
    // A contact may have been chosen or removed while snapped without touching the tabs, so they
    // are rebuilt on the way out.
    if (e && e->PreviousViewState() == static_cast<std::int32_t>(ViewState::Snapped)) {
      if (history_mode_) HistoryMode(false);
      RebuildTabs();
    }
    name = s == ViewState::FullScreenLandscape ? u"FullScreenLandscape"
           : s == ViewState::Filled            ? u"Filled"
                                               : u"FullScreenPortrait";
  }
  // Comes after the branches above because they can change the mode. Entering the snapped state
  // with a contact open thus gives "HistoryMode_Snapped", and without one "Snapped".
  if (history_mode_) name = String(u"HistoryMode_") + name;
  GoToState(name);
}

}  // namespace GUI
