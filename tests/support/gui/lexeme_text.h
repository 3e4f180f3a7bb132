// Lexemes as short texts, for tables of expected compiler results:
// "T:<text>" plain text, "S:<code>" a second-network smiley (its alt),
// "V:<id>" an own-network smiley, "L:<shown>|<address>" a link.
#pragma once

#include <string>
#include <vector>

#include "GUI/model/text_lex.h"


namespace velkin_test {

inline std::string Utf8(const platform::String& s) { return s.ToUtf8(); }

inline std::vector<std::string> LexemeTexts(const std::vector<platform::Ref<GUI::ITextLex>>& lexemes) {
  std::vector<std::string> out;
  for (const auto& lex : lexemes) {
    if (auto link = platform::as<GUI::CLinkLex>(lex)) {
      out.push_back("L:" + Utf8(link->GetText()) + "|" + Utf8(link->Link()));
    } else if (auto own = platform::as<GUI::CVelkinSmileLex>(lex)) {
      out.push_back("V:" + Utf8(own->Smile()->SmileId()));
    } else if (auto smile = platform::as<GUI::CSmileLex>(lex)) {
      out.push_back("S:" + Utf8(smile->GetText()));
    } else {
      out.push_back("T:" + Utf8(lex->GetText()));
    }
  }
  return out;
}

}  // namespace velkin_test
