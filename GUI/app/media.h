// GUI::CMedia: the notification-sound player, made on first use by the GUI
// dispatcher and deleted with it. Only the members that the GUI's present
// code uses are declared here; the sound player adds the rest. UI thread
// only.
#pragma once

namespace GUI {

class CMedia {
 public:
  CMedia() = default;
  virtual ~CMedia() = default;
  CMedia(const CMedia&) = delete;
  CMedia& operator=(const CMedia&) = delete;
};

}  // namespace GUI
