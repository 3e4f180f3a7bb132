/*
 * Shows the first account's ignore list inside a page and acts on the contacts selected in it. The
 * list block belongs to the account and outlives a visit, so arriving sizes it, hosts it in
 * mpActiveView and adds two handlers, and leaving takes the block out and removes them. Selection
 * changes travel from the grid through the block's event to the app bar, whose buttons then read
 * the selection back from the block. The fields block_, the two tokens and subscribed_ describe
 * one visit and change together.
 */
#include "GUI/contact/contact_permitions_page.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/contact/account_page_support.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/visual_state_params.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace view = platform::ui::viewmanagement;

const XamlViewDescriptor<ContactPermitionsPage>& ContactPermitionsPage::Descriptor() {
  // Built once, on the first call, and shared by all instances. The numbers given to Wire are the
  // connection ids of the view, so they have to agree with the XAML.
  static const auto descriptor = [] {
    using V = ContactPermitionsPage;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Pages/ContactPermitions/ContactPermitionsPage.xaml";
    d.Bind(u"mpSkinImageLeft", &V::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &V::mpSkinImageRight);
    d.Bind(u"mpActiveView", &V::mpActiveView);
    d.Bind(u"BackButton", &V::BackButton);
    d.Bind(u"mpIgnoreContact_Title", &V::mpIgnoreContact_Title);
    d.Bind(u"mpContactPermitionsPageAppBar", &V::mpContactPermitionsPageAppBar);
    d.Bind(u"mpContactInfoButton", &V::mpContactInfoButton);
    d.Bind(u"mpContactRestoreButton", &V::mpContactRestoreButton);
    d.Wire(1, &controls::ButtonBase::Click, &V::OnBackButtonClick);
    d.Wire(2, &controls::ButtonBase::Click, &V::OnContactInfoClick);
    d.Wire(3, &controls::ButtonBase::Click, &V::OnContactRestoreClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// The comma expression runs Descriptor() during static initialisation, which registers the view
// for the lint even if no page is ever made.
[[maybe_unused]] static const bool kContactPermitionsPageRegistered = (ContactPermitionsPage::Descriptor(), true);

// InitializeComponent has to come first, because the image parts handed to ShowSkin are bound by
// it.
ContactPermitionsPage::ContactPermitionsPage() {
  InitializeComponent();
  account_page::ShowSkin(mpSkinImageLeft, mpSkinImageRight);
  account_page::FollowViewState(Ref<ContactPermitionsPage>(this));
}

// Covers a page released without a navigation away; after a normal leave subscribed_ is false and
// this does nothing.
ContactPermitionsPage::~ContactPermitionsPage() { Unsubscribe(); }

// Looked up afresh on each call, since the first account can change between calls. The result is
// null without an account or without its active controls, and callers have to test it.
Ref<IgnoreListBlock> ContactPermitionsPage::Block() {
  Ref<CBaseIM> account = account_page::FirstAccount();
  Ref<CIMActiveControls> active = account ? account->ActiveControls() : nullptr;
  return active ? active->IgnoreListBlock() : nullptr;
}

// Can be called repeatedly: subscribed_ guards the tokens, which mean something only while it is
// true. The handler is removed from the block remembered in block_, not from Block(), which may by
// now return another account's block.
void ContactPermitionsPage::Unsubscribe() {
  if (!subscribed_) return;
  subscribed_ = false;
  if (auto block = block_.Resolve()) block->SelectionChanged.remove(selection_token_);
  if (mpActiveView) mpActiveView->SizeChanged.remove(size_token_);
  block_ = {};
}

void ContactPermitionsPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>&) {
  if (!mpActiveView) return;
  Ref<IgnoreListBlock> block = Block();
  if (!block) return;  // no account: the frame alone
  // A second arrival without a leave would otherwise overwrite the tokens, and the earlier
  // handlers could no longer be removed.
  Unsubscribe();
  const Ref<ContactPermitionsPage> self(this);
  selection_token_ = block->SelectionChanged.add_weak<ContactPermitionsPage>(
      self, [](const Ref<ContactPermitionsPage>& page, Ref<platform::Object> sender,
               Ref<CIgnoreSelecetionChangedEventArgs> e) { page->OnIgnoreSelectionChanged(sender, e); });
  // Before its first layout the panel's actual size is 0 by 0; the SizeChanged handler below then
  // fits the block once the real size is known.
  account_page::FitTo(block, mpActiveView->ActualWidth(), mpActiveView->ActualHeight());
  account_page::Host(mpActiveView, block);
  // Captured weakly so that the panel's handler does not keep the block alive after its account is
  // gone.
  const WeakRef<IgnoreListBlock> weak_block(block);
  size_token_ = mpActiveView->SizeChanged.add_weak<ContactPermitionsPage>(
      self, [weak_block](const Ref<ContactPermitionsPage>& page, Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {
        auto b = weak_block.Resolve();
        if (b && page->mpActiveView) {
          account_page::FitTo(b, page->mpActiveView->ActualWidth(), page->mpActiveView->ActualHeight());
        }
      });
  // Recorded last, when both tokens are valid, so that Unsubscribe never works with a half-made
  // visit.
  block_ = weak_block;
  subscribed_ = true;
}

void ContactPermitionsPage::OnNavigatingFrom(const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
  // A XAML element can have only one parent, so the shared block must leave this panel before
  // another page can host it.
  if (mpActiveView) mpActiveView->Children()->Clear();
  Unsubscribe();
}

void ContactPermitionsPage::OnBackButtonClick(Sender, Click) { account_page::GoBackWhenPossible(); }

void ContactPermitionsPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  account_page::GoBackWhenSnapped(this);
}

// Touches the bar only when its state has to change. Going from 0 to 1 selected opens it, and from
// 1 to 2 leaves it alone; if the user has closed it meanwhile, the next change with a count above
// 0 opens it again.
void ContactPermitionsPage::OnIgnoreSelectionChanged(const Sender&, const Ref<CIgnoreSelecetionChangedEventArgs>& e) {
  if (!e || !mpContactPermitionsPageAppBar) return;
  const bool open = mpContactPermitionsPageAppBar->IsOpen();
  if (e->SelectedCount() == 0) {
    if (open) mpContactPermitionsPageAppBar->IsOpen(false);
  } else if (!open) {
    mpContactPermitionsPageAppBar->IsOpen(true);
  }
}

void ContactPermitionsPage::OnContactInfoClick(Sender, Click) {
  Ref<IgnoreListBlock> block = Block();
  if (!block) return;
  const Ref<ContactVector>& selection = block->SelectedContacts();
  const std::uint32_t n = selection->Size();
  // Without this test n - 1 would wrap round to 4294967295. With 3 selected, the contact taken is
  // at index 2.
  if (n == 0) return;
  Ref<CContact> contact = selection->GetAt(n - 1);
  if (auto frame = account_page::RootFrame()) {
    (void)frame->Navigate(String(u"GUI.ContactInfoPage"), platform::make<ContactRef>(contact));
  }
}

void ContactPermitionsPage::OnContactRestoreClick(Sender, Click) {
  Ref<CBaseIM> account = account_page::FirstAccount();
  Ref<IgnoreListBlock> block = Block();
  if (!account || !block) return;
  // Read once, then copied: every read of the selection clears and refills
  // the same vector.
  const Ref<ContactVector> selection = block->SelectedContacts();
  if (!selection) return;
  // The copy holds its own references, so the contacts stay alive and the loop's range stays fixed
  // even if something reads SelectedContacts again while permissions are being changed.
  const std::vector<Ref<CContact>> selected(selection->begin(), selection->end());
  for (const auto& contact : selected) account->SetContactPermission(contact, kRemoveIgnore);
}

}  // namespace GUI
