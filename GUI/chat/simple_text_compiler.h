// GUI::CSimpleTextCompiler: the second network's text compiler, which cuts a
// message text into plain-text, smiley and link lexemes and owns the
// network's smiley table. Only what the accounts use is declared here, with
// the behaviour of a compiler whose tables are still empty: BuildSmileTable
// makes an empty smiley set (once), GetSmilesSet answers it, and FindLinks
// answers the whole text as one plain-text lexeme (none for the empty
// text). The chat view replaces the bodies with the real lexer. UI thread
// only; no failures.
#pragma once

#include <vector>

#include "GUI/input/smiles_set.h"
#include "GUI/model/text_lex.h"

namespace GUI {

class CSimpleTextCompiler : public platform::Object {
 public:
  CSimpleTextCompiler() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSimpleTextCompiler"; }

  virtual void BuildSmileTable() {
    if (!smiles_) smiles_ = platform::make<CSmilesSet>();
  }
  platform::Ref<CSmilesSet> GetSmilesSet() const { return smiles_; }
  std::vector<platform::Ref<ITextLex>> FindLinks(const platform::String& text) const {
    std::vector<platform::Ref<ITextLex>> lexemes;
    if (!text.IsEmpty()) lexemes.push_back(platform::make<CTexLex>(text));
    return lexemes;
  }

 private:
  platform::Ref<CSmilesSet> smiles_;
};

}  // namespace GUI
