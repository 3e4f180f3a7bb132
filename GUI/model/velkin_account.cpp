// GUI::CVelkinIM: the product network's account (construction, statuses,
// contacts, texts, the add-contact form, disposal). Its push templates are
// in push_templates.cpp and its signed links in account_links.cpp.
#include "GUI/chat/simple_text_compiler.h"
#include "GUI/input/smiles_set.h"
#include "GUI/input/velkin_simple_text_compiler.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "GUI/model/push_channel_upkeep.h"
#include "GUI/model/status.h"
#include "GUI/model/text_lex.h"
#include "GUI/search/add_contact_block.h"

namespace GUI {

using platform::Ref;
using platform::String;

CVelkinIM::CVelkinIM(Ref<CLoginData> login) : CNetworkIM(std::move(login), ContactServiceType::cstVelkin) {
  Build(true);
  StartPushChannel(true);
}

CVelkinIM::~CVelkinIM() = default;

Ref<CStatus> CVelkinIM::MakeStatus(std::int32_t service) {
  return platform::make<CVelkinStatus>(Ref<CBaseIM>(this), service);
}

Ref<CContact> CVelkinIM::MakeContact() { return platform::make<CVelkinContact>(); }

// Makes the compiler on first use and keeps it until DisposeNetworkParts. The smiley table is
// built once, before a caller can see the compiler. The callers run CheckNotDisposed first,
// because a call after disposal would make a new compiler.
VelkinSimpleTextCompiler& CVelkinIM::TextCompiler() {
  if (!text_compiler_) {
    text_compiler_ = platform::make<VelkinSimpleTextCompiler>();
    text_compiler_->BuildSmileTable();
  }
  return *text_compiler_;
}

Ref<CSmilesSet> CVelkinIM::GetSmilesSet() {
  CheckNotDisposed();
  return TextCompiler().GetSmilesSet();
}

String CVelkinIM::GetSmileText(const Ref<CSmile>& smile) {
  CheckNotDisposed();
  return TextCompiler().WriteSmileMarkup(smile);
}

CBaseIM::TextLexemes CVelkinIM::SplitLinks(const String& text) {
  CheckNotDisposed();
  return TextCompiler().FindLinks(text);
}

// Joins the plain texts of the lexemes in order. The lexemes "hi ", a smiley with the alt text
// "smile" and "!" give "hi :smile:!". A link adds its caption, not its address.
String CVelkinIM::GetPlainText(const String& text) {
  CheckNotDisposed();
  std::u16string plain;
  for (const Ref<ITextLex>& lex : TextCompiler().FindLinks(text)) {
    if (lex) plain += lex->GetText().View();
  }
  return String(plain);
}

// Picks the first group in the order of GetGroups. An account without groups answers null, so the
// caller has to test the result.
Ref<CGroup> CVelkinIM::GetGroupForNewContact() {
  CheckNotDisposed();
  const Groups groups = GetGroups();
  return groups.empty() ? nullptr : groups.front();
}

Ref<platform::Object> CVelkinIM::GetAddContactControl() {
  CheckNotDisposed();
  // The form is kept, so later calls return the same control. It is given its account at once,
  // because without one its BuildQuery answers null and no search starts.
  if (!add_contact_) {
    add_contact_ = platform::make<AddContactBlockVelkin>();
    add_contact_->IM(Ref<CBaseIM>(this));
  }
  return add_contact_;
}

void CVelkinIM::DisposeNetworkParts() {
  add_contact_ = nullptr;
  CNetworkIM::DisposeNetworkParts();  // the pending request and the channel
  text_compiler_ = nullptr;
}

}  // namespace GUI
