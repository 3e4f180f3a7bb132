// qarotype records that describe one user's presence, read from buddy
// lists, presence events, incoming messages and the user's own
// information: Presence with its parts Capability, LifestreamStatusData,
// Location and SmsSegment, and WebRtcMessageEventData, the data of a call
// signalling event (which carries the sender's presence). Each field is
// named after its element; reading follows CQaroObject's rules. Plain
// values: no lock, no failure.
#pragma once

#include <cstdint>
#include <vector>

#include "core/tazu/qarotype/qaro_object.h"

namespace qarotype {

// One capability identifier: the element's own text.
class Capability final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString value;
};

class LifestreamStatusData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString activityId;
  std::int32_t numComments = 0;
  std::int32_t numMediaIds = 0;
  XOBRA_CString locationId;
  XOBRA_CString lat;
  XOBRA_CString lon;
};

// Coordinates and accuracy are kept as the text the server sent.
class Location final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString desc;
  XOBRA_CString street;
  XOBRA_CString city;
  XOBRA_CString country;
  XOBRA_CString state;
  XOBRA_CString postcode;
  XOBRA_CString accuracy;
  XOBRA_CString lat;
  XOBRA_CString lon;
  XOBRA_CString accu_string;
};

class SmsSegment final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  std::int32_t single = 0;
  std::int32_t initial = 0;
  std::int32_t trailing = 0;
};

class Presence final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString aimId;  // the user's login on the network
  XOBRA_CString displayId;
  XOBRA_CString emailId;
  XOBRA_CString friendly;
  XOBRA_CString state;  // presence word
  std::int32_t onlineTime = 0;
  std::int32_t idleTime = 0;
  std::int32_t awayTime = 0;
  std::int32_t statusTime = 0;
  XOBRA_CString awayMsg;
  XOBRA_CString profileMsg;
  XOBRA_CString statusMsg;
  LifestreamStatusData lifestreamStatusData;
  XOBRA_CString buddyIcon;
  XOBRA_CString presenceIcon;
  std::int32_t memberSince = 0;
  std::vector<Capability> capabilities;
  Location location;
  XOBRA_CString ipCountry;
  bool pending = false;
  bool contact = false;
  bool nonBuddy = false;
  bool recent = false;
  bool bot = false;
  bool shared = false;
  SmsSegment smsSegment;
  XOBRA_CString userType;
  XOBRA_CString phoneNumber;
  XOBRA_CString cellNumber;
  XOBRA_CString smsNumber;
  XOBRA_CString workNumber;
  XOBRA_CString otherNumber;
  bool bebo = false;
  std::int32_t sqaroIndex = 0;
  bool invisible = false;
  XOBRA_CString imserv;
  XOBRA_CString service;  // the user's outside service
  bool updatedBuddyInfo = false;
  std::int32_t lsCrossPostingChanged = 0;
};

// The data of a "webrtcMsg" event. The address lists and the conference
// member list are single texts, not split here.
class WebRtcMessageEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  Presence source;  // the sender
  XOBRA_CString subtype;
  XOBRA_CString uuidCapability;
  XOBRA_CString guidSession;
  XOBRA_CString stun_ip_list;
  XOBRA_CString udp_relay_ip_list;
  XOBRA_CString tcp_relay_ip_list;
  XOBRA_CString signalling_json;
  XOBRA_CString conference_guid;
  XOBRA_CString conference_member_list;
  XOBRA_CString version;
};

}  // namespace qarotype
