// The redirect callouts, context and filters over the simulated engine: what each call adds and
// in which order, its console lines, the refused redirect addresses, and the failures that leave
// no half-made set.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plog/Log.h>

#include "rule_dump.h"
#include "split_filters/split_tunnel_network_filters.h"
#include "wfp_wrappers/provider.h"
#include "wfp_wrappers/session.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace {

using nlohmann::json;
using rules_testing::Filters;
using rules_testing::KeyText;
using rules_testing::Printed;
using rules_testing::Rule;
using rules_testing::RuleOf;
using Tamrel::Service::SplitTunneling::kBindRedirectCalloutKey;
using Tamrel::Service::SplitTunneling::kConnectRedirectCalloutKey;
using Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters;

constexpr DWORD kAlreadyExists = 0x80320009;  // FWP_E_ALREADY_EXISTS
constexpr GUID kZero{};

// Collects what is logged while it exists.
class LogCapture : public plog::IAppender {
 public:
  struct Line {
    plog::Severity severity;
    std::string function;
    std::string message;
  };
  LogCapture() : logger_(plog::debug) { logger_.addAppender(this); }
  void write(const plog::Record& record) override {
    lines.push_back({record.getSeverity(), record.getFunc(), record.getMessage()});
  }
  std::vector<Line> lines;

 private:
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_;
};

using Operation = DWORD (SplitTunnelNetworkFilters::*)(const std::vector<std::wstring>&,
                                                       const std::string&);

json Objects(const char* kind) { return winsim::wfp::DumpObjects()[kind]; }

json Find(const char* kind, const GUID& key) {
  for (const json& o : Objects(kind)) {
    if (o["key"] == KeyText(key)) return o;
  }
  return nullptr;
}

class SplitFiltersTest : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { winsim::wfp::ClearInjectedResults(); }

  static std::wstring MakeProgram(const std::wstring& name) {
    const std::wstring path = L"C:\\Games\\" + name;
    winsim::testing::PlantFile(path, "program");
    return path;
  }

  // Runs the operation on a fresh object and keeps it (its objects live as long as it does).
  DWORD Run(Operation op, const std::vector<std::wstring>& apps, const std::string& address,
            std::string* printed = nullptr) {
    filters_ = std::make_shared<SplitTunnelNetworkFilters>();
    DWORD res = 0;
    const std::string out = Printed([&] { res = ((*filters_).*op)(apps, address); });
    if (printed != nullptr) *printed = out;
    return res;
  }

  std::shared_ptr<SplitTunnelNetworkFilters> filters_;
};

