/*
 * Presents one contact's profile block on a full-window page and leaves for the main page when the
 * window is snapped or a chat is opened elsewhere. The constructor loads the view, subscribes to
 * view state changes and chat activations, and binds the block area's margin to ActiveViewMargin.
 * OnNavigatedTo then moves the contact's block into mpActiveView and keeps its size in step with
 * mpViewGrid, and OnNavigatingFrom empties that panel again. A missing dispatcher, frame or
 * element makes the step that needs it do nothing.
 */
#include "GUI/contactlist/contact_info_page.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/contactlist/contact_screens.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_ref.h"
#include "platform/core/box.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using namespace contact_screens;

namespace {

constexpr const char16_t* kMainPageType = u"GUI.MainPage";

}  // namespace

// These are the kinds for which ContactsList::OnContactChatActivation can open a chat. Kind 4,
// which at most scrolls the list there, keeps the page open, as does a kind not listed here.
bool ChatActivationLeavesForMainPage(std::int32_t kind) {
  switch (kind) {
    case 3:
    case 6:
    case 8:
    case 9:
    case 10:
      return true;
    default:
      return false;
  }
}

// The function-local static is built on the first call and then shared by all pages. The
// registration at the end of the file makes that first call while the program starts.
const XamlViewDescriptor<ContactInfoPage>& ContactInfoPage::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ContactInfoPage> d;
    d.uri = u"ms-appx:///Pages/ContactInfo/ContactInfoPage.xaml";
    d.Bind(u"mpRootGrid", &ContactInfoPage::mpRootGrid);
    d.Bind(u"mpSkinImageLeft", &ContactInfoPage::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &ContactInfoPage::mpSkinImageRight);
    d.Bind(u"mpViewGrid", &ContactInfoPage::mpViewGrid);
    d.Bind(u"mpActiveView", &ContactInfoPage::mpActiveView);
    d.Bind(u"BackButton", &ContactInfoPage::BackButton);
    d.Bind(u"mpContactInfo_Title", &ContactInfoPage::mpContactInfo_Title);
    d.Bind(u"FullScreenLandscape", &ContactInfoPage::FullScreenLandscape);
    d.Bind(u"Filled", &ContactInfoPage::Filled);
    d.Bind(u"FullScreenPortrait", &ContactInfoPage::FullScreenPortrait);
    d.Bind(u"Snapped", &ContactInfoPage::Snapped);
    d.Wire(1, &controls::ButtonBase::Click, &ContactInfoPage::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

ContactInfoPage::ContactInfoPage() {
  // The view has to be loaded before the lines below, which use the element fields named in
  // Descriptor.
  InitializeComponent();
  if (mpSkinImageLeft) mpSkinImageLeft->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinLeft)));
  if (mpSkinImageRight) mpSkinImageRight->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinRight)));
  const Ref<ContactInfoPage> self(this);
  auto pages = CurrentActivePages();
  if (pages) {
    static_cast<void>(pages->ViewStateChanged.add_weak<ContactInfoPage>(
        self, [](const Ref<ContactInfoPage>& page, const auto&, const Ref<VisualStateParams>& p) {
          page->OnViewStateChanged(p);
        }));
  }
  if (auto hub = GetGUINotificationManager()) {
    static_cast<void>(hub->ContactChatActivation.add_weak<ContactInfoPage>(
        self, [](const Ref<ContactInfoPage>& page, const auto&, const Ref<CContactChatActivationArgs>& args) {
          page->OnContactChatActivation(args);
        }));
  }
  // The subscription above reports later changes, so the state already in force is entered once
  // here.
  if (pages) contact_screens::GoToViewState(*this, pages->CurrentViewStateName());
  source_ = platform::make<WeakMemberSource>(u"GUI.ContactInfoPage");
  // The margin is boxed because the source hands out objects. The name has to match the one given
  // to BindingTo below and the member registered in contactlist_types.cpp.
  source_->Add<ContactInfoPage>(u"ActiveViewMargin", self, [](ContactInfoPage& page) -> Ref<platform::Object> {
    return platform::box(page.ActiveViewMargin());
  });
  if (mpViewGrid)
    mpViewGrid->SetBinding(xaml::FrameworkElement::MarginProperty(), source_->BindingTo(u"ActiveViewMargin"));
}

