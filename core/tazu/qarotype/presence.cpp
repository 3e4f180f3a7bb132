/*
 * Fills the presence records from XML. Apart from Capability, each record keeps a static table
 * whose rows pair an element name with a reader picked at compile time from the member's type.
 * QaroParseFields walks the children and calls the row that matches, so neither the rows nor the
 * children need a particular order. A member that is itself a record gets its own Parse called on
 * the child, which is how one call on Presence or WebRtcMessageEventData fills the nested records
 * too.
 */
#include "core/tazu/qarotype/presence.h"

namespace qarotype {

int Capability::Parse(XMLTag* element) {
  // Reads the element's own text, since the list reader of Presence passes each child of
  // capabilities here as one item. The null check keeps the old value; QaroText alone would
  // overwrite it with an empty string.
  if (element != nullptr) value = QaroText(element);
  return 0;
}

int LifestreamStatusData::Parse(XMLTag* element) {
  using R = LifestreamStatusData;
  static const QaroField<R> kFields[] = {
      QaroF<&R::activityId>(u"activityId"), QaroF<&R::numComments>(u"numComments"),
      QaroF<&R::numMediaIds>(u"numMediaIds"), QaroF<&R::locationId>(u"locationId"),
      QaroF<&R::lat>(u"lat"), QaroF<&R::lon>(u"lon"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Location::Parse(XMLTag* element) {
  using R = Location;
  // Only direct children are matched, so state here, read inside location, never collides with the
  // state row of Presence.
  static const QaroField<R> kFields[] = {
      QaroF<&R::desc>(u"desc"),         QaroF<&R::street>(u"street"),     QaroF<&R::city>(u"city"),
      QaroF<&R::country>(u"country"),   QaroF<&R::state>(u"state"),       QaroF<&R::postcode>(u"postcode"),
      QaroF<&R::accuracy>(u"accuracy"), QaroF<&R::lat>(u"lat"),           QaroF<&R::lon>(u"lon"),
      QaroF<&R::accu_string>(u"accu_string"),
  };
  return QaroParseFields(*this, element, kFields);
}

int SmsSegment::Parse(XMLTag* element) {
  using R = SmsSegment;
  static const QaroField<R> kFields[] = {
      QaroF<&R::single>(u"single"),
      QaroF<&R::initial>(u"initial"),
      QaroF<&R::trailing>(u"trailing"),
  };
  return QaroParseFields(*this, element, kFields);
}

int Presence::Parse(XMLTag* element) {
  using R = Presence;
  // A member without a row silently keeps its default. Names must stay distinct: a second row with
  // the same name would take the second child of that name. Parse into a fresh record, because
  // absent elements leave earlier values and capabilities is appended to: two items, then three
  // more, give five.
  static const QaroField<R> kFields[] = {
      QaroF<&R::aimId>(u"aimId"),
      QaroF<&R::displayId>(u"displayId"),
      QaroF<&R::emailId>(u"emailId"),
      QaroF<&R::friendly>(u"friendly"),
      QaroF<&R::state>(u"state"),
      QaroF<&R::onlineTime>(u"onlineTime"),
      QaroF<&R::idleTime>(u"idleTime"),
      QaroF<&R::awayTime>(u"awayTime"),
      QaroF<&R::statusTime>(u"statusTime"),
      QaroF<&R::awayMsg>(u"awayMsg"),
      QaroF<&R::profileMsg>(u"profileMsg"),
      QaroF<&R::statusMsg>(u"statusMsg"),
      QaroF<&R::lifestreamStatusData>(u"lifestreamStatusData"),
      QaroF<&R::buddyIcon>(u"buddyIcon"),
      QaroF<&R::presenceIcon>(u"presenceIcon"),
      QaroF<&R::memberSince>(u"memberSince"),
      QaroF<&R::capabilities>(u"capabilities"),
      QaroF<&R::location>(u"location"),
      QaroF<&R::ipCountry>(u"ipCountry"),
      QaroF<&R::pending>(u"pending"),
      QaroF<&R::contact>(u"contact"),
      QaroF<&R::nonBuddy>(u"nonBuddy"),
      QaroF<&R::recent>(u"recent"),
      QaroF<&R::bot>(u"bot"),
      QaroF<&R::shared>(u"shared"),
      QaroF<&R::smsSegment>(u"smsSegment"),
      QaroF<&R::userType>(u"userType"),
      QaroF<&R::phoneNumber>(u"phoneNumber"),
      QaroF<&R::cellNumber>(u"cellNumber"),
      QaroF<&R::smsNumber>(u"smsNumber"),
      QaroF<&R::workNumber>(u"workNumber"),
      QaroF<&R::otherNumber>(u"otherNumber"),
      QaroF<&R::bebo>(u"bebo"),
      QaroF<&R::sqaroIndex>(u"sqaroIndex"),
      QaroF<&R::invisible>(u"invisible"),
      QaroF<&R::imserv>(u"imserv"),
      QaroF<&R::service>(u"service"),
      QaroF<&R::updatedBuddyInfo>(u"updatedBuddyInfo"),
      QaroF<&R::lsCrossPostingChanged>(u"lsCrossPostingChanged"),
  };
  return QaroParseFields(*this, element, kFields);
}

int WebRtcMessageEventData::Parse(XMLTag* element) {
  using R = WebRtcMessageEventData;
  // The source row runs Presence::Parse on that child. The signalling text is entity-decoded like
  // the others, so {&quot;a&quot;:1} is stored as {"a":1}.
  static const QaroField<R> kFields[] = {
      QaroF<&R::source>(u"source"),
      QaroF<&R::subtype>(u"subtype"),
      QaroF<&R::uuidCapability>(u"uuidCapability"),
      QaroF<&R::guidSession>(u"guidSession"),
      QaroF<&R::stun_ip_list>(u"stun_ip_list"),
      QaroF<&R::udp_relay_ip_list>(u"udp_relay_ip_list"),
      QaroF<&R::tcp_relay_ip_list>(u"tcp_relay_ip_list"),
      QaroF<&R::signalling_json>(u"signalling_json"),
      QaroF<&R::conference_guid>(u"conference_guid"),
      QaroF<&R::conference_member_list>(u"conference_member_list"),
      QaroF<&R::version>(u"version"),
  };
  return QaroParseFields(*this, element, kFields);
}

}  // namespace qarotype
