/*
 * Shows the add-contact form that belongs to the first account inside a page of its own.
 * Navigating to the page borrows the form, fits it to the active view and follows the grid's size;
 * navigating away, or changing the user, takes it out again. The form is asked for anew at each
 * use instead of being kept, so a changed account or a closed form is noticed. View state changes
 * and chat activations can move the frame to the main page, but only while this page is the one on
 * show.
 */
#include "GUI/contact/add_contact_page.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/contact/account_page_support.h"
#include "GUI/contactlist/contact_info_page.h"
#include "GUI/contactlist/weak_member_source.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/search/add_contact_block.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace view = platform::ui::viewmanagement;

namespace {

constexpr const char16_t* kMainPage = u"GUI.MainPage";

}  // namespace

const XamlViewDescriptor<AddContactPage>& AddContactPage::Descriptor() {
  // Built once, on the first call, and shared by the page's instances; the numbers given to Wire
  // must match the connection numbers in the view.
  static const auto descriptor = [] {
    using V = AddContactPage;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Pages/AddContact/AddContactPage.xaml";
    d.Bind(u"mpRootGrid", &V::mpRootGrid);
    d.Bind(u"mpSkinImageLeft", &V::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &V::mpSkinImageRight);
    d.Bind(u"mpActiveViewGrid", &V::mpActiveViewGrid);
    d.Bind(u"mpActiveView", &V::mpActiveView);
    d.Bind(u"BackButton", &V::BackButton);
    d.Bind(u"mpAddContact_Title", &V::mpAddContact_Title);
    d.Bind(u"mpAddContactPageAppBar", &V::mpAddContactPageAppBar);
    d.Bind(u"mpChangeUserButton", &V::mpChangeUserButton);
    d.Bind(u"mpContactInfoButton", &V::mpContactInfoButton);
    d.Wire(1, &controls::ButtonBase::Click, &V::OnBackButtonClick);
    d.Wire(2, &controls::AppBar::Opened, &V::OnAppBarOpened);
    d.Wire(3, &controls::ButtonBase::Click, &V::OnChangeUserClick);
    d.Wire(4, &controls::ButtonBase::Click, &V::OnContactInfoClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Builds the descriptor during static initialisation, so the view is registered even if no page is
// ever made.
[[maybe_unused]] static const bool kAddContactPageRegistered = (AddContactPage::Descriptor(), true);

AddContactPage::AddContactPage() {
  InitializeComponent();
  account_page::ShowSkin(mpSkinImageLeft, mpSkinImageRight);
  const Ref<AddContactPage> self(this);
  if (auto hub = GetGUINotificationManager()) {
    (void)hub->ContactChatActivation.add_weak<AddContactPage>(
        self, [](const Ref<AddContactPage>& page, const Ref<platform::Object>& sender,
                 const Ref<CContactChatActivationArgs>& e) { page->OnContactChatActivation(sender, e); });
  }
  account_page::FollowViewState(self);
  // The binding's source answers the page's member while holding the page
  // weakly (a page bound to itself would never be freed).
  source_ = platform::make<WeakMemberSource>(String(kTypeName));
  source_->Add<AddContactPage>(u"ActiveViewMargin", self, [](AddContactPage& page) -> Ref<platform::Object> {
    return platform::box(page.ActiveViewMargin());
  });
  if (mpActiveViewGrid) {
    mpActiveViewGrid->SetBinding(xaml::FrameworkElement::MarginProperty(), source_->BindingTo(u"ActiveViewMargin"));
  }
}

AddContactPage::~AddContactPage() { Dispose(); }

// Runs once, from the destructor or earlier. The size handler is removed first because that needs
// the grid, which is released just below; afterwards the null parts and disposed_ make the
// navigation handlers do nothing.
void AddContactPage::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (size_subscribed_ && mpActiveViewGrid) mpActiveViewGrid->SizeChanged.remove(size_token_);
  size_subscribed_ = false;
  mpRootGrid = nullptr;
  mpSkinImageLeft = nullptr;
  mpSkinImageRight = nullptr;
  mpActiveViewGrid = nullptr;
  mpActiveView = nullptr;
  BackButton = nullptr;
  mpAddContact_Title = nullptr;
  mpAddContactPageAppBar = nullptr;
  mpChangeUserButton = nullptr;
  mpContactInfoButton = nullptr;
}

// Only the left side varies. Full-screen landscape gets the wide margin from kWideWidth upwards
// and the narrow one below it or without a root grid; snapped gets the wide one, and the remaining
// states keep the narrow default.
xaml::Thickness AddContactPage::ActiveViewMargin() const {
  double left = kNarrowMargin;
  switch (view::ApplicationView::Value()) {
    case view::ApplicationViewState::FullScreenLandscape:
      left = mpRootGrid && mpRootGrid->ActualWidth() >= kWideWidth ? kWideMargin : kNarrowMargin;
      break;
    case view::ApplicationViewState::Snapped:
      left = kWideMargin;
      break;
    default:
      break;
  }
  return xaml::Thickness(left, 0, 0, 0);
}

void AddContactPage::RaisePropertyChanged(const Ref<platform::Object>& sender,
                                          const Ref<xaml::data::PropertyChangedEventArgs>& e) {
  PropertyChanged.invoke(sender, e);
}

// The form stays the account's, so the result may be null or already closed; callers test for both
// before using it.
Ref<AddContactForm> AddContactPage::Form() {
  Ref<CBaseIM> account = account_page::FirstAccount();
  return account ? platform::as<AddContactForm>(account->GetAddContactControl()) : nullptr;
}

void AddContactPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>&) {
  if (disposed_ || !mpActiveView || !mpActiveViewGrid) return;
  Ref<AddContactForm> form = Form();
  if (!form || form->IsClosed()) return;  // no account or no form: the frame alone
  Ref<controls::UserControl> control = form->Control();
  // The first fit uses the active view's current size; later ones come from the grid through
  // OnActiveViewGridSizeChanged.
  account_page::FitTo(control, mpActiveView->ActualWidth(), mpActiveView->ActualHeight());
  account_page::Host(mpActiveView, control);
  // Without this, arriving twice with no leave in between would put a second handler on the grid
  // and lose the first one's token.
  if (size_subscribed_) mpActiveViewGrid->SizeChanged.remove(size_token_);
  // The handler holds the form weakly, so the subscription does not keep it alive; once the form
  // is gone, a size change does nothing.
  const WeakRef<AddContactForm> weak_form(form);
  size_token_ = mpActiveViewGrid->SizeChanged.add_weak<AddContactPage>(
      Ref<AddContactPage>(this),
      [weak_form](const Ref<AddContactPage>& page, Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {
        if (auto f = weak_form.Resolve()) page->OnActiveViewGridSizeChanged(f);
      });
  size_subscribed_ = true;
}

// `form` must not be null; the size handler resolves it first. The left margin is taken off the
// width and the height is used whole: with a margin of 20, a grid 500 wide gives the form 480.
void AddContactPage::OnActiveViewGridSizeChanged(const Ref<AddContactForm>& form) {
  if (!mpActiveViewGrid || form->IsClosed()) return;
  account_page::FitTo(form->Control(), mpActiveViewGrid->ActualWidth() - ActiveViewMargin().Left,
                      mpActiveViewGrid->ActualHeight());
}

// Only empties the panel; the form itself stays with the account and can be hosted again on the
// next visit.
void AddContactPage::Unhost() {
  if (mpActiveView) mpActiveView->Children()->Clear();
}

// The form is released before the grid is tested, so it leaves the page even when there is no
// grid. Dropping the size handler keeps a hidden page from resizing a form that may be hosted
// elsewhere by then.
void AddContactPage::OnNavigatingFrom(const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
  Unhost();
  if (!mpActiveViewGrid) return;
  mpActiveViewGrid->ClearValue(xaml::FrameworkElement::MarginProperty());
  if (size_subscribed_) mpActiveViewGrid->SizeChanged.remove(size_token_);
  size_subscribed_ = false;
}

void AddContactPage::OnBackButtonClick(Sender, Click) { account_page::GoBackWhenPossible(); }

// The button's visibility is worked out at each opening of the bar, because the form's contact can
// change while the bar is closed.
void AddContactPage::OnAppBarOpened(Sender, Ref<platform::Object>) {
  if (!mpContactInfoButton) return;
  Ref<AddContactForm> form = Form();
  const bool picked = form && !form->IsClosed() && form->Contact();
  mpContactInfoButton->Visibility(picked ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

void AddContactPage::OnContactInfoClick(Sender, Click) {
  Ref<AddContactForm> form = Form();
  Ref<CContact> contact = form && !form->IsClosed() ? form->Contact() : nullptr;
  // Tested again here, since the form may have been closed or its contact dropped after the bar
  // opened.
  if (!contact) return;
  if (auto frame = account_page::RootFrame()) {
    (void)frame->Navigate(String(kContactInfoPageType), platform::make<ContactRef>(contact));
  }
}

void AddContactPage::OnChangeUserClick(Sender, Click) {
  // The form leaves the page before the logout starts, so the page no longer shows a control of
  // the account being left.
  Unhost();
  if (auto gui = GetCGUIDispatcher()) gui->Logout(platform::make<CValueContainer>());
}

void AddContactPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  // Only the page on show reacts (a page kept alive elsewhere never moves
  // the frame).
  if (!account_page::IsShown(this)) return;
  // Not tested for null: IsShown has just returned true, which it does only with a root frame.
  auto frame = account_page::RootFrame();
  if (view::ApplicationView::Value() == view::ApplicationViewState::Snapped) {
    auto gui = GetCGUIDispatcher();
    Ref<MainControl> main = gui ? gui->GetMainControl() : nullptr;
    // The main page gets the main control's current contact as its parameter; without one it is
    // opened with no parameter.
    Ref<CContact> contact = main ? main->Contact() : nullptr;
    if (contact) {
      (void)frame->Navigate(String(kMainPage), platform::make<ContactRef>(contact));
    } else {
      (void)frame->Navigate(String(kMainPage));
    }
    return;
  }
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  // The last argument switches transitions off, so the new layout is applied at once.
  if (pages) xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), pages->CurrentViewStateName(), false);
}

void AddContactPage::OnContactChatActivation(const Sender&, const Ref<CContactChatActivationArgs>& e) {
  // The null test comes first because the next one reads the reason. Reasons that do not lead to
  // the main page leave the frame where it is.
  if (!e || !ChatActivationLeavesForMainPage(e->Reason) || !account_page::IsShown(this)) return;
  if (auto frame = account_page::RootFrame()) (void)frame->Navigate(String(kMainPage));
}

}  // namespace GUI
