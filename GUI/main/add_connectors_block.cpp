#include "GUI/main/add_connectors_block.h"

namespace GUI {

namespace controls = platform::xaml::controls;

const XamlViewDescriptor<AddConnectorsBlock>& AddConnectorsBlock::Descriptor() {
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

// No network is connected from the block yet: the four choices start
// nothing of the block's own.
void AddConnectorsBlock::OnAddSorvaniClick(Sender, ClickArgs) {}
void AddConnectorsBlock::OnAddBrellocClick(Sender, ClickArgs) {}
void AddConnectorsBlock::OnAddFacebookClick(Sender, ClickArgs) {}
void AddConnectorsBlock::OnAddTazuClick(Sender, ClickArgs) {}

}  // namespace GUI
