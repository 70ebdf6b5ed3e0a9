// The split configuration's readers on a simulated machine: the local network, the WireGuard
// file of the console user, the adapter wait (with a sleeper that does not sleep) and the log
// lines they write.
#include "split_config/split_config.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plog/Log.h>
#include <plog/Logger.h>

#include "win/iphlp.h"
#include "winsim/network.h"
#include "winsim/sessions.h"
#include "text/text_conversion.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace {

using common::config::NetworkAdapter;
using common::config::SplitConfig;

struct Line {
  plog::Severity severity;
  std::string function;
  std::string message;
  bool operator==(const Line&) const = default;
};

class Capture : public plog::IAppender {
 public:
  void write(const plog::Record& record) override {
    lines.push_back({record.getSeverity(), record.getFunc(), record.getMessage()});
  }
  std::vector<Line> lines;
};

class SplitConfigTest : public winsim::testing::MachineTest {
 protected:
  SplitConfigTest() {
    if (const char* user = std::getenv("WINSIM_USER")) previous_user_ = user;
    ::setenv("WINSIM_USER", "SYSTEM", 1);  // the service's account, for the console user's folder
    logger_.addAppender(&log_);
    previous_sleeper_ = common::config::SetAdapterWaitSleeper([this](std::uint32_t ms) {
      sleeps_.push_back(ms);
      if (on_sleep_) on_sleep_(sleeps_.size());
    });
  }
  ~SplitConfigTest() override {
    common::config::SetAdapterWaitSleeper(previous_sleeper_);
    winsim::wfp::ClearInjectedResults();
    winsim::network::ClearSizeAnswerChanges();
    if (previous_user_) {
      ::setenv("WINSIM_USER", previous_user_->c_str(), 1);
    } else {
      ::unsetenv("WINSIM_USER");
    }
  }

  // The console user's WireGuard configuration, where the user interface writes it.
  static constexpr wchar_t kConfPath[] =
      L"C:\\Users\\User\\AppData\\Local\\Temp\\ORVANE-WireGuard.conf";
  static void WriteConf(const std::string& text) { winsim::testing::PlantFile(kConfPath, text); }
  // The path in a log line as Windows resolves it, so that separators do not count.
  static std::string Resolved(const std::string& logged) {
    const std::wstring wide = common::text::WideFromUtf8(logged);
    wchar_t full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    return n == 0 || n >= MAX_PATH ? logged : common::text::Utf8FromWide(full);
  }
  // The tunnel adapter as the WireGuard tool brings it up; returns its index.
  static std::uint32_t AddTunnel(const std::wstring& name = L"ORVANE-WireGuard",
                                 const std::string& address = "10.0.0.2", bool up = true) {
    winsim::network::Adapter tunnel;
    tunnel.friendly_name = name;
    tunnel.type = IF_TYPE_PROP_VIRTUAL;
    tunnel.oper_status = up ? IfOperStatusUp : IfOperStatusDown;
    tunnel.metric = 5;
    tunnel.ipv4 = {{address, 32}};
    return winsim::network::AddAdapterAtNextIndex(tunnel);
  }

  Capture log_;
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_{plog::debug};
  std::vector<std::uint32_t> sleeps_;
  std::function<void(std::size_t)> on_sleep_;
  common::config::AdapterWaitSleeper previous_sleeper_;
  std::optional<std::string> previous_user_;
};

// Every field that the Update operations may change, for before/after comparisons.
struct Fields {
  std::string local_ip, gateway, vpn_ip, server_ip, dns_ip;
  std::uint32_t local_index, metric, if_index;
  bool operator==(const Fields&) const = default;
};
Fields FieldsOf(const SplitConfig& c) {
  return {c.local_network_ip, c.local_network_gateway, c.vpn_network_ip,       c.vpn_server_ip,
          c.vpn_dns_ip,       c.local_network_index,   c.local_network_metric, c.network_if_index};
}

void Preset(SplitConfig& c) {
  c.local_network_ip = "old-ip";
  c.local_network_gateway = "old-gw";
  c.local_network_index = 99;
  c.local_network_metric = 98;
  c.vpn_network_ip = "old-vpn";
  c.vpn_server_ip = "old-server";
  c.vpn_dns_ip = "old-dns";
  c.network_if_index = 97;
}

