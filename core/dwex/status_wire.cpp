/*
 * Translates presence between the program's own status numbers and the number and name sent on the
 * wire, in both directions. Wire number 4 covers several statuses, so sending fills in both parts
 * and receiving looks the name up in a table for that number. The record functions change a copy,
 * so the caller's record stays as it was. Feature flags go one way, from wire bits to contact
 * bits, through a table and one combined case.
 */
#include "core/dwex/status_wire.h"

#include <string_view>

namespace {

struct NamedStatus {
  std::u16string_view name;
  std::int32_t status;
};

// Wire status 4: the name decides.
constexpr NamedStatus kNamedStatuses[] = {
    {u"status_dnd", XOBRA_CIMUserStatus::kDnd},
    {u"status_chat", XOBRA_CIMUserStatus::kChat},
    {u"status_dating", XOBRA_CIMUserStatus::kChat},
    {u"status_connecting", XOBRA_CIMUserStatus::kConnecting},
    {u"wrong_data", XOBRA_CIMUserStatus::kOffline},
};

struct FeatureBit {
  std::uint32_t wire;
  std::uint32_t contact;
};

constexpr FeatureBit kFeatureBits[] = {
    {0x0001, 0x0010}, {0x0002, 0x0020}, {0x0004, 0x0040}, {0x0008, 0x0008},
    {0x0010, 0x0100}, {0x0020, 0x0200}, {0x0040, 0x0004}, {0x0200, 0x0002},
};

}  // namespace

DwexWireStatus DwexStatusNumberToWire(std::int32_t status) {
  switch (status) {
    case XOBRA_CIMUserStatus::kGray: return {3, u"status_gray"};
    case XOBRA_CIMUserStatus::kOffline: return {0, u"status_offline"};
    case XOBRA_CIMUserStatus::kDnd: return {4, u"status_dnd"};
    case XOBRA_CIMUserStatus::kAway: return {2, u"status_away"};
    case XOBRA_CIMUserStatus::kInvisible: return {0x80000001u, u"status_invisible"};
    case XOBRA_CIMUserStatus::kChat: return {4, u"status_chat"};
    case XOBRA_CIMUserStatus::kConnecting: return {4, u"status_connecting"};
    default: return {1, u"status_online"};
  }
}

std::int32_t DwexStatusNumberFromWire(std::uint32_t wireNumber, const XOBRA_CString& wireName) {
  // Bit 31 is tested before the low byte: 0x80000001 has low byte 1 and would otherwise come out
  // as online.
  if (wireNumber & 0x80000000u) return XOBRA_CIMUserStatus::kInvisible;
  switch (wireNumber & 0xFFu) {
    case 0: return XOBRA_CIMUserStatus::kOffline;
    case 1: return XOBRA_CIMUserStatus::kOnline;
    case 2: return XOBRA_CIMUserStatus::kAway;
    case 3: return XOBRA_CIMUserStatus::kGray;
    case 4: {
      const std::u16string_view name = wireName.View();
      for (const NamedStatus& n : kNamedStatuses) {
        if (n.name == name) return n.status;
      }
      return XOBRA_CIMUserStatus::kOnline;
    }
    default: return XOBRA_CIMUserStatus::kOnline;
  }
}

std::shared_ptr<XOBRA_CIMUserStatus> DwexStatusToWire(const XOBRA_CIMUserStatus& status) {
  auto wire = std::make_shared<XOBRA_CIMUserStatus>(status);
  const DwexWireStatus w = DwexStatusNumberToWire(status.GetCode());
  // The cast keeps the bits, so 0x80000001 is stored as a negative code and DwexStatusFromWire
  // casts it back to the same number.
  wire->SetCode(static_cast<std::int32_t>(w.number));
  wire->SetStatusName(XOBRA_CString(w.name));
  return wire;
}

std::shared_ptr<XOBRA_CIMUserStatus> DwexStatusFromWire(const XOBRA_CIMUserStatus& wire) {
  auto status = std::make_shared<XOBRA_CIMUserStatus>(wire);
  status->SetCode(DwexStatusNumberFromWire(static_cast<std::uint32_t>(wire.GetCode()), wire.GetStatusName()));
  return status;
}

std::uint32_t DwexWireFeaturesToContactFeatures(std::uint32_t wire) {
  std::uint32_t features = 0x0400u | 0x0800u;
  for (const FeatureBit& bit : kFeatureBits) {
    if (wire & bit.wire) features |= bit.contact;
  }
  // Both bits are needed, which the one-bit table cannot express. Wire 0x0881 gives 0x0C00 from
  // the start value, 0x0010 from the table and 0x0081 here: 0x0C91.
  if ((wire & 0x0080u) && (wire & 0x0800u)) features |= 0x0080u | 0x0001u;
  return features;
}
