// The plugin host's script commands.
#include "script.h"

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <thread>

#include "value_text.h"

namespace plugin_host {
namespace {
using flutter::EncodableValue;
using winsim::flutter::DartInbound;

const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

// Splits off the first `count` blank-separated words; the rest of the line stays whole, so a
// value may contain blanks.
std::vector<std::string> Words(const std::string& line, std::size_t count, std::string* rest) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (words.size() < count) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) break;
    const std::size_t end = line.find_first_of(" \t", pos);
    words.push_back(line.substr(pos, end - pos));
    pos = end;
    if (end == std::string::npos) break;
  }
  if (rest != nullptr) {
    pos = pos == std::string::npos ? line.size() : line.find_first_not_of(" \t", pos);
    *rest = pos == std::string::npos ? "" : line.substr(pos);
    while (!rest->empty() && (rest->back() == ' ' || rest->back() == '\t' || rest->back() == '\r'))
      rest->pop_back();
  }
  return words;
}

std::optional<long> Number(const std::string& text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// How a reply reads: "success <value>", "error <code> <message> <details>", "not implemented".
std::string DescribeReply(const std::vector<std::uint8_t>& data) {
  std::string text;
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) {
        text = "success " + (value ? FormatValue(*value) : std::string("null"));
      },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        text = "error " + FormatValue(EncodableValue(code)) + " " +
               FormatValue(EncodableValue(message)) + " " +
               (details ? FormatValue(*details) : std::string("null"));
      },
      [&] { text = "not implemented"; });
  if (!Codec().DecodeAndProcessResponseEnvelope(data.empty() ? nullptr : data.data(), data.size(),
                                                &result))
    return "malformed reply";
  return text;
}

}  // namespace

void Printer::Line(const std::string& text) {
  std::lock_guard lock(mutex_);
  out_ << text << std::endl;
}

Script::Script(FlutterDesktopEngineRef engine, Printer& printer, std::chrono::milliseconds timeout,
               Loader loader)
    : engine_(engine), printer_(printer), timeout_(timeout), loader_(std::move(loader)) {}

void Script::Fail(const std::string& text) {
  ++failures_;
  printer_.Line(text);
}

bool Script::Execute(const std::string& line) {
  std::string rest;
  const std::vector<std::string> head = Words(line, 1, &rest);
  if (head.empty() || head[0][0] == '#') return true;
  const std::string& command = head[0];

  if (command == "quit") return false;
  if (command == "echo") {
    printer_.Line(rest);
    return true;
  }
  if (command == "load") {
    const std::vector<std::string> words = Words(rest, 2, nullptr);
    if (words.empty()) {
      Fail("usage: load <library> [<export>]");
    } else if (!loader_(words[0], words.size() > 1 ? words[1] : std::string())) {
      ++failures_;
    }
    return true;
  }
  if (command == "call" || command == "listen" || command == "cancel") {
    std::string argument;
    const std::size_t needed = command == "call" ? 2 : 1;
    const std::vector<std::string> words = Words(rest, needed, &argument);
    if (words.size() < needed) {
      Fail(
          "usage: call <channel> <method> [<value>] | listen <channel> [<value>] | cancel "
          "<channel> [<value>]");
      return true;
    }
    const std::string method = command == "call" ? words[1] : command;
    if (command == "listen") listening_.insert(words[0]);
    Call(words[0], method, argument);
    if (command == "cancel") listening_.erase(words[0]);
    return true;
  }
  if (command == "wait") {
    Wait(Words(rest, 2, nullptr));
    return true;
  }
  if (command == "sleep") {
    const std::optional<long> ms = Number(rest);
    if (!ms) {
      Fail("usage: sleep <milliseconds>");
      return true;
    }
    PumpUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(*ms));
    return true;
  }
  Fail("unknown command: " + command);
  return true;
}

void Script::Call(const std::string& channel, const std::string& method,
                  const std::string& argument) {
  std::unique_ptr<EncodableValue> value;
  if (!argument.empty()) {
    std::string error;
    std::optional<EncodableValue> parsed = ParseValue(argument, &error);
    if (!parsed) {
      Fail("not a value: " + argument + (error.empty() ? "" : " (" + error + ")"));
      return;
    }
    value = std::make_unique<EncodableValue>(std::move(*parsed));
  }
  flutter::MethodCall<EncodableValue> call(method, std::move(value));
  std::vector<std::uint8_t> message = *Codec().EncodeMethodCall(call);
  const std::uint64_t id = winsim::flutter::DartSendMessage(engine_, channel, std::move(message));
  const std::string label = channel + "." + method;
  if (!PumpUntil([&] { return replies_.count(id) != 0; }, Clock::now() + timeout_)) {
    Fail(label + " -> no reply within " + std::to_string(timeout_.count()) + " ms");
    return;
  }
  const std::string reply = DescribeReply(replies_[id]);
  replies_.erase(id);
  printer_.Line(label + " -> " + reply);
  if (reply == "malformed reply") ++failures_;
}

void Script::Wait(const std::vector<std::string>& words) {
  const std::optional<long> count = words.empty() ? std::nullopt : Number(words[0]);
  const std::optional<long> ms =
      words.size() > 1 ? Number(words[1]) : std::optional<long>(timeout_.count());
  if (!count || !ms) {
    Fail("usage: wait <events> [<timeout ms>]");
    return;
  }
  const std::size_t target = events_consumed_ + static_cast<std::size_t>(*count);
  if (!PumpUntil([&] { return events_seen_ >= target; },
                 Clock::now() + std::chrono::milliseconds(*ms))) {
    Fail("wait -> " + std::to_string(events_seen_ - events_consumed_) + " of " +
         std::to_string(*count) + " events within " + std::to_string(*ms) + " ms");
    events_consumed_ = events_seen_;
    return;
  }
  events_consumed_ = target;
  printer_.Line("wait -> " + std::to_string(*count) + " events");
}

bool Script::PumpUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    DartInbound inbound;
    if (winsim::flutter::DartReceive(
            engine_, &inbound,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                std::chrono::milliseconds(1)))
      Handle(inbound);
  }
}

void Script::Handle(DartInbound& inbound) {
  if (inbound.kind == DartInbound::Kind::kReply) {
    replies_[inbound.id] = std::move(inbound.data);
    return;
  }
  if (listening_.count(inbound.channel) != 0) {
    PrintEvent(inbound.channel, inbound.data);
  } else {
    PrintNativeCall(inbound.channel, inbound.data);
  }
  // Nothing on the Dart side answers with data: native callers see an empty reply.
  winsim::flutter::DartRespond(engine_, inbound.id, {});
}

void Script::PrintEvent(const std::string& channel, const std::vector<std::uint8_t>& data) {
  ++events_seen_;
  if (data.empty()) {
    printer_.Line("event " + channel + " end of stream");
    return;
  }
  printer_.Line("event " + channel + " " + DescribeReply(data));
}

void Script::PrintNativeCall(const std::string& channel, const std::vector<std::uint8_t>& data) {
  auto call = Codec().DecodeMethodCall(data);
  if (!call) {
    printer_.Line("message " + channel + " (" + std::to_string(data.size()) + " bytes)");
    return;
  }
  printer_.Line("invoke " + channel + "." + call->method_name() + " " +
                (call->arguments() ? FormatValue(*call->arguments()) : std::string("null")));
}

}  // namespace plugin_host
