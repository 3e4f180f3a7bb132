// GUI::CSimpleTextCompiler: the second network's text compiler. It owns the
// network's smiley table (one group of 24 smileys written in the text as
// short codes such as ":)" or "*DRINK*") and cuts a message text into
// lexemes: plain text, smileys and links (e-mail and web addresses).
//
// FindLinks takes a whole message: it cuts out the addresses (LinkFinder)
// and hands the text between them to the virtual Compile, so a subclass
// (the own network's VelkinSimpleTextCompiler) recognises its own smileys
// there. Compile looks smiley codes up by their first two units; at one
// position the codes of a prefix are tried in ordinal order and the first
// that fits is taken (no longest-match rule); matching is case-sensitive.
// WriteSmileMarkup is the text that stands for a smiley in a message (here
// its code). The account makes the compiler, calls BuildSmileTable once and
// keeps it. UI thread only; no failures of its own.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "GUI/input/smiles_set.h"
#include "GUI/model/text_lex.h"

namespace GUI {

class CSimpleTextCompiler : public platform::Object {
 public:
  using Lexemes = std::vector<platform::Ref<ITextLex>>;

  CSimpleTextCompiler();
  ~CSimpleTextCompiler() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSimpleTextCompiler"; }

  // Appends the lexemes of `text`, a piece of message without links.
  virtual void Compile(std::u16string_view text, Lexemes& lexemes) const;
  // Fills the smiley set and the code index.
  virtual void BuildSmileTable();
  // The lexemes of a whole message, links included, in text order.
  Lexemes FindLinks(const platform::String& text) const;
  platform::Ref<CSmilesSet> GetSmilesSet() const { return smiles_; }
  // The text that stands for `smile` in a message: its code.
  virtual platform::String WriteSmileMarkup(const platform::Ref<CSmile>& smile) const;

  // One smiley of the table: the picture "menu/<file>", the rich-text
  // picture "rtf/<file>" of the network's smiley folder, and its code.
  static platform::Ref<CSmile> AddSmile(const platform::String& menu_file, const platform::String& rtf_file,
                                        const platform::String& code);

  static constexpr std::u16string_view kMenuFolder = u"ms-appx:///Resources/Smiles/tazu/menu/";
  static constexpr std::u16string_view kRtfFolder = u"ms-appx:///Resources/Smiles/tazu/rtf/";

  // Codes under their first two units (the whole code when shorter), both
  // levels in ordinal order of UTF-16 units.
  using CodeIndex = std::map<std::u16string, std::map<std::u16string, platform::Ref<CSmile>>>;
  const CodeIndex& Index() const { return index_; }

 private:
  platform::Ref<CSmilesSet> smiles_;
  CodeIndex index_;
};

}  // namespace GUI
