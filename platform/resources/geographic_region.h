// GeographicRegion: the user's home region as its two-letter code, taken from
// the territory of the user's locale ("de-AT" -> "AT", "sr-Latn-RS" -> "RS").
// A locale without a territory gives "US" (the region of the default
// locale). SetHomeRegion overrides the locale for the whole process (a user
// setting, and the tests' way to choose a region); an empty text removes the
// override.
// Threading: safe from any thread (the override is guarded).
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::globalization {

class GeographicRegion final : public Object {
 public:
  GeographicRegion();
  // Upper-case ASCII, two letters.
  const String& CodeTwoLetter() const { return code_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Globalization.GeographicRegion"); }

 private:
  String code_;
};

// The territory of a BCP-47 tag in upper case ("ru-RU" -> "RU"), or the empty
// text when the tag names none.
String TerritoryOfLocaleName(const String& tag);

// Overrides the home region ("" removes the override). Only two ASCII
// letters are kept; anything else removes the override too.
void SetHomeRegion(const String& code_two_letter);

}  // namespace platform::globalization
