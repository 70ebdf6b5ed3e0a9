#include <system_error>
#include <thread>

#include "stop_worker.h"

namespace vpn {

bool StartDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vpn
