// A plain client of the service's split-tunnel methods, which the bridge does not carry: the
// demo plays the part of the client that calls them around a connection.
//   split_client <port> preconnect <switch> <protocol> <mode> [app=<path>]... [ip=<address>]...
//   split_client <port> postconnect|predisconnect
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "vpnservice.grpc.pb.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: split_client <port> preconnect <switch> <protocol> <mode> [app=<path>]... "
               "[ip=<address>]...\n"
               "       split_client <port> postconnect|predisconnect\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  auto stub = OrvaneChannel::VpnService::NewStub(
      grpc::CreateChannel(std::string("127.0.0.1:") + argv[1], grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  OrvaneChannel::CommonReply reply;
  const std::string method = argv[2];
  grpc::Status status;
  if (method == "preconnect") {
    if (argc < 6) return Usage();
    OrvaneChannel::VpnConnectConfig request;
    request.set_splittunnelswitch(std::atoi(argv[3]));
    request.set_vpnprotocol(std::atoi(argv[4]));
    request.set_splitmode(argv[5]);
    for (int i = 6; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument.rfind("app=", 0) == 0) {
        request.add_apps(argument.substr(4));
      } else if (argument.rfind("ip=", 0) == 0) {
        request.add_ips(argument.substr(3));
      } else {
        return Usage();
      }
    }
    status = stub->VpnPreConnect(&context, request, &reply);
  } else if (method == "postconnect") {
    status = stub->VpnPostConnect(&context, google::protobuf::Empty(), &reply);
  } else if (method == "predisconnect") {
    status = stub->VpnPreDisConnect(&context, google::protobuf::Empty(), &reply);
  } else {
    return Usage();
  }
  if (!status.ok()) {
    std::printf("%s: no answer (%s)\n", method.c_str(), status.error_message().c_str());
    return 1;
  }
  std::printf("%s -> ec=%d message=\"%s\"\n", method.c_str(), reply.ec(), reply.message().c_str());
  return 0;
}