TEST_F(SplitFiltersTest, EachModeRedirectsEveryListedProgramInItsLayerOrder) {
  const std::wstring game = MakeProgram(L"game.exe");
  const std::wstring tool = MakeProgram(L"tool.exe");
  struct Case {
    const char* name;
    Operation op;
    std::vector<const char*> layer_order;
  };
  const Case cases[] = {
      {"exclude (bypass): bind layer first",
       &SplitTunnelNetworkFilters::ExcludeApps,
       {"ALE_BIND_REDIRECT_V4", "ALE_BIND_REDIRECT_V4", "ALE_BIND_REDIRECT_V4",
        "ALE_CONNECT_REDIRECT_V4", "ALE_CONNECT_REDIRECT_V4", "ALE_CONNECT_REDIRECT_V4"}},
      {"include (route): connect layer first",
       &SplitTunnelNetworkFilters::IncludeApps,
       {"ALE_CONNECT_REDIRECT_V4", "ALE_CONNECT_REDIRECT_V4", "ALE_CONNECT_REDIRECT_V4",
        "ALE_BIND_REDIRECT_V4", "ALE_BIND_REDIRECT_V4", "ALE_BIND_REDIRECT_V4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Listed as given: the same program twice gets two filters on each layer.
    ASSERT_EQ(Run(c.op, {game, tool, game}, "10.1.2.3"), 0u);

    const json provider = Find("providers", filters_->sievra()->provider_guid());
    ASSERT_FALSE(provider.is_null());
    EXPECT_EQ(provider["name"], "Tamrel AG");
    EXPECT_EQ(provider["description"], "Tamrel Split Tunnel provider");
    EXPECT_EQ(provider["lifetime"], "dynamic");
    const json sublayer = Find("subLayers", filters_->sublayer()->sublayer_id());
    ASSERT_FALSE(sublayer.is_null());
    EXPECT_EQ(sublayer["name"], "Tamrel Split Tunnel filters");
    EXPECT_TRUE(sublayer["description"].is_null());
    EXPECT_EQ(sublayer["weight"], 10002);
    EXPECT_EQ(sublayer["lifetime"], "dynamic");

    struct CalloutRow {
      const GUID& key;
      const char* description;
      const char* layer;
    };
    for (const CalloutRow& row :
         {CalloutRow{kConnectRedirectCalloutKey, "Redirects network connections",
                     "FWPM_LAYER_ALE_CONNECT_REDIRECT_V4"},
          CalloutRow{kBindRedirectCalloutKey, "Redirects UDP network flow",
                     "FWPM_LAYER_ALE_BIND_REDIRECT_V4"}}) {
      const json callout = Find("callouts", row.key);
      ASSERT_FALSE(callout.is_null()) << row.layer;
      EXPECT_EQ(callout["name"], "Tamrel Split Tunnel callout");
      EXPECT_EQ(callout["description"], row.description);
      EXPECT_EQ(callout["layerName"], row.layer);
      EXPECT_NE(callout["flags"].get<unsigned>() & FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT, 0u);
      EXPECT_EQ(callout["lifetime"], "dynamic");
    }

    const json contexts = Objects("providerContexts");
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0]["name"], "Tamrel Split Tunnel redirect context");
    EXPECT_EQ(contexts[0]["description"],
              "Instructs the callout driver where to redirect network connections");
    EXPECT_EQ(contexts[0]["type"], FWPM_GENERAL_CONTEXT);
    EXPECT_EQ(contexts[0]["data"], "0a010203");  // network byte order
    EXPECT_EQ(contexts[0]["lifetime"], "dynamic");

    const std::vector<json> added = Filters();
    ASSERT_EQ(added.size(), c.layer_order.size());
    const std::vector<GUID>& kept = filters_->sublayer()->redirect_filters();
    ASSERT_EQ(kept.size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
      SCOPED_TRACE(i);
      const Rule rule = RuleOf(added[i]);
      EXPECT_EQ(rule, (Rule{"Tamrel Split Tunnel redirect app",
                            "Redirects network connections of the app", rule.layer, 4, 15,
                            "ALE_APP_ID 0 app"}));
      EXPECT_EQ(added[i]["layerName"], std::string("FWPM_LAYER_") + c.layer_order[i]);
      const bool bind = rule.layer == "ALE_BIND_REDIRECT_V4";
      EXPECT_EQ(added[i]["actionKey"],
                KeyText(bind ? kBindRedirectCalloutKey : kConnectRedirectCalloutKey));
      EXPECT_EQ(added[i]["providerContextKey"], contexts[0]["key"]);
      EXPECT_EQ(added[i]["subLayerKey"], sublayer["key"]);
      EXPECT_EQ(added[i]["lifetime"], "dynamic");
      EXPECT_EQ(added[i]["key"], KeyText(kept[i]));
    }

    // Everything goes with the object.
    Printed([&] { filters_.reset(); });
    const json dump = winsim::wfp::DumpObjects();
    for (const auto& [kind, objects] : dump.items()) EXPECT_TRUE(objects.empty()) << kind;
    EXPECT_EQ(winsim::wfp::OpenSessionCount(), 0u);
  }
}

