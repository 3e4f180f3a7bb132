// GUI::ContactServiceType: the network of a contact, group or status, the
// first key of every status icon. Values travel as 32-bit integers
// ("group_service", the status icon map's keys).
#pragma once

#include <cstdint>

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
