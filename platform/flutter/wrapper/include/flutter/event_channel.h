// A named channel for a stream of events from native code to Dart. Dart starts and stops the
// stream with the method calls "listen" and "cancel"; events go to Dart as success or error
// envelopes on the same channel, and an empty message ends the stream.
#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "binary_messenger.h"
#include "event_sink.h"
#include "event_stream_handler.h"
#include "method_codec.h"

namespace flutter {

template <typename T>
class EventChannel {
 public:
  // Neither the messenger nor the codec is owned; both must outlive the channel's use.
  EventChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}
  ~EventChannel() = default;
  EventChannel(EventChannel const&) = delete;
  EventChannel& operator=(EventChannel const&) = delete;

  // The handler stays registered with the messenger after the channel object is gone. A null
  // handler removes it.
  void SetStreamHandler(std::unique_ptr<StreamHandler<T>> handler) {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    std::shared_ptr<StreamHandler<T>> shared_handler(handler.release());
    const MethodCodec<T>* codec = codec_;
    const std::string channel_name = name_;
    BinaryMessenger* messenger = messenger_;
    BinaryMessageHandler binary_handler =
        [shared_handler, codec, channel_name, messenger, is_listening = false](
            const uint8_t* message, size_t message_size, BinaryReply reply) mutable {
          std::unique_ptr<MethodCall<T>> call = codec->DecodeMethodCall(message, message_size);
          if (!call) {
            std::cerr << "Unreadable method call on event channel " << channel_name << std::endl;
            reply(nullptr, 0);
            return;
          }
          std::unique_ptr<std::vector<uint8_t>> answer;
          if (call->method_name() == "listen") {
            // A second listen replaces the first subscription.
            if (is_listening) {
              auto error = shared_handler->OnCancel(nullptr);
              if (error) {
                std::cerr << "Failed to cancel the previous stream on " << channel_name << ": "
                          << error->error_code << " " << error->error_message << std::endl;
              }
            }
            is_listening = true;
            auto sink = std::make_unique<Sink>(messenger, channel_name, codec);
            auto error = shared_handler->OnListen(call->arguments(), std::move(sink));
            answer = error ? codec->EncodeErrorEnvelope(error->error_code, error->error_message,
                                                        error->error_details.get())
                           : codec->EncodeSuccessEnvelope();
          } else if (call->method_name() == "cancel") {
            if (is_listening) {
              auto error = shared_handler->OnCancel(call->arguments());
              answer = error ? codec->EncodeErrorEnvelope(error->error_code, error->error_message,
                                                          error->error_details.get())
                             : codec->EncodeSuccessEnvelope();
              is_listening = false;
            } else {
              answer = codec->EncodeErrorEnvelope("error", "No active stream to cancel");
            }
          } else {
            reply(nullptr, 0);
            return;
          }
          reply(answer->data(), answer->size());
        };
    messenger_->SetMessageHandler(name_, std::move(binary_handler));
  }

 private:
  class Sink : public EventSink<T> {
   public:
    Sink(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
        : messenger_(messenger), name_(name), codec_(codec) {}

   protected:
    void SuccessInternal(const T* event = nullptr) override {
      auto message = codec_->EncodeSuccessEnvelope(event);
      messenger_->Send(name_, message->data(), message->size());
    }
    void ErrorInternal(const std::string& error_code, const std::string& error_message,
                       const T* error_details) override {
      auto message = codec_->EncodeErrorEnvelope(error_code, error_message, error_details);
      messenger_->Send(name_, message->data(), message->size());
    }
    void EndOfStreamInternal() override { messenger_->Send(name_, nullptr, 0); }

   private:
    BinaryMessenger* messenger_;
    const std::string name_;
    const MethodCodec<T>* codec_;
  };

  BinaryMessenger* messenger_;
  const std::string name_;
  const MethodCodec<T>* codec_;
};

}  // namespace flutter
