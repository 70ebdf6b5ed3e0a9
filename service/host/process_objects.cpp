// The service's own process-wide objects are made here, in one place, because their order
// matters and C++ leaves the order of statics across translation units open. Each is a
// function-local static, so it is destroyed in the reverse order of this list at exit; the
// library statics (gRPC, protobuf and the generated message defaults) are made before and
// destroyed after all of them. The service log is made later, inside main.
#include "leaf/leaf_proxy.h"
#include "rpc_server.h"
#include "ui_callback/ui_callback.h"
#include "wireguard/wireguard_control.h"

namespace {

struct ProcessObjects {
  ProcessObjects() {
    RpcServerGlobals();                        // RpcServerBuilder, RpcServer empty
    UiChannelGlobalsInit();                    // UI call-back channel and stub; reads the port
    Tamrel::vpn::Leaf::LeafProxy::Instance();  // leaf binding with its sync event
    Tamrel::vpn::wireguard::WireGuardSessionGlobalsInit();  // WireGuard session id and mutex
  }
};

const ProcessObjects process_objects;

}  // namespace
