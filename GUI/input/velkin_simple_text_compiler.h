// GUI::VelkinSimpleTextCompiler: the own network's text compiler. It holds
// the network's smiley table (eleven groups, 249 smileys whose ids the
// peers exchange), recognises the smiley markup of GUI/input/smile_markup.h
// in message text and writes it for a smiley chosen in the picker. Links
// are found by the inherited FindLinks, which hands the text between them
// to this class's Compile.
//
// Compile: a markup whose id (the digits exactly as written, so "0400" is
// not 400) is in the table becomes a CVelkinSmileLex; one with an unknown
// id becomes plain text holding its alt text as written; the text around
// markups stays plain text (none for empty pieces). The smileys' alt texts
// are the string resources "SMILE_ALT_ID_<id>", "unknown" when missing.
// The account makes the compiler and calls BuildSmileTable once. UI thread
// only; no failures of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "GUI/chat/simple_text_compiler.h"
#include "GUI/input/smile.h"

namespace GUI {

class VelkinSimpleTextCompiler : public CSimpleTextCompiler {
 public:
  // One smiley of the table: its id, its file in the group's folder, its
  // size (static smileys are always 40 x 40) and whether it is animated.
  struct SmileRow {
    std::uint32_t id;
    const char16_t* file;
    std::uint32_t width;
    std::uint32_t height;
    bool animated;
  };
  struct GroupRow {
    const char16_t* folder;
    std::uint32_t cell_width;
    std::uint32_t cell_height;
    std::span<const SmileRow> smiles;  // picker order
  };
  using IdMap = std::unordered_map<std::u16string, platform::Ref<CSmile>>;

  static constexpr std::u16string_view kSmileFolder = u"ms-appx:///Resources/Smiles/velkin/";
  static constexpr std::uint32_t kStaticSize = 40;

  VelkinSimpleTextCompiler() = default;
  ~VelkinSimpleTextCompiler() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.VelkinSimpleTextCompiler"; }

  void Compile(std::u16string_view text, Lexemes& lexemes) const override;
  void BuildSmileTable() override;
  // "<SMILE>id=" id " alt=':" alt ":'</SMILE>" (null id or alt as empty;
  // the empty text for no smiley).
  platform::String WriteSmileMarkup(const platform::Ref<CSmile>& smile) const override;

  const IdMap& Smiles() const { return ids_; }

  // The table in picker order, and the order in which it is built.
  static std::span<const GroupRow> PickerOrder();
  static std::span<const GroupRow> BuildOrder();
  static platform::String GetSmileAltText(const platform::String& id);

 private:
  static platform::Ref<CSmile> AddSmile(IdMap& ids, std::uint32_t width, std::uint32_t height,
                                        std::u16string_view folder, std::u16string_view file,
                                        const platform::String& id);
  static platform::Ref<CSmile> AddStaticSmile(IdMap& ids, std::u16string_view folder, std::u16string_view file,
                                              const platform::String& id);

  IdMap ids_;
};

}  // namespace GUI
