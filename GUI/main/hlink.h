// GUI::CHLink: the hyperlink button that stands for a link inside the text
// of a message. Content, NavigateUri, Style and the click (which opens
// NavigateUri through the system launcher) are the platform button's. Its
// one addition: while the pointer is over it the window shows the hand
// cursor, and when the pointer leaves it the arrow (whatever was shown
// before). Both handlers set Handled back to false, so the pointer events go
// on to the elements that hold the link, and hold the link only weakly: a
// link nothing else holds is destroyed. UI thread only.
#pragma once

#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace GUI {

class CHLink : public platform::xaml::controls::HyperlinkButton {
 public:
  CHLink() { AttachLinkCursor(*this); }
  platform::String GetRuntimeClassName() const override { return u"GUI.CHLink"; }

  // Subscribes `button` (held weakly, for its whole life) to its own
  // pointer events: entering shows a new Hand cursor in the current window,
  // leaving a new Arrow; Handled is set to false. The tab strip's buttons
  // use it too.
  static void AttachLinkCursor(platform::xaml::controls::HyperlinkButton& button);
};

// Puts the link look, "HyperlinkButtonStyle", into `resources` (the
// application's) unless the key is there already. The App does this when
// it is made.
void EnsureHyperlinkButtonStyle(const platform::Ref<platform::xaml::ResourceDictionary>& resources);

}  // namespace GUI
