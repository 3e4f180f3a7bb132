// GUI::AddConnectorsBlock: the block that offers to connect four further
// networks to an account (Sorvani, Brelloc, Facebook, Tazu, in that order).
// Each account's CIMActiveControls makes its block on first request and
// gives it the account (IM), which the block holds only weakly: IM reads
// null once the account is gone, and the block stays usable. The view is
// "Controls/AddConnectors/AddConnectorsBlock.xaml" with the panel
// mpActiveView and the four captions mpAddSorvaniText, mpAddBrellocText,
// mpAddFBText, mpAddTazuText; its buttons 1 to 4 (connection ids) are wired
// to the block's click handlers. The Tazu entry opens the login page to
// sign in a Tazu account beside the block's account (a CConnectNetworkArgs
// with the account's stored login as the parent); it does nothing without
// an account or for a Tazu account. The three social networks' entries
// start nothing. UI thread only; failures of the view load propagate from
// the constructor.
#pragma once

#include "GUI/model/base_im.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class AddConnectorsBlock : public XamlView<AddConnectorsBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddConnectorsBlock";

  AddConnectorsBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddConnectorsBlock>& Descriptor();

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im) { im_ = im; }

  platform::Ref<platform::xaml::controls::StackPanel> mpActiveView;
  platform::Ref<platform::xaml::controls::TextBlock> mpAddSorvaniText;
  platform::Ref<platform::xaml::controls::TextBlock> mpAddBrellocText;
  platform::Ref<platform::xaml::controls::TextBlock> mpAddFBText;
  platform::Ref<platform::xaml::controls::TextBlock> mpAddTazuText;

 private:
  using Sender = platform::Ref<platform::Object>;
  using ClickArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  void OnAddSorvaniClick(Sender sender, ClickArgs e);
  void OnAddBrellocClick(Sender sender, ClickArgs e);
  void OnAddFacebookClick(Sender sender, ClickArgs e);
  void OnAddTazuClick(Sender sender, ClickArgs e);

  platform::WeakRef<CBaseIM> im_;
};

}  // namespace GUI
