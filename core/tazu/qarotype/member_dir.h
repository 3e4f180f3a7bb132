// qarotype records of the member directory: one MemberDirInfo per user
// found by a search or asked for by a profile fetch, holding the user's
// MemberDirProfile (names, addresses, jobs, e-mail addresses, phones,
// studies, interests, personal details and privacy settings) and its list
// items Address, Job, Email, Phone, Study and Interest; and
// MemberDirSearchResults, the counters and entries of one directory answer.
//
// Texts are kept as the server sent them (gender, phone types, privacy
// words and language codes are not translated); the privacy settings
// "allowSearchable", "allowEditInfo", "searchableDefault" and
// "showMyBIDefault" stay texts. Reading follows CQaroObject's rules and
// never fails (Parse answers 0), except MemberDirSearchResults::Parse,
// which answers a result code (-1 without an element, 17 when the answer
// holds no entry, else 0).
//
// MemberDirProfile::buddyIconUrl is derived while reading: right after
// "photo", a non-empty aimId gives the plain-HTTP address of the web API's
// expressions service for the user's icon (the login inserted unchanged).
//
// Plain values: no lock; a second read appends to the lists again.
#pragma once

#include <cstdint>
#include <vector>

#include "core/dispatcher/requests/request_result.h"
#include "core/tazu/qarotype/qaro_object.h"

namespace qarotype {

// Used for "homeAddress" and "originAddress".
class Address final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString street;
  XOBRA_CString city;
  XOBRA_CString state;
  XOBRA_CString zip;
  XOBRA_CString country;
};

class Job final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString title;
  XOBRA_CString company;
  XOBRA_CString website;
  XOBRA_CString department;
  XOBRA_CString industry;
  XOBRA_CString subIndustry;
  std::int32_t startDate = 0;
  std::int32_t endDate = 0;
  XOBRA_CString street;
  XOBRA_CString city;
  XOBRA_CString state;
  XOBRA_CString zip;
  XOBRA_CString country;
};

class Email final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString addr;
  bool hide = false;
  bool primary = false;
};

// "type" is one of "home", "work", "mobile", "homeFax", "workFax", "other"
// as the server sends it (not checked here).
class Phone final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString phone;  // the number as sent
  XOBRA_CString type;
};

class Study final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString instituteType;
  XOBRA_CString instituteName;
  XOBRA_CString degree;
  XOBRA_CString major;
  std::int32_t studiesYear = 0;
};

// The item of the lists "interests", "groups" and "pasts".
class Interest final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString text;
  XOBRA_CString code;
};

class MemberDirProfile final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString aimId;  // the user's login on the network
  XOBRA_CString firstName;
  XOBRA_CString lastName;
  XOBRA_CString gender;
  std::vector<Address> homeAddress;
  XOBRA_CString friendlyName;
  XOBRA_CString website1;
  XOBRA_CString relationshipStatus;
  XOBRA_CString lang1;
  std::vector<Job> jobs;
  XOBRA_CString aboutMe;
  std::int32_t birthDate = 0;
  XOBRA_CString privateKey;  // a directory field, stored as sent
  std::vector<Address> originAddress;
  XOBRA_CString lang2;
  XOBRA_CString lang3;
  XOBRA_CString validatedEmail;
  XOBRA_CString pendingEmail;
  std::vector<Email> emails;
  std::vector<Phone> phones;
  XOBRA_CString education;
  std::vector<Study> studies;
  std::vector<Interest> interests;
  std::vector<Interest> groups;
  std::vector<Interest> pasts;
  std::int32_t anniversary = 0;
  std::int32_t children = 0;
  XOBRA_CString religion;
  XOBRA_CString sexualOrientation;
  bool smoking = false;
  std::int32_t height = 0;
  XOBRA_CString hairColor;
  std::int32_t tz = 0;
  bool online = false;
  XOBRA_CString partnerIds;
  bool photo = false;
  XOBRA_CString buddyIconUrl;  // derived, not read
  XOBRA_CString localLangCd;
  std::int32_t lastupdated = 0;
  XOBRA_CString userType;
  bool allowEmail = false;
  XOBRA_CString hideLevel;
  std::int32_t betaFlag = 0;
  XOBRA_CString statusLine;
  bool hideFlag = false;
  bool autoSms = false;
  XOBRA_CString validatedCellular;
  bool authRequired = false;
  bool webAware = false;
  XOBRA_CString matchFlag;
  XOBRA_CString allowSearchable;
  XOBRA_CString allowEditInfo;
  XOBRA_CString searchableDefault;
  XOBRA_CString showMyBIDefault;
};

class MemberDirInfo final : public CQaroObject {
 public:
  // Reads the "profile" child, when present.
  int Parse(XMLTag* element) override;

  MemberDirProfile profile;
};

// The answer of a directory search or profile fetch. Also the result holder
// a criteria record keeps (the number of entries).
class MemberDirSearchResults final : public CQaroObject, public XOBRA_IRequestResult {
 public:
  // Result code, see the header comment.
  int Parse(XMLTag* element) override;
  std::int32_t GetCount() const override { return static_cast<std::int32_t>(entries.size()); }

  std::int32_t total = 0;     // "nTotal"
  std::int32_t skipped = 0;   // "nSkipped"
  std::int32_t profiles = 0;  // "nProfiles"
  std::vector<MemberDirInfo> entries;  // the children of "infoArray"
};

// The icon address of a directory user: the web API's base address, then
// "/expressions/get?t=", the login unchanged and "&f=native&type=buddyIcon".
XOBRA_CString MemberDirBuddyIconUrl(const XOBRA_CString& aimId);

}  // namespace qarotype
