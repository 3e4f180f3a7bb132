// EndpointPair: a local and a remote host and service, as a connect takes
// them and as name resolution hands them out. Either host may be null.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/network_information.h"

namespace platform::net {

class EndpointPair final : public Object {
 public:
  EndpointPair(Ref<HostName> local_host, String local_service, Ref<HostName> remote_host, String remote_service)
      : local_host_(std::move(local_host)),
        local_service_(std::move(local_service)),
        remote_host_(std::move(remote_host)),
        remote_service_(std::move(remote_service)) {}
  Ref<HostName> LocalHostName() const { return local_host_; }
  String LocalServiceName() const { return local_service_; }
  Ref<HostName> RemoteHostName() const { return remote_host_; }
  String RemoteServiceName() const { return remote_service_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Networking.EndpointPair"); }

 private:
  Ref<HostName> local_host_;
  String local_service_;
  Ref<HostName> remote_host_;
  String remote_service_;
};

}  // namespace platform::net