TEST_F(SplitFiltersTest, ConsoleLinesOfARun) {
  std::string out;
  ASSERT_EQ(Run(&SplitTunnelNetworkFilters::ExcludeApps, {}, "192.168.1.100", &out), 0u);
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(filters_->sievra().get()));
  char sublayer[32];
  std::snprintf(sublayer, sizeof sublayer, "%p", static_cast<void*>(filters_->sublayer().get()));
  char engine[32];
  std::snprintf(engine, sizeof engine, "%p", filters_->sievra()->engine());
  const std::string expected =
      "SievraCreateDynamicSession() res 0\n"
      "Sievra::Create() over, _Sievra " +
      std::string(pointer) + "\n" + "Sievra::Create() over, _Sievra->provider_guid " +
      KeyText(filters_->sievra()->provider_guid()) + "\n" +
      "Sievra::CreateSublayer(): SievraCreateSublayer() start handle " + engine + "\n" +
      "Sievra::CreateSublayer(): SievraCreateSublayer() over\n" +
      "_Sievra->CreateSublayer() over, _subLayer " + sublayer + "\n" +
      "_Sievra->CreateSublayer() over, _subLayer->sublayer_id " +
      KeyText(filters_->sublayer()->sublayer_id()) + "\n" +
      "CreateConnectRedirectCallout() over\n"
      "CreateUDPRedirectCallout() over\n"
      "CommitTransaction() over\n";
  EXPECT_EQ(out, expected);
  // An empty list still gets its callouts and context.
  EXPECT_EQ(Objects("callouts").size(), 2u);
  EXPECT_EQ(Objects("providerContexts").size(), 1u);
  EXPECT_TRUE(Filters().empty());
}

TEST_F(SplitFiltersTest, AddressThatWouldRedirectToNowhereIsRefusedAndLogged) {
  const std::wstring game = MakeProgram(L"game.exe");
  struct Case {
    const char* address;
    const char* logged;
  };
  const Case cases[] = {
      {"", ""},
      {"not-an-address", "not-an-address"},
      {"0.0.0.0", "0.0.0.0"},
      {"10.1.2", "10.1.2"},
      {"10.1.2.3 ", "10.1.2.3 "},
      {"10.1.2.3\nFAKE LINE", "10.1.2.3\\nFAKE LINE"},
  };
  struct Mode {
    Operation op;
    const char* function;
  };
  const Mode modes[] = {
      {&SplitTunnelNetworkFilters::ExcludeApps,
       "Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters::ExcludeApps"},
      {&SplitTunnelNetworkFilters::IncludeApps,
       "Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters::IncludeApps"},
  };
  for (const Mode& mode : modes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.function) + " [" + c.address + "]");
      LogCapture log;
      EXPECT_EQ(Run(mode.op, {game}, c.address), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      const json dump = winsim::wfp::DumpObjects();
      for (const auto& [kind, objects] : dump.items()) EXPECT_TRUE(objects.empty()) << kind;
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].severity, plog::error);
      EXPECT_EQ(log.lines[0].function, mode.function);
      EXPECT_EQ(log.lines[0].message,
                std::string("redirect address refused, not an IPv4 address: ") + c.logged);
    }
  }
}

TEST_F(SplitFiltersTest, FailuresLeaveNoHalfSetAndAnswerTheirCode) {
  const std::wstring game = MakeProgram(L"game.exe");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    DWORD answer;
    std::size_t providers;  // provider and sublayer are added outside the transaction
    std::size_t sublayers;
  };
  const DWORD not_ready = SplitTunnelNetworkFilters::kNotInitialized;
  const Case cases[] = {
      {"session", [] { winsim::wfp::InjectResult("FwpmEngineOpen0", ERROR_ACCESS_DENIED); },
       not_ready, 0, 0},
      {"provider", [] { winsim::wfp::InjectResult("FwpmProviderAdd0", kAlreadyExists); }, not_ready,
       0, 0},
      {"sublayer", [] { winsim::wfp::InjectResult("FwpmSubLayerAdd0", kAlreadyExists); }, not_ready,
       1, 0},
      {"transaction", [] { winsim::wfp::InjectResult("FwpmTransactionBegin0", kAlreadyExists); },
       kAlreadyExists, 1, 1},
      {"connect callout", [] { winsim::wfp::InjectResult("FwpmCalloutAdd0", kAlreadyExists); },
       kAlreadyExists, 1, 1},
      {"context", [] { winsim::wfp::InjectResult("FwpmProviderContextAdd1", kAlreadyExists); },
       kAlreadyExists, 1, 1},
      {"commit", [] { winsim::wfp::InjectResult("FwpmTransactionCommit0", kAlreadyExists); },
       kAlreadyExists, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(Run(&SplitTunnelNetworkFilters::ExcludeApps, {game}, "10.1.2.3"), c.answer);
    winsim::wfp::ClearInjectedResults();
    EXPECT_EQ(Objects("providers").size(), c.providers);
    EXPECT_EQ(Objects("subLayers").size(), c.sublayers);
    EXPECT_TRUE(Objects("callouts").empty());
    EXPECT_TRUE(Objects("providerContexts").empty());
    EXPECT_TRUE(Filters().empty());
    Printed([&] { filters_.reset(); });
  }
}

