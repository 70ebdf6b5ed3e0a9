#include <gtest/gtest.h>

#include <string>

#include "wg_config.h"

namespace {

using namespace std::string_literals;
using wg_quick::IpPrefix;
using wg_quick::ParseConfig;

constexpr char kPrivate[] = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
constexpr char kPublic[] = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

TEST(WgConfig, ReadsTheFormatWithCommentsCaseAndLists) {
  const std::string text = std::string("# written by the service\r\n") +
                           "[INTERFACE]\r\n"
                           "privatekey = " + kPrivate + "  # trailing comment\r\n"
                           "Address = 10.66.0.2/32, fd00:66::2/64\r\n"
                           "  DNS=10.66.0.1,games.example\r\n"
                           "MTU = 1380\r\n"
                           "\r\n"
                           "[Peer]\r\n"
                           "PublicKey = " + kPublic + "\r\n"
                           "AllowedIPs = 0.0.0.0/0, ::/0\r\n"
                           "Endpoint = [2001:db8::9]:51820\r\n"
                           "PersistentKeepalive = off\r\n"
                           "[peer]\r\n"
                           "publickey=" + kPublic + "\r\n"
                           "endpoint = node.example.net:443\r\n"
                           "AllowedIPs = 192.0.2.7";
  const wg_quick::ParseResult result = ParseConfig(text);
  ASSERT_TRUE(result.ok) << result.error;
  const wg_quick::Config& config = result.config;
  EXPECT_EQ(config.interface.private_key[0], 0xC8);  // 'y' 'A' -> 110010 000000
  EXPECT_EQ(config.interface.addresses,
            (std::vector<IpPrefix>{{"10.66.0.2", 32, false}, {"fd00:66::2", 64, true}}));
  EXPECT_EQ(config.interface.dns, (std::vector<std::string>{"10.66.0.1", "games.example"}));
  EXPECT_EQ(config.interface.mtu, 1380);
  EXPECT_TRUE(config.interface.hooks.empty());
  ASSERT_EQ(config.peers.size(), 2u);
  EXPECT_EQ(config.peers[0].allowed_ips,
            (std::vector<IpPrefix>{{"0.0.0.0", 0, false}, {"::", 0, true}}));
  EXPECT_EQ(config.peers[0].endpoint, (wg_quick::Endpoint{"2001:db8::9", 51820}));
  EXPECT_EQ(config.peers[1].endpoint, (wg_quick::Endpoint{"node.example.net", 443}));
  EXPECT_EQ(config.peers[1].allowed_ips, (std::vector<IpPrefix>{{"192.0.2.7", 32, false}}));
}

TEST(WgConfig, HooksAreReadInAnyCaseAndNeverMoreThanNamed) {
  const std::string text = std::string("[Interface]\nPrivateKey = ") + kPrivate +
                           "\npreup = touch /tmp/x\nPOSTUP=a\nPreDown = b\npostDown = c\n";
  const wg_quick::ParseResult result = ParseConfig(text);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.config.interface.hooks,
            (std::vector<std::string>{"preup", "postup", "predown", "postdown"}));
}

