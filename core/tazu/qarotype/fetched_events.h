// qarotype records of the event stream (one "event" element each: its kind
// in "type", its payload in "eventData"): the ten event records, their data
// records and the records nested in them (offered files, raw message data,
// the service event's lists). Reading follows CQaroObject's rules; the
// 64-bit file size is read like an integer, into 64 bits. Event records are
// held through a shared pointer made for the concrete class and handed
// between threads unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/im_file_data.h"
#include "core/tazu/qarotype/presence.h"
#include "core/tazu/qarotype/qaro_event.h"

namespace qarotype {

// The offered-file record is declared with the data model; it is read here
// (found by argument-dependent lookup from the field tables).
void QaroReadValue(IMFileData& field, XMLTag* child);
void QaroReadValue(std::vector<IMFileData>& field, XMLTag* child);

class RawMsg final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString ipCountry;
  XOBRA_CString clientCountry;
  XOBRA_CString memberCountry;
  XOBRA_CString base64Msg;  // as sent, not decoded
};

class TypingEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString aimId;
  XOBRA_CString typingStatus;  // "typing", "typed", "none", "closed"
};

class IMEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  Presence source;  // the sender
  XOBRA_CString message;
  bool autoResponse = false;
  std::int32_t timestamp = 0;
  XOBRA_CString imserv;
  XOBRA_CString specialIM;
  RawMsg rawMsg;
  std::vector<IMFileData> files;  // a non-empty list makes the message a file offer
};

class DataIMEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  Presence source;
  Capability dataCapability;
  XOBRA_CString dataType;
  XOBRA_CString dataIM;
  std::int32_t timestamp = 0;
  XOBRA_CString inviteMsg;
  XOBRA_CString ip;
  std::int32_t port = 0;
  XOBRA_CString proposerIp;
  XOBRA_CString verifiedIp;
  bool useRS = false;
  std::int32_t sequenceNum = 0;
  XOBRA_CString cookie;
};

class OfflineIMEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString aimId;
  XOBRA_CString message;
  std::int32_t timestamp = 0;
};

class UserAddedToBuddyListEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString requester;
  bool authRequested = false;
  XOBRA_CString msg;
};

class ServiceURLs final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString profile;
  XOBRA_CString comment;
  XOBRA_CString icon;
  XOBRA_CString icon10;
  XOBRA_CString settings;
  XOBRA_CString association;
  XOBRA_CString compose;
};

class ServiceURLSData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString service;
  ServiceURLs urls;
};

class ServiceExpression final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString buddyIcon;
};

class ServiceConfigsData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString name;
  XOBRA_CString friendlyName;
  XOBRA_CString myFriendlyName;
  bool associated = false;
  bool autoLogin = false;
  bool online = false;
  bool haveRoster = false;
  bool notAuthorized = false;
  bool unableToConnect = false;
  ServiceExpression expression;
};

class ServicePromoData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  bool enabled = false;
  std::int32_t height = 0;
  XOBRA_CString service;
  XOBRA_CString url;
  XOBRA_CString image;
  XOBRA_CString altText;
};

class ServiceEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  std::vector<ServiceURLSData> serviceURLs;
  std::vector<ServiceConfigsData> serviceConfigs;
  ServicePromoData servicePromo;
};

class MyInfoEvent final : public QaroEventRecord<Presence> {};
class PresenceEvent final : public QaroEventRecord<Presence> {};
class TypingEvent final : public QaroEventRecord<TypingEventData> {};
class IMEvent final : public QaroEventRecord<IMEventData> {};
class DataIMEvent final : public QaroEventRecord<DataIMEventData> {};
class OfflineIMEvent final : public QaroEventRecord<OfflineIMEventData> {};
class UserAddedToBuddyListEvent final : public QaroEventRecord<UserAddedToBuddyListEventData> {};
class ServiceEvent final : public QaroEventRecord<ServiceEventData> {};
class WebRtcMessage final : public QaroEventRecord<WebRtcMessageEventData> {};

}  // namespace qarotype
