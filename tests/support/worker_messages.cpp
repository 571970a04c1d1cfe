/*
 * Packs an id, a code and text into a message object on the stack and passes it directly to
 * ProcessMessage.
 */
#include "support/worker_messages.h"

#include "loader_xwin/win_msg_ex.h"

namespace testing_support {

void deliverWorkerMessage(std::uint32_t id, int code, const std::string& payload) {
  pMsgObjectEx message;
  message.id = id;
  message.wParam = code;
  message.payload.assign(payload.begin(), payload.end());
  message.payload.push_back('\0');
  ProcessMessage(&message);
}

}  // namespace testing_support
