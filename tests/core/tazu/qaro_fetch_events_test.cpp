// The event fetch loop against the Tazu test server (address split,
// pacing, transport failures and their pause, refusals, foreign hosts,
// addresses without a query), the fetched event records over hand-written
// fixtures, and the presence requests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/requests/qaro_presence.h"
#include "core/tazu/tazu_fetch_events_thread.h"
#include "core/tazu/tazu_receivers.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using namespace std::chrono_literals;
using tazu_test::Data;
using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::ReadRecord;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Runs a real fetch thread against the test server. Its signals are delivered through queue_, and
// the handlers run on the test's own thread while PumpUntil dispatches, so notes_, lastParams_ and
// lastError_ need no lock. A test that does not pump sees no notes.
class FetchLoopTest : public ::testing::Test {
 protected:
  FetchLoopTest() : receiver_(nullptr, nullptr) {}

  std::string Base() { return server_.HttpBase(); }
  // A complete answer of the fetch: the next address and the time to wait before using it. Both
  // matter, as an answer without the time is unreadable to the loop.
  std::string Answer(const std::string& next, int timeToNextFetch, const std::string& events = "") {
    return Data("<fetchBaseURL>" + next + "</fetchBaseURL><timeToNextFetch>" + std::to_string(timeToNextFetch) +
                "</timeToNextFetch><events>" + events + "</events>");
  }

  // May be called again within a test, as NoSessionIdToAForeignHost does. It replaces thread_, so
  // the earlier thread has to be stopped first.
  void Start(const std::string& fetchBaseUrl, int pauseMs = 100) {
    auto params = std::make_shared<CQaroStartSessionResult>(&receiver_);
    params->aimsid = U("SID");
    params->fetchBaseURL = U(fetchBaseUrl);
    thread_ = std::make_shared<CTazuFetchEventsThread>(tazu_test::MakeLogin("me", "pw"), params, pauseMs);
    // All handlers are subscribed before thread_->Start(), so that the first signal of a quick
    // failure cannot be missed.
    subs_.push_back(thread_->NetworkError.Subscribe(queue_.get(), [this](std::int32_t c) { Note("network", c); }));
    subs_.push_back(thread_->Answered.Subscribe(queue_.get(), [this](std::int32_t c) { Note("answered", c); }));
    ended_ = thread_->FetchEnded.Subscribe(
        queue_.get(), [this](std::int32_t c, std::shared_ptr<CQaroStartSessionResult>) { Note("ended", c); });
    params_ = thread_->SessionParamsChanged.Subscribe(
        queue_.get(), [this](std::shared_ptr<CQaroStartSessionResult> p) {
          // This signal carries no code; the 0 just gives the note the same form as the others.
          Note("params", 0);
          lastParams_ = p;
        });
    errors_ = thread_->HttpError.Subscribe(queue_.get(), [this](std::shared_ptr<IMStat::QaroError> r) {
      Note("httpError", r->Type);
      lastError_ = r;
    });
    thread_->Start();
  }
  // thread_ is null if a test never called Start. Some tests have already stopped the thread, so
  // Stop must bear a second call. The server is released after the thread has gone.
  void TearDown() override {
    if (thread_) thread_->Stop();
    server_.Release();
  }
  void Note(const std::string& what, int code) { notes_.push_back(what + " " + std::to_string(code)); }
  // Tests the condition before each message and once more after the limit. A condition that never
  // holds turns this into pumping for the whole limit, which tests use to give unwanted signals
  // time to arrive.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      XOBRA_CMessage* message = nullptr;
      // The short wait keeps the loop turning without messages, so conditions on the server, such
      // as its request count, are noticed too.
      if (queue_->GetMessage(message, 20)) queue_->DispatchMessage(message);
    }
    return done();
  }
  bool Noted(const std::string& what) const {
    for (const auto& n : notes_)
      if (n == what) return true;
    return false;
  }
  // Drops the notes that begin with the prefix and keeps the order of the rest. rfind with
  // position 0 matches at the start alone.
  std::vector<std::string> Without(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& n : notes_)
      if (n.rfind(prefix, 0) != 0) out.push_back(n);
    return out;
  }

  tazu_test::TazuServerFixture fixture_;
  // A reference into fixture_, so it must be declared after it. Likewise queue_ below is built
  // from executor_ and stop_ and has to follow them.
  TazuTestServer& server_ = fixture_.Server();
  CTazuIMThreadFunctionReceiver receiver_;
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT stop_ = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> queue_ =
      std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, stop_);
  std::shared_ptr<CTazuFetchEventsThread> thread_;
  // The subscriptions are declared after thread_ and queue_ and are therefore destroyed before
  // them. Those with other signal arguments have another type and need members of their own.
  std::vector<std::unique_ptr<QaroSignal<std::int32_t>::Subscription>> subs_;
  std::unique_ptr<QaroSignal<std::int32_t, std::shared_ptr<CQaroStartSessionResult>>::Subscription> ended_;
  std::unique_ptr<QaroSignal<std::shared_ptr<CQaroStartSessionResult>>::Subscription> params_;
  std::unique_ptr<QaroSignal<std::shared_ptr<IMStat::QaroError>>::Subscription> errors_;
  std::shared_ptr<CQaroStartSessionResult> lastParams_;
  std::shared_ptr<IMStat::QaroError> lastError_;
  std::vector<std::string> notes_;
};

