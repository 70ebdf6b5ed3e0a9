// The two schemas as the user-interface side relies on them: names, numbers, method order and
// paths, and the wire encoding of the proto3 rules.
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "uichannel.pb.h"
#include "vpnservice.grpc.pb.h"
#include "vpnservice.pb.h"

namespace {

using google::protobuf::FieldDescriptor;

struct FieldRow {
  const char* message;
  const char* field;
  int number;
  FieldDescriptor::Type type;
  bool repeated;
};

TEST(ProtoSchema, FieldsHaveTheirNamesNumbersAndTypes) {
  const std::vector<FieldRow> rows = {
      {"OrvaneChannel.VpnConnectConfig", "SplitTunnelSwitch", 1, FieldDescriptor::TYPE_INT32,
       false},
      {"OrvaneChannel.VpnConnectConfig", "VpnProtocol", 2, FieldDescriptor::TYPE_INT32, false},
      {"OrvaneChannel.VpnConnectConfig", "SplitMode", 3, FieldDescriptor::TYPE_STRING, false},
      {"OrvaneChannel.VpnConnectConfig", "apps", 4, FieldDescriptor::TYPE_STRING, true},
      {"OrvaneChannel.VpnConnectConfig", "ips", 5, FieldDescriptor::TYPE_STRING, true},
      {"OrvaneChannel.WireGuardConnectConfig", "config", 1, FieldDescriptor::TYPE_STRING, false},
      {"OrvaneChannel.CommonRequest", "id", 1, FieldDescriptor::TYPE_INT32, false},
      {"OrvaneChannel.CommonRequest", "config", 2, FieldDescriptor::TYPE_STRING, false},
      {"OrvaneChannel.CommonReply", "ec", 1, FieldDescriptor::TYPE_INT32, false},
      {"OrvaneChannel.CommonReply", "message", 2, FieldDescriptor::TYPE_STRING, false},
      {"OrvaneUiChannel.CommonRequest", "id", 1, FieldDescriptor::TYPE_INT32, false},
      {"OrvaneUiChannel.CommonRequest", "message", 2, FieldDescriptor::TYPE_STRING, false},
      {"OrvaneUiChannel.CommonRequest", "message2", 3, FieldDescriptor::TYPE_STRING, false},
      {"OrvaneUiChannel.CommonReply", "ec", 1, FieldDescriptor::TYPE_INT32, false},
      {"OrvaneUiChannel.CommonReply", "message", 2, FieldDescriptor::TYPE_STRING, false},
  };
  // Make sure both files are linked into the pool.
  OrvaneChannel::CommonRequest force_vpn;
  OrvaneUiChannel::CommonRequest force_ui;
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const FieldRow& row : rows) {
    const auto* message = pool->FindMessageTypeByName(row.message);
    ASSERT_NE(message, nullptr) << row.message;
    const FieldDescriptor* field = message->FindFieldByName(row.field);
    ASSERT_NE(field, nullptr) << row.message << "." << row.field;
    EXPECT_EQ(field->number(), row.number) << row.field;
    EXPECT_EQ(field->type(), row.type) << row.field;
    EXPECT_EQ(field->is_repeated(), row.repeated) << row.field;
  }
  EXPECT_EQ(pool->FindMessageTypeByName("OrvaneChannel.CommonRequest")->field_count(), 2);
  EXPECT_EQ(pool->FindMessageTypeByName("OrvaneUiChannel.CommonRequest")->field_count(), 3);
}

TEST(ProtoSchema, ServicesListTheirMethodsInOrderWithTheirTypes) {
  OrvaneChannel::CommonRequest force_vpn;
  OrvaneUiChannel::CommonRequest force_ui;
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  struct MethodRow {
    const char* name;
    const char* input;
  };
  const std::vector<MethodRow> vpn_methods = {
      {"VpnPreConnect", "OrvaneChannel.VpnConnectConfig"},
      {"VpnPostConnect", "google.protobuf.Empty"},
      {"VpnPreDisConnect", "google.protobuf.Empty"},
      {"WireGuardConnect", "OrvaneChannel.WireGuardConnectConfig"},
      {"WireGuardDisconnect", "google.protobuf.Empty"},
      {"StartVpn", "OrvaneChannel.CommonRequest"},
      {"StopVpn", "google.protobuf.Empty"},
      {"PingVpnNodes", "OrvaneChannel.CommonRequest"},
      {"ReloadVpn", "OrvaneChannel.CommonRequest"},
      {"UniversalMessage", "OrvaneChannel.CommonRequest"},
  };
  const auto* vpn = pool->FindServiceByName("OrvaneChannel.VpnService");
  ASSERT_NE(vpn, nullptr);
  ASSERT_EQ(vpn->method_count(), static_cast<int>(vpn_methods.size()));
  for (int i = 0; i < vpn->method_count(); ++i) {
    const auto* method = vpn->method(i);
    EXPECT_EQ(method->name(), vpn_methods[i].name);
    EXPECT_EQ(method->input_type()->full_name(), vpn_methods[i].input);
    EXPECT_EQ(method->output_type()->full_name(), "OrvaneChannel.CommonReply");
    EXPECT_FALSE(method->client_streaming() || method->server_streaming());
  }

  const auto* ui = pool->FindServiceByName("OrvaneUiChannel.UiChannel");
  ASSERT_NE(ui, nullptr);
  ASSERT_EQ(ui->method_count(), 1);
  EXPECT_EQ(ui->method(0)->name(), "SendCommonMessage");
  EXPECT_EQ(ui->method(0)->input_type()->full_name(), "OrvaneUiChannel.CommonRequest");
  EXPECT_EQ(ui->method(0)->output_type()->full_name(), "OrvaneUiChannel.CommonReply");
}

TEST(ProtoSchema, EncodingFollowsTheProto3Rules) {
  EXPECT_EQ(OrvaneChannel::CommonRequest().SerializeAsString(), "");
  EXPECT_EQ(OrvaneChannel::CommonReply().SerializeAsString(), "");

  OrvaneChannel::CommonReply negative;
  negative.set_ec(-1);
  EXPECT_EQ(negative.SerializeAsString(),
            std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));

  OrvaneChannel::VpnConnectConfig config;
  config.add_apps("");
  EXPECT_EQ(config.SerializeAsString(), std::string("\x22\x00", 2));

  OrvaneUiChannel::CommonRequest stopped;
  stopped.set_id(2);
  stopped.set_message("session");
  EXPECT_EQ(stopped.SerializeAsString(), std::string("\x08\x02\x12\x07session", 11));
}

TEST(ProtoSchema, UnknownFieldsSurviveAReserialisation) {
  // Field 9, varint 5: not part of CommonRequest.
  const std::string wire("\x08\x01\x48\x05", 4);
  OrvaneChannel::CommonRequest request;
  ASSERT_TRUE(request.ParseFromString(wire));
  EXPECT_EQ(request.id(), 1);
  EXPECT_EQ(request.SerializeAsString(), wire);
}

TEST(ProtoSchema, InvalidUtf8InAStringFieldIsRefused) {
  OrvaneChannel::CommonRequest request;
  EXPECT_FALSE(request.ParseFromString(std::string("\x12\x02\xc3\x28", 4)));
}

}  // namespace
