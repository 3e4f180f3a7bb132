// GUI::CTazuIM: the second network's account (construction, statuses,
// contacts, texts, the add-contact form, disposal). Its push record is in
// push_templates.cpp and its profile link in account_links.cpp.
#include "GUI/chat/simple_text_compiler.h"
#include "GUI/input/smiles_set.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/push_channel_upkeep.h"
#include "GUI/model/status.h"
#include "GUI/model/text_lex.h"
#include "GUI/search/add_contact_block.h"

namespace GUI {

using platform::Ref;
using platform::String;

CTazuIM::CTazuIM(Ref<CLoginData> login) : CNetworkIM(std::move(login), ContactServiceType::cstTazu) {
  Build(false);
  StartPushChannel(false);
}

CTazuIM::~CTazuIM() = default;

Ref<CStatus> CTazuIM::MakeStatus(std::int32_t service) {
  return platform::make<CTazuStatus>(Ref<CBaseIM>(this), service);
}

Ref<CContact> CTazuIM::MakeContact() { return platform::make<CTazuContact>(); }

CSimpleTextCompiler& CTazuIM::TextCompiler() {
  if (!text_compiler_) {
    text_compiler_ = platform::make<CSimpleTextCompiler>();
    text_compiler_->BuildSmileTable();
  }
  return *text_compiler_;
}

Ref<CSmilesSet> CTazuIM::GetSmilesSet() {
  CheckNotDisposed();
  return TextCompiler().GetSmilesSet();
}

CBaseIM::TextLexemes CTazuIM::SplitLinks(const String& text) {
  CheckNotDisposed();
  return TextCompiler().FindLinks(text);
}

Ref<platform::Object> CTazuIM::GetAddContactControl() {
  CheckNotDisposed();
  if (!add_contact_) {
    add_contact_ = platform::make<AddContactBlock>();
    add_contact_->IM(Ref<CBaseIM>(this));
  }
  return add_contact_;
}

void CTazuIM::DisposeNetworkParts() {
  add_contact_ = nullptr;
  CNetworkIM::DisposeNetworkParts();  // the pending request and the channel
  text_compiler_ = nullptr;
}

}  // namespace GUI
