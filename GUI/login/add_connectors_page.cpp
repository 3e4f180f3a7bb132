/*
 * Shows the account's AddConnectorsBlock inside a page and keeps it as large as the panel around
 * it. The block comes from the account's active controls, not from the page: OnNavigatedTo borrows
 * it, and OnNavigatingFrom or the change-user click takes it out again. The view state and the
 * back button are handled through the login_screen helpers shared with other code.
 */
#include "GUI/login/add_connectors_page.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/add_connectors_block.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/base_im.h"
#include "GUI/model/im_container.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/login/login_page.h"
#include "GUI/login/login_screen_support.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

// The size is set explicitly, so the block does not follow the panel by itself; this has to run
// again whenever the panel's size changes.
void FitBlockTo(const Ref<controls::Panel>& panel, const Ref<AddConnectorsBlock>& block) {
  block->Width(panel->ActualWidth());
  block->Height(panel->ActualHeight());
}

}  // namespace

const XamlViewDescriptor<AddConnectorsPage>& AddConnectorsPage::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<AddConnectorsPage> d;
    d.uri = u"ms-appx:///Pages/AddConnectors/AddConnectorsPage.xaml";
    d.Bind(u"mpSkinImageLeft", &AddConnectorsPage::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &AddConnectorsPage::mpSkinImageRight);
    d.Bind(u"mpActiveView", &AddConnectorsPage::mpActiveView);
    d.Bind(u"BackButton", &AddConnectorsPage::BackButton);
    d.Bind(u"mpAddConnectors_Title", &AddConnectorsPage::mpAddConnectors_Title);
    d.Bind(u"mpAddConnectorsPageAppBar", &AddConnectorsPage::mpAddConnectorsPageAppBar);
    d.Bind(u"mpChangeUserButton", &AddConnectorsPage::mpChangeUserButton);
    d.Wire(1, &controls::ButtonBase::Click, &AddConnectorsPage::OnBackClick);
    d.Wire(2, &controls::ButtonBase::Click, &AddConnectorsPage::OnChangeUserClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Taking the address forces the call, which registers the view at static initialisation, before a
// page is made.
[[maybe_unused]] static const bool kAddConnectorsPageViewRegistered = (&AddConnectorsPage::Descriptor() != nullptr);

AddConnectorsPage::AddConnectorsPage() {
  InitializeComponent();
  if (mpSkinImageLeft) mpSkinImageLeft->Source(platform::make<xaml::media::imaging::BitmapImage>(String(LoginPage::kSkinLeft)));
  if (mpSkinImageRight) {
    mpSkinImageRight->Source(platform::make<xaml::media::imaging::BitmapImage>(String(LoginPage::kSkinRight)));
  }
  login_screen::FollowViewState(Ref<AddConnectorsPage>(this));
}

// Each step of the chain passes a null on, so one test at the end covers a missing dispatcher,
// container, account or block.
void AddConnectorsPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>&) {
  auto gui = GetGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  Ref<CBaseIM> account = ims ? ims->GetRootIM() : nullptr;
  Ref<CIMActiveControls> active = account ? account->ActiveControls() : nullptr;
  Ref<AddConnectorsBlock> block = active ? active->AddConnectorsBlock() : nullptr;
  if (!block || !mpActiveView) return;  // no account: the panel stays empty
  // Before the first layout pass the actual size can still be 0; the SizeChanged handler below
  // then sets the real one.
  FitBlockTo(mpActiveView, block);
  mpActiveView->Children()->Append(block);
  // The handler holds the block weakly, so a page's subscription does not keep it alive after the
  // account has dropped it.
  const WeakRef<AddConnectorsBlock> weak_block(block);
  (void)mpActiveView->SizeChanged.add_weak<AddConnectorsPage>(
      Ref<AddConnectorsPage>(this),
      [weak_block](const Ref<AddConnectorsPage>& page, Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {
        if (auto b = weak_block.Resolve()) FitBlockTo(page->mpActiveView, b);
      });
}

// A XAML element can have only one parent, so the block must leave this panel before another page
// can show it.
void AddConnectorsPage::OnNavigatingFrom(const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
  if (mpActiveView) mpActiveView->Children()->Clear();
}

void AddConnectorsPage::OnBackClick(Sender, Ref<xaml::RoutedEventArgs>) { login_screen::GoBackWhenPossible(); }

void AddConnectorsPage::OnChangeUserClick(Sender, Ref<xaml::RoutedEventArgs>) {
  // The block is detached before Logout, while the page still has its panel to itself.
  if (mpActiveView) mpActiveView->Children()->Clear();
  if (auto gui = GetCGUIDispatcher()) gui->Logout(platform::make<CValueContainer>());
}

// The page does not stay open in the Snapped view; the helper navigates back instead.
void AddConnectorsPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  login_screen::GoBackWhenSnapped(this);
}

}  // namespace GUI
