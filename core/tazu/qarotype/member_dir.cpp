/*
 * Reads member directory answers into records, from the search result through its entries to each
 * user's profile and the lists inside it. Most records pass one field table to the shared reader.
 * The profile uses two tables, because an icon address is built from the login between the two
 * passes. The search result alone turns what it read into a result code, judged by the entries it
 * holds.
 */
#include "core/tazu/qarotype/member_dir.h"

#include "core/tazu/qaro/qaro_settings.h"

namespace qarotype {

namespace {

// The "photo" field is the last one read before the icon address is made.
using P = MemberDirProfile;
// The "aimId" line has to stay in this first table: the icon address is made from that member as
// soon as the pass ends, and a login read in the second pass would come too late.
const QaroField<P> kProfileFieldsToPhoto[] = {
    QaroF<&P::aimId>(u"aimId"),
    QaroF<&P::firstName>(u"firstName"),
    QaroF<&P::lastName>(u"lastName"),
    QaroF<&P::gender>(u"gender"),
    QaroF<&P::homeAddress>(u"homeAddress"),
    QaroF<&P::friendlyName>(u"friendlyName"),
    QaroF<&P::website1>(u"website1"),
    QaroF<&P::relationshipStatus>(u"relationshipStatus"),
    QaroF<&P::lang1>(u"lang1"),
    QaroF<&P::jobs>(u"jobs"),
    QaroF<&P::aboutMe>(u"aboutMe"),
    QaroF<&P::birthDate>(u"birthDate"),
    QaroF<&P::privateKey>(u"privateKey"),
    QaroF<&P::originAddress>(u"originAddress"),
    QaroF<&P::lang2>(u"lang2"),
    QaroF<&P::lang3>(u"lang3"),
    QaroF<&P::validatedEmail>(u"validatedEmail"),
    QaroF<&P::pendingEmail>(u"pendingEmail"),
    QaroF<&P::emails>(u"emails"),
    QaroF<&P::phones>(u"phones"),
    QaroF<&P::education>(u"education"),
    QaroF<&P::studies>(u"studies"),
    QaroF<&P::interests>(u"interests"),
    QaroF<&P::groups>(u"groups"),
    QaroF<&P::pasts>(u"pasts"),
    QaroF<&P::anniversary>(u"anniversary"),
    QaroF<&P::children>(u"children"),
    QaroF<&P::religion>(u"religion"),
    QaroF<&P::sexualOrientation>(u"sexualOrientation"),
    QaroF<&P::smoking>(u"smoking"),
    QaroF<&P::height>(u"height"),
    QaroF<&P::hairColor>(u"hairColor"),
    QaroF<&P::tz>(u"tz"),
    QaroF<&P::online>(u"online"),
    QaroF<&P::partnerIds>(u"partnerIds"),
    QaroF<&P::photo>(u"photo"),
};

// Similar names do not mean similar types: "hideFlag" is a bool, "betaFlag" a number and
// "matchFlag" a text. The type of the member decides the conversion, so changing a member's type
// changes how its element is read.
const QaroField<P> kProfileFieldsAfterPhoto[] = {
    QaroF<&P::localLangCd>(u"localLangCd"),
    QaroF<&P::lastupdated>(u"lastupdated"),
    QaroF<&P::userType>(u"userType"),
    QaroF<&P::allowEmail>(u"allowEmail"),
    QaroF<&P::hideLevel>(u"hideLevel"),
    QaroF<&P::betaFlag>(u"betaFlag"),
    QaroF<&P::statusLine>(u"statusLine"),
    QaroF<&P::hideFlag>(u"hideFlag"),
    QaroF<&P::autoSms>(u"autoSms"),
    QaroF<&P::validatedCellular>(u"validatedCellular"),
    QaroF<&P::authRequired>(u"authRequired"),
    QaroF<&P::webAware>(u"webAware"),
    QaroF<&P::matchFlag>(u"matchFlag"),
    QaroF<&P::allowSearchable>(u"allowSearchable"),
    QaroF<&P::allowEditInfo>(u"allowEditInfo"),
    QaroF<&P::searchableDefault>(u"searchableDefault"),
    QaroF<&P::showMyBIDefault>(u"showMyBIDefault"),
};

}  // namespace

// For the login "12345" the result is the base address followed by
// "/expressions/get?t=12345&f=native&type=buddyIcon". The base is looked up at each call, so a
// changed setting affects new results but not addresses already stored in profiles.
XOBRA_CString MemberDirBuddyIconUrl(const XOBRA_CString& aimId) {
  // The base comes without a trailing "/", which is why the next piece starts with one.
  XOBRA_CString url = QaroApiUrl();
  url += u"/expressions/get?t=";
  url += aimId;
  url += u"&f=native&type=buddyIcon";
  return url;
}

int Address::Parse(XMLTag* element) {
  using R = Address;
  static const QaroField<R> kFields[] = {
      QaroF<&R::street>(u"street"), QaroF<&R::city>(u"city"),       QaroF<&R::state>(u"state"),
      QaroF<&R::zip>(u"zip"),       QaroF<&R::country>(u"country"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Job::Parse(XMLTag* element) {
  using R = Job;
  // The workplace address is spread over the job's own fields and is not a nested Address, so
  // street to country are looked up directly under the job element.
  static const QaroField<R> kFields[] = {
      QaroF<&R::title>(u"title"),
      QaroF<&R::company>(u"company"),
      QaroF<&R::website>(u"website"),
      QaroF<&R::department>(u"department"),
      QaroF<&R::industry>(u"industry"),
      QaroF<&R::subIndustry>(u"subIndustry"),
      QaroF<&R::startDate>(u"startDate"),
      QaroF<&R::endDate>(u"endDate"),
      QaroF<&R::street>(u"street"),
      QaroF<&R::city>(u"city"),
      QaroF<&R::state>(u"state"),
      QaroF<&R::zip>(u"zip"),
      QaroF<&R::country>(u"country"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Email::Parse(XMLTag* element) {
  using R = Email;
  static const QaroField<R> kFields[] = {
      QaroF<&R::addr>(u"addr"),
      QaroF<&R::hide>(u"hide"),
      QaroF<&R::primary>(u"primary"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Phone::Parse(XMLTag* element) {
  using R = Phone;
  static const QaroField<R> kFields[] = {
      QaroF<&R::phone>(u"phone"),
      QaroF<&R::type>(u"type"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Study::Parse(XMLTag* element) {
  using R = Study;
  static const QaroField<R> kFields[] = {
      QaroF<&R::instituteType>(u"instituteType"), QaroF<&R::instituteName>(u"instituteName"),
      QaroF<&R::degree>(u"degree"),               QaroF<&R::major>(u"major"),
      QaroF<&R::studiesYear>(u"studiesYear"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Interest::Parse(XMLTag* element) {
  using R = Interest;
  // The same two fields serve the profile's "interests", "groups" and "pasts"; an item does not
  // record which list it came from.
  static const QaroField<R> kFields[] = {
      QaroF<&R::text>(u"text"),
      QaroF<&R::code>(u"code"),
  };
  return QaroParseFields(*this, element, kFields);
}

int MemberDirProfile::Parse(XMLTag* element) {
  // No element counts as nothing to read: the profile stays as it was and the result is 0.
  if (element == nullptr) return 0;
  (void)QaroParseFields(*this, element, kProfileFieldsToPhoto);
  // Only the login decides this, not the "photo" flag, so a profile with photo false still gets an
  // address. With an empty login the member keeps its earlier value.
  if (!aimId.IsEmpty()) buddyIconUrl = MemberDirBuddyIconUrl(aimId);
  // Second pass over the same element; its result is the one returned, while that of the first
  // pass is dropped.
  return QaroParseFields(*this, element, kProfileFieldsAfterPhoto);
}

int MemberDirInfo::Parse(XMLTag* element) {
  // The profile's result is dropped, so an entry without a profile and one with a profile both
  // answer 0.
  if (XMLTag* child = QaroFind(element, u"profile")) (void)profile.Parse(child);
  return 0;
}

int MemberDirSearchResults::Parse(XMLTag* element) {
  // Leaves before any member changes, so counters and entries from an earlier read survive a -1.
  if (element == nullptr) return -1;
  using R = MemberDirSearchResults;
  // The element names differ from the member names here; "nProfiles" is the server's count, while
  // the records themselves come from "infoArray".
  static const QaroField<R> kCounters[] = {
      QaroF<&R::total>(u"nTotal"),
      QaroF<&R::skipped>(u"nSkipped"),
      QaroF<&R::profiles>(u"nProfiles"),
      QaroF<&R::entries>(u"infoArray"),
  };
  (void)QaroParseFields(*this, element, kCounters);
  // Goes by the list and not by the counters: with "nTotal" 40 and an empty "infoArray" a fresh
  // record answers 17, yet keeps total at 40. GetCount uses the same list, so it gives 0 whenever
  // this answers 17.
  return entries.empty() ? 17 : 0;
}

}  // namespace qarotype