xaml::Thickness ContactInfoPage::ActiveViewMargin() const {
  // This start value also covers a view state that has no case below.
  double left = 130;
  switch (CurrentViewState()) {
    case ViewState::FullScreenPortrait:
    case ViewState::Filled:
      left = 50;
      break;
    case ViewState::FullScreenLandscape:
      // The && binds tighter than the ?:, so a missing root grid gives 50, the same as a root 1365
      // wide; a root exactly 1366 wide gives 130.
      left = mpRootGrid && mpRootGrid->ActualWidth() >= 1366 ? 130 : 50;
      break;
    case ViewState::Snapped:
      left = 130;
      break;
  }
  return xaml::Thickness(left, 0, 0, 0);
}

void ContactInfoPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  if (!e || !e->Parameter()) return;
  auto reference = platform::as<ContactRef>(e->Parameter());
  Ref<CContact> contact = reference ? reference->Contact() : nullptr;
  if (!contact) return;
  // The request goes out before the block and the view elements are checked, so the profile is
  // asked for even when nothing can be shown.
  contact->RequestInfo();
  Ref<ContactInfoBlock> block = contact->ActiveControls()->ContactInfoBlock();
  if (!block || !mpActiveView || !mpViewGrid) return;
  // A block still shown by another page is taken from it first.
  if (auto parent = platform::as<controls::Panel>(xaml::VisualTreeHelper::GetParent(block))) {
    // An element can have just one parent in the visual tree, so appending the block while another
    // panel still holds it would fail.
    std::uint32_t index = 0;
    if (parent->Children()->IndexOf(block, &index)) parent->Children()->RemoveAt(index);
  }
  block->Width(mpViewGrid->ActualWidth());
  block->Height(mpViewGrid->ActualHeight());
  mpActiveView->Children()->Append(block);
  const platform::WeakRef<ContactInfoBlock> weak_block(block);
  static_cast<void>(mpViewGrid->SizeChanged.add_weak<ContactInfoPage>(
      Ref<ContactInfoPage>(this), [weak_block](const Ref<ContactInfoPage>& page, const auto&, const auto&) {
        if (auto b = weak_block.Resolve()) page->OnViewGridSizeChanged(b);
      }));
}

void ContactInfoPage::OnViewGridSizeChanged(const Ref<ContactInfoBlock>& block) {
  if (!mpViewGrid) return;
  // With a grid 1000 wide in the filled state the block gets 1000 - 50 = 950; the height is taken
  // whole.
  block->Width(mpViewGrid->ActualWidth() - ActiveViewMargin().Left);
  block->Height(mpViewGrid->ActualHeight());
}

void ContactInfoPage::OnNavigatingFrom(const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
  // Emptying the panel leaves the borrowed block without a parent, ready for the next page that
  // shows it. Clearing the local margin below also drops the binding set in the constructor.
  if (mpActiveView) mpActiveView->Children()->Clear();
  if (mpViewGrid) mpViewGrid->ClearValue(xaml::FrameworkElement::MarginProperty());
}

void ContactInfoPage::OnViewStateChanged(const Ref<VisualStateParams>&) {
  if (CurrentViewState() == ViewState::Snapped) {
    auto gui = GetGUIDispatcher();
    auto main = gui ? gui->GetMainControl() : nullptr;
    Ref<CContact> current = main ? main->Contact() : nullptr;
    // The parameter stays null when the main screen has no current contact, and the navigation
    // still takes place.
    Ref<platform::Object> parameter;
    if (current) parameter = platform::make<ContactRef>(current);
    if (auto frame = RootFrame()) frame->Navigate(String(kMainPageType), parameter);
    // Returning here keeps a page that is being left from entering the snapped state as well.
    return;
  }
  GoToCurrentViewState(*this);
}

void ContactInfoPage::OnContactChatActivation(const Ref<CContactChatActivationArgs>& args) {
  if (!args || !ChatActivationLeavesForMainPage(args->Reason)) return;
  if (auto frame = RootFrame()) frame->Navigate(String(kMainPageType));
}

void ContactInfoPage::OnBackClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  auto frame = RootFrame();
  // On the first page of the frame's history there is nothing to go back to, and the click does
  // nothing.
  if (frame && frame->CanGoBack()) frame->GoBack();
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactInfoPageViewRegistered =
    (static_cast<void>(ContactInfoPage::Descriptor()), true);

}  // namespace GUI
