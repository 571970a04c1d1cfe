// The report worker's data messages as the UI loop hands them to their handlers, without the
// worker: a test says what the worker would have posted.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// Delivers message `id` with wParam `code` and `payload` plus its NUL terminator to the handlers
// registered for `id`, on the calling (UI) thread.
void deliverWorkerMessage(std::uint32_t id, int code, const std::string& payload);

}  // namespace testing_support
