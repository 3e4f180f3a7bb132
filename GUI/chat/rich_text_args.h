// GUI::CRichTextArgs: what a history row hands its rich text block: the
// plain text and the lexemes of the message.
#pragma once

#include <vector>

#include "GUI/model/text_lex.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CRichTextArgs : public platform::Object {
 public:
  using LexemeList = std::vector<platform::Ref<ITextLex>>;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRichTextArgs"; }
  const platform::String& SimpleText() const { return simple_text_; }
  void SimpleText(platform::String text) { simple_text_ = std::move(text); }
  const LexemeList& Lexemes() const { return lexemes_; }
  void Lexemes(LexemeList lexemes) { lexemes_ = std::move(lexemes); }

 private:
  platform::String simple_text_;
  LexemeList lexemes_;
};

}  // namespace GUI
