// GUI::VelkinSimpleTextCompiler: the product network's text compiler (a
// CSimpleTextCompiler with the network's own smiley table), and the smiley
// markup that a message of this network carries for a smiley:
// "<SMILE>id=" id " alt=':" alt ":'</SMILE>". Only what the accounts use is
// here; the smiley screens add the table. UI thread only; no failures.
#pragma once

#include <string>

#include "GUI/chat/simple_text_compiler.h"
#include "GUI/input/smile.h"

namespace GUI {

class VelkinSimpleTextCompiler : public CSimpleTextCompiler {
 public:
  VelkinSimpleTextCompiler() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.VelkinSimpleTextCompiler"; }

  // The markup of `smile` (the empty text for none).
  static platform::String WriteSmileMarkup(const platform::Ref<CSmile>& smile) {
    if (!smile) return platform::String();
    return platform::String(u"<SMILE>id=" + smile->SmileId().Str() + u" alt=':" + smile->SmileAlt().Str() +
                            u":'</SMILE>");
  }
};

}  // namespace GUI
