// The records that the peer-transfer provider's asynchronous operations
// deliver (ft::CFtProviderVelkin): the text or bytes read
// (FtProviderVelkinResult), the end of one file (FtProviderFileResult), a
// connection or bound listener (FtProviderConnectResult) and one progress
// report of a file (ProgressData).
//
// Plain reference-counted platform objects; all fields public and empty or
// zero at first. A record is filled by one thread before it is handed on
// and only read afterwards: no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/reader_writer.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

namespace ft {

class CFtProviderVelkin;

class FtProviderVelkinResult final : public platform::Object {
 public:
  // The text read (ReceiveText).
  XOBRA_CString text;
  // The bytes read (ReceiveBytes); its size is what actually arrived.
  XOBRA_CReaderWriter data;
  platform::String GetRuntimeClassName() const override { return platform::String(u"ft.FtProviderVelkinResult"); }
};

class FtProviderFileResult final : public platform::Object {
 public:
  platform::String GetRuntimeClassName() const override { return platform::String(u"ft.FtProviderFileResult"); }
};

class FtProviderConnectResult final : public platform::Object {
 public:
  XOBRA_CString host;
  // Decimal text.
  XOBRA_CString port;
  // The provider holding the connection (for a listener: the listening
  // provider); empty when no connection was made.
  std::shared_ptr<CFtProviderVelkin> provider;
  platform::String GetRuntimeClassName() const override { return platform::String(u"ft.FtProviderConnectResult"); }
};

class ProgressData final : public platform::Object {
 public:
  std::uint64_t receivedSize = 0;
  std::uint32_t stepSize = 0;
  std::uint64_t fileSize = 0;
  platform::String GetRuntimeClassName() const override { return platform::String(u"ft.ProgressData"); }
};

}  // namespace ft
