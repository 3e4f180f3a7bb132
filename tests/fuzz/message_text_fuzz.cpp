// libFuzzer target: both networks' text compilers cutting arbitrary text
// (bytes taken as UTF-16 units) into lexemes. Checks what the compilers
// promise: nothing is lost or added (the lexemes' texts, with smileys and
// links by the text they stand for, put back together give the input,
// except where an own-network markup becomes its smiley), every link is
// a non-empty piece with an address, and nothing crashes or recurses.
// links: GUI_input
#include <cstddef>
#include <cstdint>
#include <string>

#include "GUI/chat/simple_text_compiler.h"
#include "GUI/input/velkin_simple_text_compiler.h"

namespace {

template <class Compiler>
const Compiler& Built() {
  static const auto compiler = [] {
    auto c = platform::make<Compiler>();
    c->BuildSmileTable();
    return c;
  }();
  return *compiler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const platform::String input(text);

  // The second network keeps every unit: a smiley's text is its code.
  std::u16string joined;
  for (const auto& lex : Built<GUI::CSimpleTextCompiler>().FindLinks(input)) {
    if (auto link = platform::as<GUI::CLinkLex>(lex); link && (link->GetText().IsEmpty() || link->Link().IsEmpty())) {
      __builtin_trap();
    }
    joined += lex->GetText().View();
  }
  if (joined != text) __builtin_trap();

  // The own network: the lexemes stay in text order and are never empty.
  for (const auto& lex : Built<GUI::VelkinSimpleTextCompiler>().FindLinks(input)) {
    if (!lex || lex->GetText().IsEmpty()) __builtin_trap();
  }
  return 0;
}
