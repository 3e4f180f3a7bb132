// The Velkin network's wire form of presence: status numbers of the core and
// the GUI (0 unknown, 1 offline, 2 do not disturb, 3 away, 4 invisible,
// 5 free for chat, 6 online, 8 connecting) to and from the wire status number
// and name, and the peer's wire feature flags to the contact feature flags
// ("contact_features_flags").
//
// Sending: 0 -> 3 "status_gray", 1 -> 0 "status_offline", 2 -> 4
// "status_dnd", 3 -> 2 "status_away", 4 -> 0x80000001 "status_invisible",
// 5 -> 4 "status_chat", 8 -> 4 "status_connecting", 6, 7 and any other ->
// 1 "status_online".
// Receiving: bit 31 set -> invisible; otherwise the low 8 bits: 0 offline,
// 1 online, 2 away, 3 unknown, above 4 online, and 4 by the name:
// "status_dnd" 2, "status_chat" and "status_dating" 5, "status_connecting" 8,
// "wrong_data" 1, any other 6. Names compare exactly.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/requests/im_user_status.h"
#include "core/runtime/text/xobra_string.h"

struct DwexWireStatus {
  std::uint32_t number;
  const char16_t* name;
};

DwexWireStatus DwexStatusNumberToWire(std::int32_t status);
std::int32_t DwexStatusNumberFromWire(std::uint32_t wireNumber, const XOBRA_CString& wireName);

// A copy of the record with the wire number (its bits as the id) and the
// wire name; title, description and feature flags unchanged.
std::shared_ptr<XOBRA_CIMUserStatus> DwexStatusToWire(const XOBRA_CIMUserStatus& status);
// A copy of a record holding a wire number (as its id) and a wire name, with
// the status number as its id.
std::shared_ptr<XOBRA_CIMUserStatus> DwexStatusFromWire(const XOBRA_CIMUserStatus& wire);

// Wire 0x1 -> 0x10, 0x2 -> 0x20, 0x4 -> 0x40, 0x8 -> 0x8, 0x10 -> 0x100,
// 0x20 -> 0x200, 0x40 -> 0x4, 0x80 and 0x800 together -> 0x81, 0x200 -> 0x2;
// always 0x400 | 0x800.
std::uint32_t DwexWireFeaturesToContactFeatures(std::uint32_t wire);

// The feature word the own client announces in every status change.
inline constexpr std::uint32_t kDwexOwnWireFeatures = 0x00000FFFu;
