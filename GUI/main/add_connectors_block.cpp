/*
 * Offers buttons for adding another network to an account, of which only the Tazu one acts. The
 * descriptor ties the XAML parts and clicks to the members; a Tazu click checks the block's
 * account, then opens the login page in the root frame with the network name and the account's
 * login as the parameter.
 */
#include "GUI/main/add_connectors_block.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/login/login_page.h"
#include "GUI/main/active_pages.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

namespace controls = platform::xaml::controls;

const XamlViewDescriptor<AddConnectorsBlock>& AddConnectorsBlock::Descriptor() {
  // A function-local static is built on the first call, so the registration below can use it
  // during static initialisation, whatever the order of other files. Later calls return the same
  // object.
  static const auto descriptor = [] {
    XamlViewDescriptor<AddConnectorsBlock> d;
    d.uri = u"ms-appx:///Controls/AddConnectors/AddConnectorsBlock.xaml";
    d.Bind(u"mpActiveView", &AddConnectorsBlock::mpActiveView);
    d.Bind(u"mpAddSorvaniText", &AddConnectorsBlock::mpAddSorvaniText);
    d.Bind(u"mpAddBrellocText", &AddConnectorsBlock::mpAddBrellocText);
    d.Bind(u"mpAddFBText", &AddConnectorsBlock::mpAddFBText);
    d.Bind(u"mpAddTazuText", &AddConnectorsBlock::mpAddTazuText);
    d.Wire(1, &controls::ButtonBase::Click, &AddConnectorsBlock::OnAddSorvaniClick);
    d.Wire(2, &controls::ButtonBase::Click, &AddConnectorsBlock::OnAddBrellocClick);
    d.Wire(3, &controls::ButtonBase::Click, &AddConnectorsBlock::OnAddFacebookClick);
    d.Wire(4, &controls::ButtonBase::Click, &AddConnectorsBlock::OnAddTazuClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kAddConnectorsBlockViewRegistered = (&AddConnectorsBlock::Descriptor() != nullptr);

AddConnectorsBlock::AddConnectorsBlock() { InitializeComponent(); }

// The social networks are not connected from the block: their choices
// start nothing.
void AddConnectorsBlock::OnAddSorvaniClick(Sender, ClickArgs) {}
void AddConnectorsBlock::OnAddBrellocClick(Sender, ClickArgs) {}
void AddConnectorsBlock::OnAddFacebookClick(Sender, ClickArgs) {}

void AddConnectorsBlock::OnAddTazuClick(Sender, ClickArgs) {
  platform::Ref<CBaseIM> account = IM();
  // A missing or disposed account gives a null parent, which ends the click on the next line, as
  // does a parent whose own protocol is already "tazu".
  platform::Ref<CLoginData> parent = account && !account->IsDisposed() ? account->Login() : nullptr;
  if (!parent || parent->GetProtocol() == platform::String(u"tazu")) return;
  auto gui = GetGUIDispatcher();
  platform::Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  // Without a dispatcher, pages or frame the click does nothing. The result of Navigate is
  // dropped, so a refused navigation is not reported here.
  if (auto frame = pages ? pages->GetRootFrame() : nullptr) {
    static_cast<void>(frame->Navigate(platform::String(kLoginPageType),
                                      platform::make<CConnectNetworkArgs>(u"tazu", parent)));
  }
}

}  // namespace GUI