TEST(WgConfig, RefusesWhatTheToolWouldRefuseAndNeverQuotesAKey) {
  const std::string head = std::string("[Interface]\nPrivateKey = ") + kPrivate + "\n";
  const std::string short_key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBm=";
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty text", "", "no [Interface] section"},
      {"no private key", "[Interface]\nAddress = 10.0.0.2/32\n", "no PrivateKey"},
      {"empty value", head + "Table =\n", "key has no value on line 3"},
      {"empty value of a peer", head + "[Peer]\nPublicKey = " + kPublic + "\nEndpoint=\n",
       "key has no value on line 5"},
      {"address with a NUL and more after it",
       head + "Address = 10.0.0.2\0junk/32\n"s, "Address is not an address"},
      {"DNS with a NUL and more after it", head + "DNS = 10.0.0.1\0x\n"s,
       "DNS is neither an address nor a domain"},
      {"UTF-16LE cut short", "\xFF\xFE[\0I"s, "not UTF-16LE"},
      {"UTF-16LE with a lone surrogate", "\xFF\xFE\x00\xD8[\0"s, "not UTF-16LE"},
      {"key of 31 bytes", "[Interface]\nPrivateKey = " + short_key + "\n", "PrivateKey is not a key on line 2"},
      {"key with padding bits", std::string("[Interface]\nPrivateKey = ") +
                                    "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmn=\n",
       "PrivateKey is not a key"},
      {"key outside a section", "PrivateKey = x\n", "key outside a section on line 1"},
      {"unknown section", head + "[Tunnel]\n", "unknown section on line 3"},
      {"unknown key", head + "Colour = blue\n", "unknown key in [Interface] on line 3"},
      {"no equals sign", head + "Address\n", "not a key = value line"},
      {"address prefix too long", head + "Address = 10.0.0.2/33\n", "Address is not an address"},
      {"address not an address", head + "Address = 10.0.0.256\n", "Address is not an address"},
      {"MTU too small", head + "MTU = 100\n", "MTU is out of range"},
      {"peer without key", head + "[Peer]\nAllowedIPs = 0.0.0.0/0\n", "[Peer] 1 has no PublicKey"},
      {"endpoint without port", head + "[Peer]\nPublicKey = " + kPublic + "\nEndpoint = 1.2.3.4\n",
       "Endpoint is not host:port"},
      {"endpoint port 0", head + "[Peer]\nPublicKey = " + kPublic + "\nEndpoint = 1.2.3.4:0\n",
       "Endpoint is not host:port"},
      {"IPv6 endpoint without brackets",
       head + "[Peer]\nPublicKey = " + kPublic + "\nEndpoint = ::1:51820\n",
       "Endpoint is not host:port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wg_quick::ParseResult result = ParseConfig(c.text);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("yAnz5"), std::string::npos);
  }
}

// As Windows editors save it: UTF-16LE after a byte-order mark, or UTF-8 after one.
TEST(WgConfig, ReadsUtf16AndUtf8TextsWithTheirByteOrderMarks) {
  const std::string text = std::string("[Interface]\r\nPrivateKey = ") + kPrivate +
                           "\r\nAddress = 10.66.0.2/32 # caf\xC3\xA9 \xF0\x9F\x98\x80\r\n";
  std::string utf16 = "\xFF\xFE";
  std::u16string units = u"[Interface]\r\nPrivateKey = ";
  for (const char c : std::string(kPrivate)) units += static_cast<char16_t>(c);
  units += u"\r\nAddress = 10.66.0.2/32 # caf\u00E9 \U0001F600\r\n";
  for (const char16_t unit : units) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  for (const std::string& bytes : {utf16, "\xEF\xBB\xBF" + text}) {
    const wg_quick::ParseResult result = ParseConfig(bytes);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.config.interface.private_key[0], 0xC8);
    EXPECT_EQ(result.config.interface.addresses,
              (std::vector<IpPrefix>{{"10.66.0.2", 32, false}}));
  }
}

// The tool takes a second [Interface] as more of the first.
TEST(WgConfig, ASecondInterfaceSectionGoesOnWithTheFirst) {
  const std::string text = std::string("[Interface]\nPrivateKey = ") + kPrivate +
                           "\nAddress = 10.66.0.2/32\n[Peer]\nPublicKey = " + kPublic +
                           "\n[Interface]\nAddress = fd00::2/64\nMTU = 1380\n";
  const wg_quick::ParseResult result = ParseConfig(text);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.config.interface.addresses,
            (std::vector<IpPrefix>{{"10.66.0.2", 32, false}, {"fd00::2", 64, true}}));
  EXPECT_EQ(result.config.interface.mtu, 1380);
  EXPECT_EQ(result.config.peers.size(), 1u);
}

TEST(WgConfig, TunnelNames) {
  for (const char* good : {"ORVANE-WireGuard", "wg0", "a_b=c+d.e", "abcdefghijabcdefghijabcdefghij12"})
    EXPECT_TRUE(wg_quick::ValidTunnelName(good)) << good;
  for (const char* bad : {"", "two words", "a/b", "abcdefghijabcdefghijabcdefghij123", "x\"y"})
    EXPECT_FALSE(wg_quick::ValidTunnelName(bad)) << bad;
}

}  // namespace