TEST_F(SplitFiltersTest, CalloutsUnderTheFixedKeysExistOnlyOnce) {
  const std::wstring game = MakeProgram(L"game.exe");
  ASSERT_EQ(Run(&SplitTunnelNetworkFilters::ExcludeApps, {game}, "10.1.2.3"), 0u);
  auto first = filters_;
  // A second set while the first lives: the connect callout is refused, nothing of it remains.
  EXPECT_EQ(Run(&SplitTunnelNetworkFilters::IncludeApps, {game}, "10.8.0.2"), kAlreadyExists);
  EXPECT_EQ(Objects("callouts").size(), 2u);
  EXPECT_EQ(Objects("providerContexts").size(), 1u);
  EXPECT_EQ(Filters().size(), 2u);
  Printed([&] {
    filters_.reset();
    first.reset();
  });

  // Only the bind callout's key taken: the connect callout goes back out with the transaction.
  std::shared_ptr<Tamrel::NetworkFilter::Sievra> other;
  Printed([&] {
    const FWPM_DISPLAY_DATA0 display{const_cast<wchar_t*>(L"other"), nullptr};
    other = Tamrel::NetworkFilter::Sievra::Create(Tamrel::NetworkFilter::Session::OpenDynamic(),
                                                  &display, FALSE, nullptr);
    ASSERT_TRUE(other);
    GUID out{};
    ASSERT_EQ(other->CreateCallout(&display, &kBindRedirectCalloutKey, 4, &out, FALSE), 0u);
  });
  EXPECT_EQ(Run(&SplitTunnelNetworkFilters::ExcludeApps, {game}, "10.1.2.3"), kAlreadyExists);
  EXPECT_TRUE(Find("callouts", kConnectRedirectCalloutKey).is_null());
  EXPECT_TRUE(Filters().empty());
}

TEST_F(SplitFiltersTest, RedirectFilterThatWasNotAddedIsNotKept) {
  const std::wstring game = MakeProgram(L"game.exe");
  const std::wstring missing = L"C:\\Games\\missing.exe";
  ASSERT_EQ(Run(&SplitTunnelNetworkFilters::ExcludeApps, {}, "10.1.2.3"), 0u);
  auto& sublayer = *filters_->sublayer();
  const FWPM_DISPLAY_DATA0 display{const_cast<wchar_t*>(L"redirect"), nullptr};

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const std::wstring& path;
    DWORD answer;
    std::string printed;
  };
  const Case cases[] = {
      {"program that does not exist", [] {}, missing, static_cast<DWORD>(ERROR_INVALID_PARAMETER),
       "excption Application id resolution failed\n"},
      {"engine refuses", [] { winsim::wfp::InjectResult("FwpmFilterAdd0", kAlreadyExists); }, game,
       kAlreadyExists, ""},
      {"key not made", [] { winsim::wfp::InjectResult("UuidCreate", 1739); }, game, 1739u, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    GUID out{};
    DWORD res = 0;
    EXPECT_EQ(Printed([&] {
                res = sublayer.CreateRedirectAppFilter(&display, 6, &kConnectRedirectCalloutKey,
                                                       nullptr, c.path, &out);
              }),
              c.printed);
    EXPECT_EQ(res, c.answer);
    EXPECT_EQ(out, kZero);
    EXPECT_TRUE(sublayer.redirect_filters().empty());
    winsim::wfp::ClearInjectedResults();
  }
  EXPECT_TRUE(Filters().empty());

  // Through a run: the other programs still get theirs, and only theirs are kept.
  ASSERT_EQ(Run(&SplitTunnelNetworkFilters::IncludeApps, {missing, game}, "10.8.0.2"), 0u);
  EXPECT_EQ(Filters().size(), 2u);
  EXPECT_EQ(filters_->sublayer()->redirect_filters().size(), 2u);
}

}  // namespace