TEST_F(SplitConfigTest, UserConfigReadsTheInterfaceTowardsTheInternet) {
  SplitConfig config;
  EXPECT_EQ(config.UpdateUserConfig(), 0u);
  EXPECT_EQ(config.local_network_ip, "192.168.1.100");
  EXPECT_EQ(config.local_network_index, 7u);
  EXPECT_EQ(config.local_network_metric, 25u);
  EXPECT_EQ(config.local_network_gateway, "192.168.1.1");
  EXPECT_TRUE(config.local_network_mask.empty());
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(SplitConfigTest, UserConfigFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    DWORD result;
    Fields expected;  // after Preset
    std::vector<Line> log;
  };
  const Fields preset{"old-ip", "old-gw", "old-vpn", "old-server", "old-dns", 99, 98, 97};
  const Case cases[] = {
      {"no route to the internet: nothing changes",
       [] { winsim::network::SetOperStatus(7, IfOperStatusDown); },
       ERROR_NETWORK_UNREACHABLE,
       preset,
       {{plog::error, "common::config::SplitConfig::UpdateUserConfig",
         "local network not accessable to internet"}}},
      {"metric unreadable: 0",
       [] { winsim::wfp::InjectResult("GetIpInterfaceEntry", ERROR_NOT_FOUND); },
       0,
       {"192.168.1.100", "192.168.1.1", "old-vpn", "old-server", "old-dns", 7, 0, 97},
       {{plog::error, "GetNetworkMetric", "GetIpInterfaceEntry() error 1168"}}},
      {"adapter information unreadable: no gateway",
       [] { winsim::wfp::InjectResult("GetAdaptersInfo", ERROR_NO_DATA); },
       0,
       {"192.168.1.100", "", "old-vpn", "old-server", "old-dns", 7, 25, 97},
       {{plog::error, "GetNetworkGateway", "GetNetworkInfo() error 232"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    log_.lines.clear();
    c.arrange();
    SplitConfig config;
    Preset(config);
    EXPECT_EQ(config.UpdateUserConfig(), c.result);
    EXPECT_EQ(FieldsOf(config), c.expected);
    EXPECT_EQ(log_.lines, c.log);
    winsim::wfp::ClearInjectedResults();
  }
}

TEST_F(SplitConfigTest, LocalConfigTakesTheFirstIpv4EntryOfEachValue) {
  struct Case {
    const char* name;
    std::string conf;
    std::string vpn_ip, dns_ip, server_ip;
    bool on_tunnel;  // network_if_index is the tunnel's
  };
  const Case cases[] = {
      {"usual file",
       "[Interface]\nAddress = 10.0.0.2/32\nDNS = 10.0.0.1\n[Peer]\n"
       "Endpoint = 203.0.113.5:51820\n",
       "10.0.0.2", "10.0.0.1", "203.0.113.5", true},
      {"lists with IPv6 first",
       "[Interface]\r\nAddress = fd00::2/128, 10.0.0.2/32\r\nDNS = 2001:4860::8888,1.1.1.1, "
       "8.8.8.8\r\n[Peer]\r\nEndpoint = [2001:db8::1]:51820\r\n",
       "10.0.0.2", "1.1.1.1", "", true},
      {"endpoint without port, names in any case",
       "[INTERFACE]\naddress=10.0.0.2\n[peer]\nENDPOINT=203.0.113.5\n", "10.0.0.2", "",
       "203.0.113.5", true},
      {"nothing IPv4: empty texts, no interface",
       "[Interface]\nAddress = fd00::2/128\nDNS = dns.example\n[Peer]\n"
       "Endpoint = vpn.example:51820\n",
       "", "", "", false},
      {"address no adapter carries", "[Interface]\nAddress = 10.9.9.9/32\n", "10.9.9.9", "", "",
       false},
      {"comments and blanks",
       "; written by the app\n\n[Interface]\n;Address = 10.7.7.7\n"
       "  Address\t=\t10.0.0.2/32  \n",
       "10.0.0.2", "", "", true},
      // Windows' reader keeps an inline "#" comment in the value; WireGuard does not.
      {"inline comments",
       "[Interface]\nAddress = 10.0.0.2 # tunnel\nDNS = 1.1.1.1 # x\n[Peer]\n"
       "Endpoint = 203.0.113.5:51820 #server\n",
       "10.0.0.2", "1.1.1.1", "203.0.113.5", true},
      {"comment right after the value", "[Interface]\nAddress = 10.0.0.2/32#t\nDNS=#1.1.1.1\n",
       "10.0.0.2", "", "", true},
      // 70 characters, cut to 63 inside "9.9.9.10": the cut "9.9.9.1" is another server.
      {"entry cut by the buffer is no entry",
       "[Interface]\nAddress = 10.0.0.2\n"
       "DNS = 2606:4700:4700::1111, 2606:4700:4700::1001, 2620:fe::9, 9.9.9.10\n",
       "10.0.0.2", "", "", true},
      {"entries before the cut stay",
       "[Interface]\nAddress = 10.0.0.2\n"
       "DNS = 2606:4700:4700::1111, 9.9.9.9, 2606:4700:4700::1001, 149.112.112.112\n",
       "10.0.0.2", "9.9.9.9", "", true},
      {"63 characters are whole",
       "[Interface]\nAddress = 10.0.0.2\n"
       "DNS = 2606:4700:4700::1111, 2606:4700:4700::1001, 2620:fe::9, 9.9.9.9\n",
       "10.0.0.2", "9.9.9.9", "", true},
      // Windows reads a UTF-8 signature as ANSI text of the first line: [Interface] is not
      // found there, and the tunnel's values read empty.
      {"UTF-8 signature before [Interface]",
       "\xEF\xBB\xBF[Interface]\nAddress = 10.0.0.2\nDNS = 10.0.0.1\n[Peer]\n"
       "Endpoint = 203.0.113.5:51820\n",
       "", "", "203.0.113.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    const std::uint32_t tunnel = AddTunnel();
    WriteConf(c.conf);
    SplitConfig config;
    config.protocol = common::config::kSplitProtocolWireGuard;
    Preset(config);
    log_.lines.clear();
    // Without the tunnel's address on its adapter the run fails, keeping what it read.
    EXPECT_EQ(config.UpdateLocalConfig(),
              c.on_tunnel ? 0 : common::config::kSplitConfigNoTunnelAddress);
    EXPECT_EQ(config.vpn_network_ip, c.vpn_ip);
    EXPECT_EQ(config.vpn_dns_ip, c.dns_ip);
    EXPECT_EQ(config.vpn_server_ip, c.server_ip);
    EXPECT_EQ(config.network_if_index, c.on_tunnel ? tunnel : 0u);
    EXPECT_EQ(config.local_network_ip, "old-ip");  // the local side is not this step's
    std::vector<std::string> errors;
    for (const Line& line : log_.lines) {
      if (line.severity == plog::error) errors.push_back(line.message);
    }
    const std::string no_address = "conf file gives no tunnel address: ";
    if (c.on_tunnel) {
      EXPECT_EQ(errors, std::vector<std::string>());
    } else if (c.vpn_ip.empty()) {
      ASSERT_EQ(errors.size(), 1u);
      ASSERT_EQ(errors[0].rfind(no_address, 0), 0u) << errors[0];
      EXPECT_EQ(Resolved(errors[0].substr(no_address.size())),
                common::text::Utf8FromWide(kConfPath));
    } else {
      EXPECT_EQ(errors,
                std::vector<std::string>{"no net interface has the tunnel address: " + c.vpn_ip});
    }
  }
}

TEST_F(SplitConfigTest, LocalConfigResults) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::int32_t protocol;
    int result;
    std::vector<std::string> errors;  // ERROR lines of UpdateLocalConfig
  };
  const std::string missing = "conf file not exist: <path>";  // the machine's own path
  const Case cases[] = {
      {"no tunnel adapter", [] {}, 4, 10002, {"VPN net interface not ready"}},
      {"tunnel adapter down",
       [] { AddTunnel(L"ORVANE-WireGuard", "10.0.0.2", false); },
       4,
       10002,
       {"VPN net interface not ready"}},
      {"leaf connection", [] { AddTunnel(); }, 1, 10001, {}},
      {"no file", [] { AddTunnel(); }, 4, 10003, {missing}},
      {"folder in place of the file",
       [] {
         AddTunnel();
         winsim::testing::MakeMachineFolder(kConfPath);
       },
       4,
       10003,
       {missing}},
      {"nobody at the console",
       [] {
         AddTunnel();
         WriteConf("[Interface]\nAddress = 10.0.0.2\n");
         winsim::sessions::SetSessions(winsim::sessions::kNoConsoleSession,
                                       {{0, "Services", 4, ""}});
       },
       4,
       10003,
       {"conf file not exist: ORVANE-WireGuard.conf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    log_.lines.clear();
    sleeps_.clear();
    c.arrange();
    SplitConfig config;
    config.protocol = c.protocol;
    Preset(config);
    const Fields before = FieldsOf(config);
    EXPECT_EQ(config.UpdateLocalConfig(), c.result);
    EXPECT_EQ(FieldsOf(config), before);
    std::vector<std::string> errors;
    for (const Line& line : log_.lines) {
      if (line.function == "common::config::SplitConfig::UpdateLocalConfig" &&
          line.severity == plog::error) {
        errors.push_back(line.message);
        const std::string prefix = "conf file not exist: ";
        if (line.message.rfind(prefix, 0) == 0 &&
            Resolved(line.message.substr(prefix.size())) ==
                common::text::Utf8FromWide(kConfPath)) {
          errors.back() = prefix + "<path>";
        }
      }
    }
    EXPECT_EQ(errors, c.errors);
    // Ten tries a second apart when the adapter never comes, none otherwise.
    EXPECT_EQ(sleeps_, c.result == 10002 ? std::vector<std::uint32_t>(10, 1000)
                                         : std::vector<std::uint32_t>{});
  }
}

// Windows binds the tunnel's address a moment after the adapter appears: the wait goes on until
// the address is there, so the tunnel's index is found by it.
TEST_F(SplitConfigTest, AdapterWaitLastsUntilTheTunnelHasItsAddress) {
  winsim::network::Adapter bare;
  bare.friendly_name = L"ORVANE-WireGuard";
  bare.type = IF_TYPE_PROP_VIRTUAL;
  bare.metric = 5;
  const std::uint32_t tunnel = winsim::network::AddAdapterAtNextIndex(bare);
  on_sleep_ = [tunnel](std::size_t sleeps) {
    if (sleeps != 2) return;
    winsim::network::Adapter bound = *winsim::network::FindAdapter(tunnel);
    bound.ipv4 = {{"10.0.0.2", 32}};
    winsim::network::AddAdapter(bound);
  };
  WriteConf("[Interface]\nAddress = 10.0.0.2/32\n");
  SplitConfig config;
  config.protocol = common::config::kSplitProtocolWireGuard;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(config.UpdateLocalConfig(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "find net dev: orvane-wireguard\n");
  EXPECT_EQ(sleeps_, (std::vector<std::uint32_t>{1000, 1000}));
  EXPECT_EQ(config.vpn_network_ip, "10.0.0.2");
  EXPECT_EQ(config.network_if_index, tunnel);

  // An address that never comes: ten tries, then 10002 as for no adapter at all.
  winsim::testing::FreshMachine machine;
  winsim::network::AddAdapterAtNextIndex(bare);
  on_sleep_ = nullptr;
  sleeps_.clear();
  EXPECT_EQ(common::config::WaitForVpnAdapter(), 10002);
  EXPECT_EQ(sleeps_.size(), 10u);
}

// Adapters appear while the tunnel comes up, between the size query and the read: the reads ask
// again, and a table that never stops growing is a failure, never an empty list.
TEST_F(SplitConfigTest, AdapterReadsFollowATableThatGrowsWhileItIsRead) {
  const std::uint32_t tunnel = AddTunnel();
  WriteConf("[Interface]\nAddress = 10.0.0.2/32\n");
  const auto grow_once = [](const char* function) {
    winsim::network::ChangeAfterSizeAnswer(function, [] {
      winsim::network::Adapter other;
      other.friendly_name = L"Wi-Fi";
      other.ipv4 = {{"10.1.1.5", 24}};
      winsim::network::AddAdapterAtNextIndex(other);
    });
  };
  SplitConfig config;
  config.protocol = common::config::kSplitProtocolWireGuard;
  grow_once("GetAdaptersAddresses");
  ASSERT_EQ(config.UpdateLocalConfig(), 0);
  EXPECT_EQ(config.network_if_index, tunnel);

  grow_once("GetAdaptersAddresses");
  grow_once("GetAdaptersInfo");
  ASSERT_EQ(config.UpdateUserConfig(), 0u);
  EXPECT_EQ(config.local_network_index, 7u);
  EXPECT_EQ(config.local_network_ip, "192.168.1.100");
  EXPECT_EQ(config.local_network_gateway, "192.168.1.1");

  // Growing before every read.
  std::function<void()> grow;
  const auto arm = [&grow](const char* function) {
    grow = [&grow, function] {
      winsim::network::Adapter other;
      other.friendly_name = L"Growing";
      other.ipv4 = {{"10.2.2.5", 24}};
      winsim::network::AddAdapterAtNextIndex(other);
      winsim::network::ChangeAfterSizeAnswer(function, grow);
    };
    winsim::network::ChangeAfterSizeAnswer(function, grow);
  };
  arm("GetAdaptersAddresses");
  std::vector<NetworkAdapter> adapters;
  EXPECT_EQ(common::config::GetNetworkAdapters(adapters),
            static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_TRUE(adapters.empty());
  // The tunnel's side then says why its index reads 0 (growing once the adapter wait has read).
  winsim::network::ClearSizeAnswerChanges();
  winsim::network::ChangeAfterSizeAnswer("GetAdaptersAddresses",
                                         [&arm] { arm("GetAdaptersAddresses"); });
  log_.lines.clear();
  EXPECT_EQ(config.UpdateLocalConfig(), common::config::kSplitConfigNoTunnelAddress);
  EXPECT_EQ(config.network_if_index, 0u);
  EXPECT_EQ(log_.lines,
            (std::vector<Line>{{plog::error, "common::config::SplitConfig::UpdateLocalConfig",
                                "GetNetworkAdapters() error 111"},
                               {plog::error, "common::config::SplitConfig::UpdateLocalConfig",
                                "no net interface has the tunnel address: 10.0.0.2"}}));
  winsim::network::ClearSizeAnswerChanges();
  arm("GetAdaptersInfo");
  log_.lines.clear();
  std::string gateway = "old";
  EXPECT_EQ(common::config::GetNetworkGateway(7, gateway),
            static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(gateway, "");
  EXPECT_EQ(log_.lines,
            (std::vector<Line>{{plog::error, "GetNetworkGateway", "GetNetworkInfo() error 111"}}));
  winsim::network::ClearSizeAnswerChanges();
}

TEST_F(SplitConfigTest, AdapterWaitEndsWhenTheTunnelAppears) {
  on_sleep_ = [](std::size_t sleeps) {
    if (sleeps == 3) AddTunnel(L"My ORVANE-Tunnel");
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(common::config::WaitForVpnAdapter(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "find net dev: my orvane-tunnel\n");
  EXPECT_EQ(sleeps_, (std::vector<std::uint32_t>{1000, 1000, 1000}));
}

TEST_F(SplitConfigTest, AdapterListHoldsUpAdaptersWithTheirIpv4Addresses) {
  winsim::network::Adapter second;
  second.friendly_name = L"Wi-Fi";
  second.ipv4 = {{"10.1.1.5", 24}, {"10.1.2.5", 24}};
  second.ipv6 = {{"fe80::1", 64}};
  const std::uint32_t wifi = winsim::network::AddAdapterAtNextIndex(second);
  AddTunnel(L"ORVANE-WireGuard", "10.0.0.2", false);
  std::vector<NetworkAdapter> adapters{{L"kept", {}, 42}};
  ASSERT_EQ(common::config::GetNetworkAdapters(adapters), 0u);
  ASSERT_EQ(adapters.size(), 4u);  // appended after what was there
  EXPECT_EQ(adapters[1].friendly_name, L"Loopback Pseudo-Interface 1");
  EXPECT_EQ(adapters[1].ipv4, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(adapters[2].friendly_name, L"Ethernet");
  EXPECT_EQ(adapters[2].index, 7u);
  EXPECT_EQ(adapters[2].ipv4, std::vector<std::string>{"192.168.1.100"});
  EXPECT_EQ(adapters[3].index, wifi);
  EXPECT_EQ(adapters[3].ipv4, (std::vector<std::string>{"10.1.1.5", "10.1.2.5"}));

  winsim::wfp::InjectResult("GetAdaptersAddresses", ERROR_NOT_SUPPORTED);
  std::vector<NetworkAdapter> none;
  EXPECT_EQ(common::config::GetNetworkAdapters(none), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(none.empty());
}

TEST_F(SplitConfigTest, FindAdapterByIpTakesTheLastMatch) {
  const std::vector<NetworkAdapter> adapters{
      {L"a", {"10.0.0.1", "10.0.0.2"}, 3}, {L"b", {"10.0.0.3"}, 4}, {L"c", {"10.0.0.2"}, 5}};
  NetworkAdapter found{L"untouched", {}, 1};
  EXPECT_EQ(common::config::FindAdapterByIp(adapters, "10.0.0.2", found), 0u);
  EXPECT_EQ(found.index, 5u);
  NetworkAdapter none{L"untouched", {}, 1};
  EXPECT_EQ(common::config::FindAdapterByIp(adapters, "10.0.0.2/32", none),
            static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
  EXPECT_EQ(none.friendly_name, L"untouched");
}

TEST_F(SplitConfigTest, GatewayOfAnInterface) {
  const std::uint32_t tunnel = AddTunnel();
  struct Case {
    std::uint32_t index;
    DWORD result;
    std::string gateway;
  };
  const Case cases[] = {
      {7, 0, "192.168.1.1"},
      {tunnel, 0, "0.0.0.0"},    // no gateway, as Windows shows it
      {1, ERROR_NOT_FOUND, ""},  // the loopback is not in the adapter information
      {4242, ERROR_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    log_.lines.clear();
    std::string gateway = "old";
    EXPECT_EQ(common::config::GetNetworkGateway(c.index, gateway), c.result);
    EXPECT_EQ(gateway, c.gateway);
    if (c.result == 0) {
      EXPECT_TRUE(log_.lines.empty());
    } else {
      EXPECT_EQ(
          log_.lines,
          (std::vector<Line>{{plog::error, "GetNetworkGateway", "GetNetworkInfo() error 1168"}}));
    }
  }
}

TEST_F(SplitConfigTest, IniValuesAreCutTo63Characters) {
  const std::string seventy(70, 'x');
  WriteConf("[Interface]\nPrivateKey = " + seventy + "\nDNS = 10.0.0.1\n");
  const std::wstring path = kConfPath;
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    std::string value;
  };
  const Case cases[] = {{L"Interface", L"PrivateKey", std::string(63, 'x')},
                        {L"interface", L"dns", "10.0.0.1"},
                        {L"Peer", L"DNS", ""},
                        {L"Interface", L"Address", ""}};
  for (const Case& c : cases) {
    std::string value = "old";
    EXPECT_EQ(common::config::ReadIniString(path.c_str(), c.section, c.key, value),
              c.value.size() < 63);
    EXPECT_EQ(value, c.value);
  }
  std::string value = "old";
  common::config::ReadIniString(L"C:\\no\\such\\file.conf", L"Interface", L"DNS", value);
  EXPECT_EQ(value, "");
}

TEST_F(SplitConfigTest, DumpConfigWritesEveryFieldInOrder) {
  SplitConfig config;
  config.protocol = 4;
  config.mode = 2;
  config.apps = {L"C:\\Games\\game.exe", L"C:\\Program Files\\ORVANE\\orvane.exe"};
  config.ips = {"1.2.3.4"};
  config.local_network_ip = "192.168.1.100";
  config.local_network_gateway = "192.168.1.1";
  config.local_network_index = 7;
  config.local_network_metric = 25;
  config.vpn_network_ip = "10.0.0.2";
  config.vpn_server_ip = "203.0.113.5";
  config.vpn_dns_ip = "10.0.0.1";
  config.network_if_index = 12;
  config.DumpConfig();
  const char* const expected[] = {"---------------",
                                  "split_config.protocol: 4",
                                  "split_config.mode: 2",
                                  "split_config.local_network_ip: 192.168.1.100",
                                  "split_config.local_network_mask: ",
                                  "split_config.local_network_gateway: 192.168.1.1",
                                  "split_config.local_network_index: 7",
                                  "split_config.local_network_metric: 25",
                                  "split_config.vpn_network_ip: 10.0.0.2",
                                  "split_config.vpn_server_ip: 203.0.113.5",
                                  "split_config.vpn_dns_ip: 10.0.0.1",
                                  "split_config.network_if_index: 12",
                                  "apps: ",
                                  "-- C:\\Games\\game.exe",
                                  "-- C:\\Program Files\\ORVANE\\orvane.exe",
                                  "ips: ",
                                  "-- 1.2.3.4",
                                  "---------------"};
  std::vector<Line> want;
  for (const char* m : expected) {
    want.push_back({plog::info, "common::config::SplitConfig::DumpConfig", m});
  }
  EXPECT_EQ(log_.lines, want);
}

}  // namespace