// The result is the address without its query; the pairs come back sorted by name. Of n=2 and n=3
// the first is kept. "flag" has no "=", so it becomes a value with an empty name and sorts to the
// front.
TEST(FetchAddressTest, SplitSortsPairsByNameFirstWins) {
  QaroParams pairs;
  EXPECT_EQ(N(CQaroFetchEvents::SplitAddress(U("http://h/f?n=2&aimsid=X&n=3&flag"), pairs)), "http://h/f");
  EXPECT_EQ(pairs, (QaroParams{{"", "flag"}, {"aimsid", "X"}, {"n", "2"}}));
  // Without a query the address comes back empty, and the pairs left from the call above are
  // cleared.
  EXPECT_TRUE(CQaroFetchEvents::SplitAddress(U("http://h/f"), pairs).IsEmpty());
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(CQaroFetchEvents::SplitAddress(U("?aimsid=X"), pairs).IsEmpty());
}

TEST_F(FetchLoopTest, RequestAddressParametersAndDescription) {
  // The server answers 500 every time. The loop forgives the first failure and ends with code 2 at
  // the second, which is why exactly two requests are expected.
  server_.SetReply("/aim/fetchEvents", TazuReply::Http(500));
  Start(Base() + "/aim/fetchEvents?n=2&aimsid=X");
  ASSERT_TRUE(PumpUntil([this] { return Noted("ended 2"); }));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // The loop's own parameters come first, then those of the address in sorted order: the address
  // has "n" before "aimsid", the request has them the other way round.
  EXPECT_EQ(requests[0].ParamNames(), (std::vector<std::string>{"f", "r", "timeout", "peek", "aimsid", "n"}));
  EXPECT_EQ(requests[0].Param("timeout"), "1800000");
  EXPECT_EQ(requests[0].Param("peek"), "0");
  EXPECT_EQ(requests[0].Param("aimsid"), "X");
  ASSERT_TRUE(lastError_);
  EXPECT_EQ(N(lastError_->HttpError), "500");
  const std::string url = N(lastError_->Url);
  // The address kept for the error report holds "f", "r" and "timeout" but leaves out "peek" and
  // the pairs of the fetch address. rfind with position 0 checks the beginning.
  EXPECT_EQ(url.rfind(Base() + "/aim/fetchEvents?f=xml&r=", 0), 0u) << url;
  EXPECT_NE(url.find("&timeout=1800000"), std::string::npos);
  EXPECT_EQ(url.find("peek"), std::string::npos);
  EXPECT_EQ(url.find("n=2"), std::string::npos);
  // Searching for a single capital X works because nothing else in this address contains one.
  EXPECT_EQ(url.find("X"), std::string::npos);  // the session id is not kept
  // The first answer is announced whatever its code.
  EXPECT_EQ(Without("httpError"), (std::vector<std::string>{"answered 2", "ended 2"}));
}

