/*
 * Turns the payload elements of stream events into typed records. Each record's Parse pairs its
 * members with child element names in a static table and hands that table to the shared field
 * reader, whose result it returns. Nested records and lists are members like any other, so reading
 * an event's data works down through them. Offered files are the exception: their record has no
 * Parse here, and two free functions read one file or a whole list.
 */
#include "core/tazu/qarotype/fetched_events.h"

namespace qarotype {

// Overload for a single file, which the list overload below calls for each item. It returns
// nothing and drops the field reader's result, so a caller cannot tell a partly filled record from
// a full one.
void QaroReadValue(qarotype::IMFileData& field, XMLTag* child) {
  using R = qarotype::IMFileData;
  // The table is set up once and shared by later calls; it holds only member and name pairs, no
  // data of a record being read.
  static const QaroField<R> kFields[] = {
      QaroF<&R::id>(u"id"),     QaroF<&R::mimeType>(u"mimeType"), QaroF<&R::thumbUrl>(u"thumbUrl"),
      QaroF<&R::url>(u"url"),   QaroF<&R::name>(u"name"),         QaroF<&R::md5>(u"md5"),
      QaroF<&R::size>(u"size"),
  };
  (void)QaroParseFields(field, child, kFields);
}

// Appends to the list without clearing it, so reading two elements with two files each into one
// list leaves four entries. The child must not be null, as it is used at once.
void QaroReadValue(std::vector<qarotype::IMFileData>& field, XMLTag* child) {
  // The tag names of the children are not checked: each one gives an entry, even when none of its
  // fields is known.
  for (XMLTag* item_element : child->GetChildTags()) {
    qarotype::IMFileData item;
    // The item is a single record, so this picks the overload above and does not recurse.
    QaroReadValue(item, item_element);
    field.push_back(item);
  }
}

int RawMsg::Parse(XMLTag* element) {
  using R = RawMsg;
  // The message body is stored as text under its own name; turning it into bytes is left to the
  // user of the record.
  static const QaroField<R> kFields[] = {
      QaroF<&R::ipCountry>(u"ipCountry"),
      QaroF<&R::clientCountry>(u"clientCountry"),
      QaroF<&R::memberCountry>(u"memberCountry"),
      QaroF<&R::base64Msg>(u"base64Msg"),
  };
  return QaroParseFields(*this, element, kFields);
}

int TypingEventData::Parse(XMLTag* element) {
  using R = TypingEventData;
  static const QaroField<R> kFields[] = {QaroF<&R::aimId>(u"aimId"), QaroF<&R::typingStatus>(u"typingStatus")};
  return QaroParseFields(*this, element, kFields);
}

int IMEventData::Parse(XMLTag* element) {
  using R = IMEventData;
  // The member's type selects how a child is read: "source" is a whole presence record, "rawMsg" a
  // nested record, and "files" goes to the list function above, found through the namespace of its
  // item type.
  static const QaroField<R> kFields[] = {
      QaroF<&R::source>(u"source"),       QaroF<&R::message>(u"message"),     QaroF<&R::autoResponse>(u"autoResponse"),
      QaroF<&R::timestamp>(u"timestamp"), QaroF<&R::imserv>(u"imserv"),       QaroF<&R::specialIM>(u"specialIM"),
      QaroF<&R::rawMsg>(u"rawMsg"),       QaroF<&R::files>(u"files"),
  };
  return QaroParseFields(*this, element, kFields);
}

int DataIMEventData::Parse(XMLTag* element) {
  using R = DataIMEventData;
  // The three IP fields are kept as texts and only the port is a number, so address syntax is not
  // checked in this record.
  static const QaroField<R> kFields[] = {
      QaroF<&R::source>(u"source"),         QaroF<&R::dataCapability>(u"dataCapability"),
      QaroF<&R::dataType>(u"dataType"),     QaroF<&R::dataIM>(u"dataIM"),
      QaroF<&R::timestamp>(u"timestamp"),   QaroF<&R::inviteMsg>(u"inviteMsg"),
      QaroF<&R::ip>(u"ip"),                 QaroF<&R::port>(u"port"),
      QaroF<&R::proposerIp>(u"proposerIp"), QaroF<&R::verifiedIp>(u"verifiedIp"),
      QaroF<&R::useRS>(u"useRS"),           QaroF<&R::sequenceNum>(u"sequenceNum"),
      QaroF<&R::cookie>(u"cookie"),
  };
  return QaroParseFields(*this, element, kFields);
}

int OfflineIMEventData::Parse(XMLTag* element) {
  using R = OfflineIMEventData;
  // The sender is a plain login text here, unlike the instant message record, where "source" is a
  // full presence record.
  static const QaroField<R> kFields[] = {QaroF<&R::aimId>(u"aimId"), QaroF<&R::message>(u"message"),
                                         QaroF<&R::timestamp>(u"timestamp")};
  return QaroParseFields(*this, element, kFields);
}

int UserAddedToBuddyListEventData::Parse(XMLTag* element) {
  using R = UserAddedToBuddyListEventData;
  static const QaroField<R> kFields[] = {QaroF<&R::requester>(u"requester"),
                                         QaroF<&R::authRequested>(u"authRequested"), QaroF<&R::msg>(u"msg")};
  return QaroParseFields(*this, element, kFields);
}

int ServiceURLs::Parse(XMLTag* element) {
  using R = ServiceURLs;
  static const QaroField<R> kFields[] = {
      QaroF<&R::profile>(u"profile"),   QaroF<&R::comment>(u"comment"),         QaroF<&R::icon>(u"icon"),
      QaroF<&R::icon10>(u"icon10"),     QaroF<&R::settings>(u"settings"),       QaroF<&R::association>(u"association"),
      QaroF<&R::compose>(u"compose"),
  };
  return QaroParseFields(*this, element, kFields);
}

int ServiceURLSData::Parse(XMLTag* element) {
  using R = ServiceURLSData;
  // One service's name with its set of addresses; the addresses sit one level deeper, in "urls".
  static const QaroField<R> kFields[] = {QaroF<&R::service>(u"service"), QaroF<&R::urls>(u"urls")};
  return QaroParseFields(*this, element, kFields);
}

int ServiceExpression::Parse(XMLTag* element) {
  using R = ServiceExpression;
  static const QaroField<R> kFields[] = {QaroF<&R::buddyIcon>(u"buddyIcon")};
  return QaroParseFields(*this, element, kFields);
}

int ServiceConfigsData::Parse(XMLTag* element) {
  using R = ServiceConfigsData;
  static const QaroField<R> kFields[] = {
      QaroF<&R::name>(u"name"),
      QaroF<&R::friendlyName>(u"friendlyName"),
      QaroF<&R::myFriendlyName>(u"myFriendlyName"),
      QaroF<&R::associated>(u"associated"),
      QaroF<&R::autoLogin>(u"autoLogin"),
      QaroF<&R::online>(u"online"),
      QaroF<&R::haveRoster>(u"haveRoster"),
      QaroF<&R::notAuthorized>(u"notAuthorized"),
      QaroF<&R::unableToConnect>(u"unableToConnect"),
      QaroF<&R::expression>(u"expression"),
  };
  return QaroParseFields(*this, element, kFields);
}

int ServicePromoData::Parse(XMLTag* element) {
  using R = ServicePromoData;
  static const QaroField<R> kFields[] = {
      QaroF<&R::enabled>(u"enabled"), QaroF<&R::height>(u"height"), QaroF<&R::service>(u"service"),
      QaroF<&R::url>(u"url"),         QaroF<&R::image>(u"image"),   QaroF<&R::altText>(u"altText"),
  };
  return QaroParseFields(*this, element, kFields);
}

int ServiceEventData::Parse(XMLTag* element) {
  using R = ServiceEventData;
  // The "serviceURLs" items are the name and address pairs of ServiceURLSData, not the similarly
  // named ServiceURLs nested inside them. The promotion is a single record, while the other two
  // are lists.
  static const QaroField<R> kFields[] = {QaroF<&R::serviceURLs>(u"serviceURLs"),
                                         QaroF<&R::serviceConfigs>(u"serviceConfigs"),
                                         QaroF<&R::servicePromo>(u"servicePromo")};
  return QaroParseFields(*this, element, kFields);
}

}  // namespace qarotype
