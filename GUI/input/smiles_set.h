// GUI::CSmilesSet: the smiley groups that the smiley picker shows, made by a
// text compiler from its smiley table. Only what the accounts use is here
// (the object itself); the smiley screens add the groups. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CSmilesSet : public platform::Object {
 public:
  CSmilesSet() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSmilesSet"; }
};

}  // namespace GUI
