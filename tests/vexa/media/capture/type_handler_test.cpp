/*
 * Checks which media types a stream sink's type handler supports, offers and stores. MakeType
 * turns a short description into a real media type, and the tables pair such descriptions with the
 * expected result code. The fixture builds a sink for one capture capability, and the tests reach
 * it through handler_, sink_ and streamImpl_. State matters: the stream goes from TypeNotSet to
 * Ready when a type is accepted, and starting the clock then closes it to further types.
 */
#include <optional>

#include "sink_fixture.h"

namespace webrtc::testing_sink {
namespace {

using mf::MF_E_ATTRIBUTENOTFOUND;
using mf::MF_E_INVALIDMEDIATYPE;

// An empty field means that the attribute is left off the media type altogether, which the handler
// reports differently from a wrong value.
struct TypeShape {
  std::optional<GUID> major;
  std::optional<GUID> subtype;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
};

// The create call hands back a reference that the caller owns, so Adopt takes it over without
// adding another. The frame size packs the width into the high 32 bits: 640 x 480 becomes (640 <<
// 32) | 480.
ComPtr<mf::IMFMediaType> MakeType(const TypeShape& shape) {
  mf::IMFMediaType* raw = nullptr;
  EXPECT_EQ(mf::MFCreateMediaType(&raw), com::S_OK);
  auto t = ComPtr<mf::IMFMediaType>::Adopt(raw);
  if (shape.major) t->SetGUID(mf::MF_MT_MAJOR_TYPE, *shape.major);
  if (shape.subtype) t->SetGUID(mf::MF_MT_SUBTYPE, *shape.subtype);
  if (shape.size) t->SetUINT64(mf::MF_MT_FRAME_SIZE, mf::Pack2UINT32AsUINT64(shape.size->first, shape.size->second));
  return t;
}

struct TypeCase {
  const char* name;
  TypeShape shape;
  HRESULT expected;
};

class TypeHandlerTest : public SinkTest {
 protected:
  void SetUp() override { Make(Capability(640, 480, 30)); }
};

// A missing major type or subtype passes here, while a missing size gives MF_E_ATTRIBUTENOTFOUND.
// SetCurrentMediaType is stricter and refuses a type without a major type.
TEST_F(TypeHandlerTest, IsMediaTypeSupported) {
  const auto video = mf::MFMediaType_Video;
  const auto nv12 = mf::MFVideoFormat_NV12;
  const std::pair<std::uint32_t, std::uint32_t> size{640, 480};
  const TypeCase cases[] = {
      {"NV12 at the size", {video, nv12, size}, com::S_OK},
      {"YUY2", {video, mf::MFVideoFormat_YUY2, size}, MF_E_INVALIDMEDIATYPE},
      {"audio", {mf::MFMediaType_Audio, nv12, size}, MF_E_INVALIDMEDIATYPE},
      {"another size", {video, nv12, std::pair<std::uint32_t, std::uint32_t>{320, 240}}, MF_E_INVALIDMEDIATYPE},
      {"no size", {video, nv12, std::nullopt}, MF_E_ATTRIBUTENOTFOUND},
      {"neither major nor sub type", {std::nullopt, std::nullopt, size}, com::S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto type = MakeType(c.shape);
    // The non-null start value makes the later null check meaningful: the handler has to clear the
    // pointer itself, on success as well as on refusal.
    mf::IMFMediaType* closest = reinterpret_cast<mf::IMFMediaType*>(0x1);
    EXPECT_EQ(handler_->IsMediaTypeSupported(type.Get(), &closest), c.expected);
    EXPECT_EQ(closest, nullptr);
  }
  EXPECT_EQ(handler_->IsMediaTypeSupported(nullptr, nullptr), com::E_INVALIDARG);
}

TEST_F(TypeHandlerTest, OfferedTypes) {
  std::uint32_t count = 0;
  EXPECT_EQ(handler_->GetMediaTypeCount(&count), com::S_OK);
  EXPECT_EQ(count, 2u);
  for (std::uint32_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    mf::IMFMediaType* raw = nullptr;
    ASSERT_EQ(handler_->GetMediaTypeByIndex(i, &raw), com::S_OK);
    auto t = ComPtr<mf::IMFMediaType>::Adopt(raw);
    GUID g;
    std::uint64_t v = 0;
    std::uint32_t u = 0;
    EXPECT_EQ(t->GetGUID(mf::MF_MT_MAJOR_TYPE, &g), com::S_OK);
    EXPECT_EQ(g, mf::MFMediaType_Video);
    EXPECT_EQ(t->GetGUID(mf::MF_MT_SUBTYPE, &g), com::S_OK);
    EXPECT_EQ(g, mf::MFVideoFormat_NV12);
    EXPECT_EQ(t->GetUINT64(mf::MF_MT_FRAME_SIZE, &v), com::S_OK);
    EXPECT_EQ(v, (640ull << 32) | 480u);
    // The rate and both ends of its range hold the same ratio, 30 over 1, with the numerator in
    // the high half.
    for (const GUID& key : {mf::MF_MT_FRAME_RATE, mf::MF_MT_FRAME_RATE_RANGE_MIN, mf::MF_MT_FRAME_RATE_RANGE_MAX}) {
      EXPECT_EQ(t->GetUINT64(key, &v), com::S_OK);
      EXPECT_EQ(v, (30ull << 32) | 1u);
    }
    EXPECT_EQ(t->GetUINT32(mf::MF_MT_ALL_SAMPLES_INDEPENDENT, &u), com::S_OK);
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(t->GetUINT32(mf::MF_MT_INTERLACE_MODE, &u), com::S_OK);
    EXPECT_EQ(u, 2u);
    // Eight is the sum of the attributes checked above: major type, subtype, size, three rates and
    // two integers. An attribute added to the offered types breaks this count.
    t->GetCount(&u);
    EXPECT_EQ(u, 8u);
  }
  mf::IMFMediaType* raw = nullptr;
  EXPECT_EQ(handler_->GetMediaTypeByIndex(2, &raw), mf::MF_E_NO_MORE_TYPES);
  // Index 2 is out of range, yet the null output pointer decides the answer, so that check comes
  // before the range check.
  for (std::uint32_t i : {0u, 2u}) EXPECT_EQ(handler_->GetMediaTypeByIndex(i, nullptr), com::E_INVALIDARG);
  GUID major;
  EXPECT_EQ(handler_->GetMajorType(&major), com::S_OK);
  EXPECT_EQ(major, mf::MFMediaType_Video);
}

// With a YUY2 capture format, type 0 carries GUID_NULL as its subtype in place of NV12.
TEST_F(TypeHandlerTest, OfferedTypeZeroFollowsTheRawType) {
  sink_->Shutdown();
  Make(Capability(320, 240, 15, kVideoYUY2));
  mf::IMFMediaType* raw = nullptr;
  ASSERT_EQ(handler_->GetMediaTypeByIndex(0, &raw), com::S_OK);
  auto t = ComPtr<mf::IMFMediaType>::Adopt(raw);
  GUID g;
  EXPECT_EQ(t->GetGUID(mf::MF_MT_SUBTYPE, &g), com::S_OK);
  EXPECT_EQ(g, com::GUID_NULL);
}

TEST_F(TypeHandlerTest, SetAndGetCurrentType) {
  mf::IMFMediaType* raw = nullptr;
  EXPECT_EQ(handler_->GetCurrentMediaType(&raw), mf::MF_E_NOT_INITIALIZED);

  // The first type is not compared with the capture size.
  auto small = MakeType({mf::MFMediaType_Video, mf::MFVideoFormat_NV12, std::pair<std::uint32_t, std::uint32_t>{320, 240}});
  // This extra attribute makes the later Equals check cover more than the three attributes
  // MakeType can set.
  small->SetUINT32(mf::MF_MT_INTERLACE_MODE, 2);
  EXPECT_EQ(handler_->SetCurrentMediaType(small.Get()), com::S_OK);
  // The media type has no frame rate, so the stream's capability ends up with 0 there and not with
  // the capture's 30.
  EXPECT_EQ(streamImpl_->StreamCapability(), Capability(320, 240, 0, kVideoNV12));
  EXPECT_EQ(streamImpl_->CurrentState(), CStreamSinkMF::State::Ready);

  ASSERT_EQ(handler_->GetCurrentMediaType(&raw), com::S_OK);
  auto current = ComPtr<mf::IMFMediaType>::Adopt(raw);
  EXPECT_NE(current.Get(), small.Get());  // a copy
  EXPECT_TRUE(current->Equals(*small));

  // In Ready the size must match the capture capability.
  auto other = MakeType({mf::MFMediaType_Video, mf::MFVideoFormat_NV12, std::pair<std::uint32_t, std::uint32_t>{800, 600}});
  // The stream now stands at 320 x 240, but the comparison is with the 640 x 480 given to Make:
  // 800 x 600 fails and 640 x 480 passes.
  EXPECT_EQ(handler_->SetCurrentMediaType(other.Get()), MF_E_INVALIDMEDIATYPE);
  auto right = MakeType({mf::MFMediaType_Video, mf::MFVideoFormat_NV12, std::pair<std::uint32_t, std::uint32_t>{640, 480}});
  EXPECT_EQ(handler_->SetCurrentMediaType(right.Get()), com::S_OK);
  EXPECT_EQ(streamImpl_->StreamCapability(), Capability(640, 480, 0, kVideoNV12));

  // Once started the type is fixed.
  EXPECT_EQ(sink_->OnClockStart(0, 0), com::S_OK);
  // The same type was accepted a moment ago, so the refusal comes from the started state alone. A
  // null type is still answered with E_INVALIDARG in that state.
  EXPECT_EQ(handler_->SetCurrentMediaType(right.Get()), mf::MF_E_INVALIDREQUEST);
  EXPECT_EQ(handler_->SetCurrentMediaType(nullptr), com::E_INVALIDARG);
}

TEST_F(TypeHandlerTest, FirstTypeMustBeNV12Video) {
  const std::pair<std::uint32_t, std::uint32_t> size{640, 480};
  const TypeCase cases[] = {
      {"no major type", {std::nullopt, mf::MFVideoFormat_NV12, size}, MF_E_ATTRIBUTENOTFOUND},
      {"audio", {mf::MFMediaType_Audio, mf::MFVideoFormat_NV12, size}, MF_E_INVALIDMEDIATYPE},
      {"YUY2", {mf::MFMediaType_Video, mf::MFVideoFormat_YUY2, size}, MF_E_INVALIDMEDIATYPE},
      {"no size", {mf::MFMediaType_Video, mf::MFVideoFormat_NV12, std::nullopt}, MF_E_ATTRIBUTENOTFOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = MakeType(c.shape);
    EXPECT_EQ(handler_->SetCurrentMediaType(t.Get()), c.expected);
    // The cases share one handler. A refusal must leave the state at TypeNotSet, or the next case
    // would no longer be tested as a first type.
    EXPECT_EQ(streamImpl_->CurrentState(), CStreamSinkMF::State::TypeNotSet);
  }
}

// The count and the major type still answer after shutdown, while calls that hand out a type give
// MF_E_SHUTDOWN. A null output pointer is reported ahead of the shutdown.
TEST_F(TypeHandlerTest, AfterShutdown) {
  ASSERT_EQ(sink_->Shutdown(), com::S_OK);
  std::uint32_t count = 0;
  EXPECT_EQ(handler_->GetMediaTypeCount(&count), com::S_OK);
  GUID major;
  EXPECT_EQ(handler_->GetMajorType(&major), com::S_OK);
  mf::IMFMediaType* raw = nullptr;
  EXPECT_EQ(handler_->GetMediaTypeByIndex(0, &raw), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(handler_->GetCurrentMediaType(&raw), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(handler_->GetCurrentMediaType(nullptr), com::E_INVALIDARG);
}

}  // namespace
}  // namespace webrtc::testing_sink
