/*
 * Turns a message into lexemes in two stages: FindLinks walks the addresses from left to right and
 * hands each stretch between them to Compile, which splits it into text and smileys. Both append
 * to the same list, so the order of the calls is the order of the text. BuildSmileTable fills the
 * index that Compile reads; until it has run, smiley codes come out as plain text.
 */
#include "GUI/chat/simple_text_compiler.h"

#include <array>

#include "GUI/chat/link_finder.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;

struct SmileRow {
  const char16_t* code;
  const char16_t* file;
};

// The table in picker order.
constexpr std::array<SmileRow, 24> kSmiles = {{
    {u":)", u"001.png"},         {u":-|", u"002.png"},    {u":(", u"003.png"},
    {u":-P", u"004.png"},        {u":'(", u"005.png"},    {u"]:->", u"006.png"},
    {u":-\\", u"007.png"},       {u"[:-}", u"008.png"},   {u"*THUMBS UP*", u"009.png"},
    {u"@}->--", u"010.png"},     {u"@=", u"011.png"},     {u"O-)", u"012.png"},
    {u"*DRINK*", u"013.png"},    {u":-O", u"014.png"},    {u":X", u"015.png"},
    {u":D", u"016.png"},         {u";)", u"017.png"},     {u":-!", u"018.png"},
    {u"8)", u"019.png"},         {u":-{}", u"020.png"},   {u":-[", u"021.png"},
    {u"*TIRED*", u"022.png"},    {u"*IN LOVE*", u"023.png"}, {u">:o", u"024.png"},
}};

constexpr std::uint32_t kCellSize = 60;
constexpr std::size_t kPendingReserve = 1024;
constexpr std::size_t kLexemesReserve = 10;

// Empty text adds no lexeme, so two smileys side by side have nothing between them. The buffer is
// emptied here so that the caller can go on collecting in it.
void FlushText(std::u16string& pending, CSimpleTextCompiler::Lexemes& lexemes) {
  if (pending.empty()) return;
  lexemes.push_back(platform::make<CTexLex>(String(pending)));
  pending.clear();
}

}  // namespace

CSimpleTextCompiler::CSimpleTextCompiler() : smiles_(platform::make<CSmilesSet>()) {}

CSimpleTextCompiler::~CSimpleTextCompiler() = default;

Ref<CSmile> CSimpleTextCompiler::AddSmile(const String& menu_file, const String& rtf_file, const String& code) {
  std::u16string menu(kMenuFolder);
  menu.append(menu_file.View());
  std::u16string rtf(kRtfFolder);
  rtf.append(rtf_file.View());
  return platform::make<CSmile>(String(menu), String(rtf), code);
}

// Meant for one call: a second would append another group to the set, while the index, keyed by
// code, would only have its entries replaced.
void CSimpleTextCompiler::BuildSmileTable() {
  auto group = platform::make<CSmilesGroup>();
  group->Width(kCellSize);
  group->Height(kCellSize);
  for (const auto& row : kSmiles) group->SmilesList()->Append(AddSmile(row.file, row.file, row.code));
  for (std::uint32_t i = 0; i < group->SmilesList()->Size(); ++i) {
    Ref<CSmile> smile = group->SmilesList()->GetAt(i);
    std::u16string key = smile->SmileAlt().Str();
    // "*DRINK*" goes under "*D"; ":-|" and ":-P" share ":-", so one lookup in Compile reaches
    // both.
    std::u16string prefix = key.substr(0, 2);
    index_[prefix][key] = smile;
  }
  smiles_->Set()->Append(group);
}

void CSimpleTextCompiler::Compile(std::u16string_view text, Lexemes& lexemes) const {
  std::u16string pending;
  pending.reserve(kPendingReserve);
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Stops one unit before the end, because a lookup needs two units.
  for (; i + 1 < n; ++i) {
    auto codes = index_.find(std::u16string(text.substr(i, 2)));
    bool taken = false;
    if (codes != index_.end()) {
      for (const auto& [code, smile] : codes->second) {
        if (text.size() - i >= code.size() && text.substr(i, code.size()) == code) {
          FlushText(pending, lexemes);
          lexemes.push_back(platform::make<CSmileLex>(smile));
          // The loop's own ++i makes the last step: in "a:)" the code starts at 1, i becomes 2
          // here and then 3, just past the code.
          i += code.size() - 1;
          taken = true;
          break;
        }
      }
    }
    if (!taken) pending += text[i];
  }
  // A last unit that no smiley took is still owed: "hi" leaves the loop with i = 1 and adds "i",
  // while "a:)" leaves it with i = 3 and adds nothing.
  if (i < n) pending += text[n - 1];
  FlushText(pending, lexemes);
}

CSimpleTextCompiler::Lexemes CSimpleTextCompiler::FindLinks(const String& text) const {
  // The whole text is kept, also past a NUL unit.
  const std::u16string_view s = text.View();
  Lexemes lexemes;
  lexemes.reserve(kLexemesReserve);
  LinkFinder finder(s);
  std::size_t p = 0;
  while (auto match = finder.Next(p)) {
    // A link at the very start, or right after another one, leaves no gap to compile.
    if (match->begin > p) Compile(s.substr(p, match->begin - p), lexemes);
    const std::u16string_view shown = s.substr(match->begin, match->end - match->begin);
    lexemes.push_back(platform::make<CLinkLex>(String(shown), String(LinkFinder::Address(shown, match->email))));
    p = match->end;
  }
  if (p < s.size()) Compile(s.substr(p), lexemes);
  return lexemes;
}

String CSimpleTextCompiler::WriteSmileMarkup(const Ref<CSmile>& smile) const {
  return smile ? smile->SmileAlt() : String();
}

}  // namespace GUI
