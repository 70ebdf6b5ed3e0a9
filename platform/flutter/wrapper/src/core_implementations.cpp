// The wrapper's links to the C API: the messenger and the reply of an incoming message.
#include <iostream>
#include <memory>

#include "binary_messenger_impl.h"
#include "flutter/engine_method_result.h"

namespace flutter {
namespace {

// The engine calls this for each message on the channel; user_data is the handler stored in
// BinaryMessengerImpl::handlers_, and the reply answers through the engine's response handle.
void ForwardToHandler(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                      void* user_data) {
  auto* handler = static_cast<BinaryMessageHandler*>(user_data);
  const FlutterDesktopMessageResponseHandle* response_handle = message->response_handle;
  BinaryReply reply = [messenger, response_handle](const uint8_t* reply_data, size_t reply_size) {
    FlutterDesktopMessengerSendResponse(messenger, response_handle, reply_data, reply_size);
  };
  (*handler)(message->message, message->message_size, std::move(reply));
}

// user_data is the heap BinaryReply that Send released; the unique_ptr frees it after this single
// call.
void ForwardReply(const uint8_t* data, size_t data_size, void* user_data) {
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user_data));
  (*reply)(data, data_size);
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger)
    : messenger_(core_messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* message,
                               size_t message_size, BinaryReply reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
    return;
  }
  // Kept on the heap because the reply runs after Send returns; if the engine refuses the send,
  // captured still owns it and frees it here.
  auto captured = std::make_unique<BinaryReply>(std::move(reply));
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message, message_size,
                                           ForwardReply, captured.get())) {
    captured.release();  // ForwardReply owns it now
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  if (!handler) {
    // The engine callback is cleared before the handler is erased, so the engine is never left
    // pointing at a freed handler.
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  // operator[] reuses an existing node for the channel, and std::map nodes never move, so the
  // address handed to the engine stays valid when a handler is replaced.
  BinaryMessageHandler& stored = handlers_[channel];
  stored = std::move(handler);
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), ForwardToHandler, &stored);
}

namespace internal {

ReplyManager::ReplyManager(BinaryReply reply_handler) : reply_handler_(std::move(reply_handler)) {}

// A handler still present means no answer was ever sent through this manager.
ReplyManager::~ReplyManager() {
  if (reply_handler_) {
    std::cerr << "Warning: a method call was dropped without an answer; its caller waits "
                 "forever"
              << std::endl;
  }
}

void ReplyManager::SendResponseData(const std::vector<uint8_t>* data) {
  if (!reply_handler_) {
    std::cerr << "Error: a method call was answered twice; Success, Error and NotImplemented "
                 "may be called once in all. The second answer is ignored."
              << std::endl;
    return;
  }
  // Null or empty data is sent as nullptr with size 0.
  const uint8_t* message = data != nullptr && !data->empty() ? data->data() : nullptr;
  const size_t message_size = data != nullptr ? data->size() : 0;
  // The handler is taken out and emptied before it runs, so a second answer, even one given from
  // inside the reply, finds it empty; assigning nullptr gives a known empty state after the move.
  BinaryReply reply = std::move(reply_handler_);
  reply_handler_ = nullptr;
  reply(message, message_size);
}

}  // namespace internal
}  // namespace flutter