// The first answer asks for 1500 ms and names a new address. The second request then stalls, so
// the loop stands still there and the counts below cannot change.
TEST_F(FetchLoopTest, PacingWaitsTheTimeToNextFetch) {
  const std::string next = Base() + "/aim/fetchEvents?aimsid=Y";
  server_.Queue("/aim/fetchEvents", TazuReply::Xml(Answer(next, 1500)));
  server_.SetReply("/aim/fetchEvents", TazuReply::Stall());
  // Taken before the thread starts. Time spent on starting can only lengthen the measured span, so
  // the lower bound cannot fail by chance.
  const auto start = std::chrono::steady_clock::now();
  Start(Base() + "/aim/fetchEvents?aimsid=X");
  ASSERT_TRUE(PumpUntil([this] { return server_.RequestCount() >= 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  const auto requests = server_.Requests();
  EXPECT_EQ(requests[1].Param("aimsid"), "Y");  // the newest address
  EXPECT_EQ(Without("params"), (std::vector<std::string>{"answered 0"}));
  ASSERT_TRUE(lastParams_);
  // The new parameters take the address from the answer but keep the session id of the old ones,
  // as the answer does not carry one.
  EXPECT_EQ(N(lastParams_->fetchBaseURL), next);
  EXPECT_EQ(N(lastParams_->aimsid), "SID");
  // Stopped before its parameters are read, so that the thread can no longer replace them.
  thread_->Stop();
  EXPECT_EQ(N(thread_->GetSessionParams()->fetchBaseURL), next);
}

// A dropped connection is reported as an HTTP error with type 0 and a network error 1. It neither
// ends the loop nor counts as answered. After the pause the fetch goes on, and "answered" is
// announced for the first success and not for the second.
TEST_F(FetchLoopTest, TransportFailureThenPauseThenAnswered) {
  const std::string next = Base() + "/aim/fetchEvents?aimsid=X";
  server_.Queue("/aim/fetchEvents", TazuReply::Drop());
  server_.Queue("/aim/fetchEvents", TazuReply::Xml(Answer(next, 0)));
  server_.Queue("/aim/fetchEvents", TazuReply::Xml(Answer(next, 0)));
  server_.SetReply("/aim/fetchEvents", TazuReply::Stall());
  const auto start = std::chrono::steady_clock::now();
  Start(next, 300);
  // Four requests: the dropped one, two answered without a wait, and the one that stalls.
  ASSERT_TRUE(PumpUntil([this] { return server_.RequestCount() >= 4; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Pumps a little longer, so that a second "answered" would still be caught by the comparison
  // below.
  PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(Without("params"), (std::vector<std::string>{"httpError 0", "network 1", "answered 0"}));
}

// A first 401 is announced as answered (10) and the loop goes on; the
// second ends it with 10.
TEST_F(FetchLoopTest, RefusedTwiceEndsTheLoop) {
  server_.SetReply("/aim/fetchEvents", TazuReply::Xml(TazuTestServer::Envelope(401, "", "gone")));
  Start(Base() + "/aim/fetchEvents?aimsid=X");
  ASSERT_TRUE(PumpUntil([this] { return Noted("ended 10"); }));
  // The server would go on answering, so the count shows that the loop itself gave up after the
  // second refusal.
  EXPECT_EQ(server_.RequestCount(), 2u);
  EXPECT_EQ(Without("httpError"), (std::vector<std::string>{"answered 10", "ended 10"}));
}

// The next address is present and valid, but without the waiting time the answer still counts as
// unreadable, code 3. As with the other failures, the second in a row ends the loop.
TEST_F(FetchLoopTest, AnswerWithoutTimeToNextFetchIsUnreadable) {
  server_.SetReply("/aim/fetchEvents",
                   TazuReply::Xml(Data("<fetchBaseURL>" + Base() + "/aim/fetchEvents?aimsid=X</fetchBaseURL>")));
  Start(Base() + "/aim/fetchEvents?aimsid=X");
  ASSERT_TRUE(PumpUntil([this] { return Noted("ended 3"); }));
  EXPECT_EQ(server_.RequestCount(), 2u);
}

// SplitAddress gives an empty address here, so the attempt fails before connecting and is treated
// as a network error. With a pause of 100 ms, about four or five fit into 450 ms; a loop without
// the pause would go far beyond the limit of 6.
TEST_F(FetchLoopTest, AddressWithoutQueryPausesInsteadOfSpinning) {
  Start(Base() + "/aim/fetchEvents", 100);
  PumpUntil([] { return false; }, 450ms);
  int failures = 0;
  for (const auto& n : notes_) failures += n == "network 1";
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 6);
  EXPECT_EQ(server_.AcceptedCount(), 0);
  EXPECT_FALSE(Noted("answered 1"));
}

// Three addresses that must be refused: another host name for the same machine and port, another
// scheme, and a user name before the host. The host is thus judged by its text, not by where it
// leads.
TEST_F(FetchLoopTest, NoSessionIdToAForeignHost) {
  for (const std::string& address :
       {std::string("http://localhost:") + Base().substr(Base().rfind(':') + 1) + "/aim/fetchEvents?aimsid=X",
        std::string("ftp://127.0.0.1/aim/fetchEvents?aimsid=X"),
        std::string("http://me@127.0.0.1") + Base().substr(Base().rfind(':')) + "/aim/fetchEvents?aimsid=X"}) {
    // Otherwise the "ended 3" of the previous address would satisfy the wait below at once.
    notes_.clear();
    Start(address);
    ASSERT_TRUE(PumpUntil([this] { return Noted("ended 3"); })) << address;
    thread_->Stop();
  }
  // Counts connections, not requests: the loop must not even connect to such an address.
  EXPECT_EQ(server_.AcceptedCount(), 0);
}

TEST_F(FetchLoopTest, StopEndsALongPollPromptly) {
  server_.SetReply("/aim/fetchEvents", TazuReply::Stall());
  Start(Base() + "/aim/fetchEvents?aimsid=X");
  // Makes sure the poll has reached the server; Stop could otherwise come before there is anything
  // to interrupt.
  ASSERT_TRUE(PumpUntil([this] { return server_.RequestCount() >= 1; }));
  const auto before = std::chrono::steady_clock::now();
  thread_->Stop();
  // The stalled poll has a time-out far above one second, so a prompt return shows that Stop
  // interrupts it and does not wait for it to run out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

// Fields are filled with short, different texts and often compared joined together, so that two
// swapped fields change the result: "de", "fr" and "it" must give "defrit".
TEST(FetchedEventRecordsTest, EveryEventType) {
  const auto myInfo = ReadRecord<qarotype::MyInfoEvent>(
      "<event><type>myInfo</type><eventData><aimId>me</aimId><state>online</state></eventData></event>");
  EXPECT_EQ(N(myInfo.type), "myInfo");
  EXPECT_EQ(N(myInfo.eventData.aimId), "me");

  const auto typing = ReadRecord<qarotype::TypingEvent>(
      "<event><type>typing</type><eventData><aimId>bob</aimId><typingStatus>typed</typingStatus></eventData></event>");
  EXPECT_EQ(N(typing.eventData.typingStatus), "typed");

  // The edge cases sit in this record: a repeated message, of which the first is kept, an escaped
  // "<", "YES" as a truth value, a time stamp with letters behind it, and a file entry under
  // another element name.
  const auto im = ReadRecord<qarotype::IMEvent>(
      "<event><type>im</type><eventData><source><aimId>bob</aimId></source><message>&lt;b&gt;hi</message>"
      "<message>second</message><autoResponse>YES</autoResponse><timestamp>12abc</timestamp><imserv>s</imserv>"
      "<specialIM>x</specialIM><rawMsg><ipCountry>de</ipCountry><clientCountry>fr</clientCountry>"
      "<memberCountry>it</memberCountry><base64Msg>aGk=</base64Msg></rawMsg>"
      "<files><file><id>1</id><mimeType>image/png</mimeType><thumbUrl>t</thumbUrl><url>u</url><name>a.png</name>"
      "<md5>m</md5><size>5000000000</size></file><x><name>b</name></x><file><size>-3</size></file></files>"
      "</eventData></event>");
  EXPECT_EQ(N(im.eventData.source.aimId), "bob");
  EXPECT_EQ(N(im.eventData.message), "<b>hi");
  EXPECT_TRUE(im.eventData.autoResponse);
  EXPECT_EQ(im.eventData.timestamp, 12);
  EXPECT_EQ(N(im.eventData.imserv) + N(im.eventData.specialIM), "sx");
  EXPECT_EQ(N(im.eventData.rawMsg.ipCountry) + N(im.eventData.rawMsg.clientCountry) +
                N(im.eventData.rawMsg.memberCountry),
            "defrit");
  EXPECT_EQ(N(im.eventData.rawMsg.base64Msg), "aGk=");
  // Three entries, because the children of "files" are read by position and "x" counts like
  // "file". Asserted, as the lines below index them.
  ASSERT_EQ(im.eventData.files.size(), 3u);
  EXPECT_EQ(N(im.eventData.files[0].id), "1");
  EXPECT_EQ(N(im.eventData.files[0].mimeType), "image/png");
  EXPECT_EQ(N(im.eventData.files[0].thumbUrl) + N(im.eventData.files[0].url), "tu");
  EXPECT_EQ(N(im.eventData.files[0].name), "a.png");
  EXPECT_EQ(N(im.eventData.files[0].md5), "m");
  // Larger than 32 bits can hold, so the size has to stay a 64-bit number. A missing size reads as
  // 0 and a negative one is kept as it is.
  EXPECT_EQ(im.eventData.files[0].size, 5000000000LL);
  EXPECT_EQ(N(im.eventData.files[1].name), "b");
  EXPECT_EQ(im.eventData.files[1].size, 0);
  EXPECT_EQ(im.eventData.files[2].size, -3);

  const auto dataIm = ReadRecord<qarotype::DataIMEvent>(
      "<event><type>dataIM</type><eventData><source><aimId>c</aimId></source><dataCapability>CAP</dataCapability>"
      "<dataType>t</dataType><dataIM>d</dataIM><timestamp>7</timestamp><inviteMsg>i</inviteMsg><ip>1.2.3.4</ip>"
      "<port>443</port><proposerIp>p</proposerIp><verifiedIp>v</verifiedIp><useRS>1</useRS>"
      "<sequenceNum>9</sequenceNum><cookie>k</cookie></eventData></event>");
  EXPECT_EQ(N(dataIm.eventData.dataCapability.value), "CAP");
  EXPECT_EQ(dataIm.eventData.port, 443);
  EXPECT_TRUE(dataIm.eventData.useRS);
  EXPECT_EQ(dataIm.eventData.sequenceNum, 9);
  EXPECT_EQ(N(dataIm.eventData.dataType) + N(dataIm.eventData.dataIM) + N(dataIm.eventData.inviteMsg) +
                N(dataIm.eventData.proposerIp) + N(dataIm.eventData.verifiedIp) + N(dataIm.eventData.cookie),
            "tdipvk");
  // With empty event data the fields must still have defined values: false and 0.
  const auto bareData = ReadRecord<qarotype::DataIMEvent>("<event><type>dataIM</type><eventData/></event>");
  EXPECT_FALSE(bareData.eventData.useRS);
  EXPECT_EQ(bareData.eventData.port, 0);

  const auto offline = ReadRecord<qarotype::OfflineIMEvent>(
      "<event><type>offlineIM</type><eventData><aimId>o</aimId><message>m</message><timestamp>5</timestamp>"
      "</eventData></event>");
  EXPECT_EQ(N(offline.eventData.aimId) + N(offline.eventData.message), "om");
  EXPECT_EQ(offline.eventData.timestamp, 5);

  // Here the truth value is written "true"; the other records use "YES" and "1", and all three
  // must be read as true.
  const auto added = ReadRecord<qarotype::UserAddedToBuddyListEvent>(
      "<event><type>userAddedToBuddyList</type><eventData><requester>r</requester><authRequested>true"
      "</authRequested><msg>please</msg></eventData></event>");
  EXPECT_EQ(N(added.eventData.requester), "r");
  EXPECT_TRUE(added.eventData.authRequested);
  EXPECT_EQ(N(added.eventData.msg), "please");

  // The entries of both lists have arbitrary element names again. Two configs are given so that a
  // mixed-up nested "expression" would show: b1 belongs to the first and b2 to the second.
  const auto service = ReadRecord<qarotype::ServiceEvent>(
      "<event><type>service</type><eventData><serviceURLs><a><service>fb</service><urls><profile>p</profile>"
      "<comment>c</comment><icon>i</icon><icon10>i10</icon10><settings>s</settings><association>as</association>"
      "<compose>co</compose></urls></a></serviceURLs><serviceConfigs><x><name>n1</name><friendlyName>F</friendlyName>"
      "<myFriendlyName>M</myFriendlyName><associated>1</associated><autoLogin>1</autoLogin><online>1</online>"
      "<haveRoster>1</haveRoster><notAuthorized>1</notAuthorized><unableToConnect>1</unableToConnect>"
      "<expression><buddyIcon>b1</buddyIcon></expression></x><y><name>n2</name><expression><buddyIcon>b2"
      "</buddyIcon></expression></y></serviceConfigs><servicePromo><enabled>1</enabled><height>40</height>"
      "<service>s</service><url>u</url><image>im</image><altText>alt</altText></servicePromo></eventData></event>");
  ASSERT_EQ(service.eventData.serviceURLs.size(), 1u);
  // A reference into service, which stays unchanged until the end of the test.
  const auto& urls = service.eventData.serviceURLs[0].urls;
  EXPECT_EQ(N(service.eventData.serviceURLs[0].service), "fb");
  EXPECT_EQ(N(urls.profile) + N(urls.comment) + N(urls.icon) + N(urls.icon10) + N(urls.settings) +
                N(urls.association) + N(urls.compose),
            "pcii10sasco");
  ASSERT_EQ(service.eventData.serviceConfigs.size(), 2u);
  const auto& config = service.eventData.serviceConfigs[0];
  EXPECT_EQ(N(config.name) + N(config.friendlyName) + N(config.myFriendlyName), "n1FM");
  EXPECT_TRUE(config.associated && config.autoLogin && config.online && config.haveRoster && config.notAuthorized &&
              config.unableToConnect);
  EXPECT_EQ(N(config.expression.buddyIcon), "b1");
  EXPECT_EQ(N(service.eventData.serviceConfigs[1].expression.buddyIcon), "b2");
  EXPECT_TRUE(service.eventData.servicePromo.enabled);
  EXPECT_EQ(service.eventData.servicePromo.height, 40);
  EXPECT_EQ(N(service.eventData.servicePromo.altText), "alt");

  const auto webrtc = ReadRecord<qarotype::WebRtcMessage>(
      "<event><type>webrtcMsg</type><eventData><source><aimId>w</aimId></source><subtype>s</subtype></eventData>"
      "</event>");
  EXPECT_EQ(N(webrtc.eventData.source.aimId), "w");

  const auto presence =
      ReadRecord<qarotype::PresenceEvent>("<event><type>presence</type><eventData><aimId>p</aimId></eventData></event>");
  EXPECT_EQ(N(presence.eventData.aimId), "p");

  // An unknown element is skipped without harm, and the fields that were not sent stay empty.
  const auto empty = ReadRecord<qarotype::IMEvent>("<event><type>im</type><eventData><unknown/></eventData></event>");
  EXPECT_TRUE(empty.eventData.files.empty());
  EXPECT_TRUE(empty.eventData.message.IsEmpty());
}

// The requests get the address of session_, which as a member outlives the request objects made
// inside a test.
class PresenceRequestTest : public ::testing::Test {
 protected:
  PresenceRequestTest() : session_(nullptr) { session_.aimsid = U("S"); }
  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  CQaroStartSessionResult session_;
};

TEST_F(PresenceRequestTest, BodiesAndCodes) {
  server_.Queue(CQaroSetStatus::kPath, TazuReply::Xml(Data("")));
  // The two bytes at the end are one letter in UTF-8 and must go out as %D0%B4. The two-byte form
  // of PercentEncode would give "4%04" for the same letter.
  CQaroSetStatus status(NewStop(), tazu_test::MakeLogin("me", "pw"), &session_, U("a b&\xD0\xB4"));
  EXPECT_EQ(status.Execute(), 0);
  server_.Queue(CQaroGetPresence::kPath,
                TazuReply::Xml(Data("<groups><g><name>G</name><buddies><b><aimId>x</aimId></b></buddies></g>"
                                    "</groups>")));
  CQaroGetPresence get(NewStop(), tazu_test::MakeLogin("me", "pw"), &session_);
  EXPECT_EQ(get.Execute(), 0);
  ASSERT_TRUE(get.GetResult());
  // The plain answer has no event around it: "data" is read straight into eventData, and the type
  // stays empty.
  EXPECT_TRUE(get.GetResult()->type.IsEmpty());
  ASSERT_EQ(get.GetResult()->eventData.groups.size(), 1u);
  EXPECT_EQ(N(get.GetResult()->eventData.groups[0].buddies[0].aimId), "x");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/presence/setStatus");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=S&statusMsg=a%20b%26%D0%B4");
  EXPECT_EQ(requests[1].path, "/presence/get");
  EXPECT_EQ(requests[1].http.body, "f=xml&aimsid=S&bl=1");

  // Codes 0, 2, 3 and 6 are common to both requests, while 462 and other statuses map to codes of
  // their own, 26 and 27 against 64 and 65. A 200 without "data" is unreadable here, although
  // CQaroWebRtcMessage accepts it.
  struct Case {
    TazuReply reply;
    int set, get;
    const char* errorText;
  } cases[] = {
      {TazuReply::Xml(Data("")), 0, 0, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(200)), 3, 3, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(401, "", "no")), 6, 6, "no"},
      {TazuReply::Xml(TazuTestServer::Envelope(462)), 26, 64, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(500, "", "Internal")), 27, 65, "Internal statusCode = 500"},
      {TazuReply::Http(503), 2, 2, ""},
  };
  for (const Case& c : cases) {
    // One reply per path, since each row runs both requests.
    server_.Queue(CQaroSetStatus::kPath, c.reply);
    server_.Queue(CQaroGetPresence::kPath, c.reply);
    CQaroSetStatus s(NewStop(), tazu_test::MakeLogin("me", "pw"), &session_, U(""));
    EXPECT_EQ(s.Execute(), c.set) << c.errorText;
    EXPECT_EQ(N(s.GetErrorText()), c.errorText);
    CQaroGetPresence g(NewStop(), tazu_test::MakeLogin("me", "pw"), &session_);
    EXPECT_EQ(g.Execute(), c.get) << c.errorText;
    // A result exists exactly when the code is 0; after a failure it is null and must not be used.
    EXPECT_EQ(g.GetResult() != nullptr, c.get == 0);
    // This stays unset even for the HTTP 503 row; these failures are told by the code and the
    // error text.
    EXPECT_FALSE(g.GetLastError());
  }
  // Index 2 is the first request of the loop, after the two sent above. An empty status is still
  // sent, with its name and no value.
  EXPECT_EQ(server_.Requests()[2].http.body, "f=xml&aimsid=S&statusMsg=");
}

}  // namespace
