// GUI::CHLink: the hyperlink button that shows a link inside a message. Only
// what the message lexemes use is declared here (content, navigation
// address and style come from the platform's hyperlink button); the main
// screen's hyperlink control adds its pointer handling. UI thread only.
#pragma once

#include "platform/xaml/controls/buttons.h"

namespace GUI {

class CHLink : public platform::xaml::controls::HyperlinkButton {
 public:
  CHLink() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CHLink"; }
};

}  // namespace GUI
