// GUI::ContactServiceType: the network of a contact, group or status, the
// first key of every status icon. Values travel as 32-bit integers
// ("group_service", the status icon map's keys). Boxed, it answers the
// runtime class name "GUI.ContactServiceType" (the type table's name).
#pragma once

#include <cstdint>

#include "platform/core/box.h"

namespace GUI {

enum class ContactServiceType : std::int32_t {
  cstTazu = 0,
  cstVelkin = 1,
  cstFacebook = 2,
  cstGoogle = 3,
  cstPelm = 4,
  cstAim = 5,
  cstSorvani = 6,
  cstBrelloc = 7,
  cstPhone = 8,
  cstJabber = 9,
};

constexpr std::int32_t ServiceNumber(ContactServiceType s) { return static_cast<std::int32_t>(s); }

}  // namespace GUI

template <>
struct platform::BoxTraits<GUI::ContactServiceType> {
  static constexpr PropertyType kind = PropertyType::OtherType;
  static constexpr const char16_t* name = u"GUI.ContactServiceType";
};
