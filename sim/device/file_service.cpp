/*
 * Plays the device's side of file transfers against an in-memory table of files. Control commands
 * fill and read the table, while host messages open a handle, move data and close it. A push
 * gathers bytes in its Open entry and reaches the table only when its end message finds it
 * complete. A pull sends the table's bytes in pieces, pausing on a timer when the backlog is high.
 * Handles tie the steps together, and timers carry a handle rather than a pointer, since the entry
 * may be gone when they fire.
 */
#include "file_service.h"

#include <algorithm>

#include "gadget/usbhdr.h"
#include "wire_util.h"

namespace zsim {
namespace {

// The answers built here all have this length, zero-filled, with their words written at the start.
constexpr std::size_t kAnswer = 264;

// Two digits make a byte, in either case: "1aF0" gives 0x1A, 0xF0. Empty text gives no bytes and
// succeeds; odd length fails. After a bad digit, out holds the bytes decoded before it.
bool fromHex(const std::string& text, Bytes& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int byte = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = text[i + j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      byte = byte * 16 + digit;
    }
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

}  // namespace

FileService::FileService(EventLoop& loop, LinkService& service, std::function<std::size_t()> backlog)
    : loop_(loop), service_(service), backlog_(std::move(backlog)) {
  service_.addHandler([this](const Message& message) { return onMessage(message); });
}

// Pending timers capture this object, so they must not outlive it.
FileService::~FileService() {
  for (const auto& [handle, open] : open_) {
    if (open.timer) loop_.cancel(open.timer);
  }
}

void FileService::addCommands(ControlServer& control) {
  control.add("file", [this](const Json::Value& request) {
    if (!request["path"].isString() || request["path"].asString().empty() || request["path"].asString().size() > 63) {
      return errorReply("\"path\" must be a text of 1 to 63 bytes");
    }
    Bytes data;
    if (request.isMember("data")) {
      if (!request["data"].isString() || request["data"].asString().size() > 2 * kMaxFile ||
          !fromHex(request["data"].asString(), data)) {
        return errorReply("\"data\" must be hexadecimal text");
      }
    } else {
      if (!request["size"].isIntegral() || request["size"].asInt64() < 0 ||
          request["size"].asUInt64() > kMaxFile) {
        return errorReply("\"size\" must be an integer from 0 to " + std::to_string(kMaxFile));
      }
      const std::uint32_t seed = request.get("seed", 0).asUInt();
      data.resize(request["size"].asUInt64());
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = LinkService::patternByte(seed, i);
    }
    // This creates an empty entry for a new path, so appending to an unknown file works. A refused
    // append cannot leave such an entry behind, because data alone is never over kMaxFile.
    Bytes& file = files_[request["path"].asString()];
    if (request.get("append", false).asBool()) {
      if (file.size() + data.size() > kMaxFile) {
        return errorReply("the file would pass " + std::to_string(kMaxFile) + " bytes");
      }
      file.insert(file.end(), data.begin(), data.end());
    } else {
      file = std::move(data);
    }
    return Json::Value(Json::objectValue);
  });
  control.add("file_get", [this](const Json::Value& request) {
    const auto found = files_.find(request["path"].asString());
    if (found == files_.end()) return errorReply("no such file");
    Json::Value reply;
    // Size and crc cover the whole file, even where the data field holds only its beginning.
    reply["size"] = static_cast<Json::UInt64>(found->second.size());
    reply["crc"] = usbhdr_crc32(found->second.data(), found->second.size());
    reply["data"] = toHex(found->second, 4096);
    return reply;
  });
  control.add("file_delay", [this](const Json::Value& request) {
    if (!request["ms"].isIntegral() || request["ms"].asInt() < 0 || request["ms"].asInt() > 60000) {
      return errorReply("\"ms\" must be an integer from 0 to 60000");
    }
    // Read when a pull is opened, so a change does not affect pulls already waiting.
    delayMs_ = request["ms"].asInt();
    return Json::Value(Json::objectValue);
  });
}

// Returns true for the three file message types, even when the handle is unknown, and false for
// the rest.
bool FileService::onMessage(const Message& message) {
  switch (message.type) {
    case USBHDR_FILEOPEN: {
      const Bytes& in = message.payload;
      std::string path;
      // The path sits in bytes 8 to 71 and ends at a 0 byte or at the end of the payload. A
      // payload of 8 bytes or fewer gives an empty path.
      for (std::size_t i = 8; i < std::min<std::size_t>(in.size(), 72) && in[i] != 0; ++i) path += static_cast<char>(in[i]);
      const std::uint32_t size = wordAt(in, 4);
      Bytes answer(kAnswer, 0);
      std::uint32_t handle = 0;
      Open open;
      open.path = path;
      // A size above 0 opens a push, and size 0 opens a pull if the file exists. Otherwise, with
      // an oversized push or an unknown file, the handle stays 0, which the answer carries as the
      // refusal, and no entry is made.
      if (size > 0 && size <= kMaxFile) {
        open.push = true;
        open.size = size;
        handle = nextHandle_++;
      } else if (size == 0 && files_.count(path)) {
        open.size = static_cast<std::uint32_t>(files_[path].size());
        handle = nextHandle_++;
      }
      putWord(answer, 0, handle);
      putWord(answer, 4, open.size);
      // Answered before any streaming starts, so that the host has the handle ahead of the data
      // that uses it.
      service_.answer(message, std::move(answer));
      if (handle == 0) return true;
      // An empty file still gets a handle, but there is nothing to stream.
      const bool pull = !open.push && open.size > 0;
      open_[handle] = std::move(open);
      if (pull) {
        if (delayMs_ > 0) {
          // The id is kept so that a close can cancel the timer; the callback sets it back to 0,
          // which stands for no timer.
          open_[handle].timer = loop_.after(delayMs_, [this, handle] {
            const auto again = open_.find(handle);
            if (again == open_.end()) return;
            again->second.timer = 0;
            stream(handle);
          });
        } else {
          stream(handle);
        }
      }
      return true;
    }
    case USBHDR_FILEDATA: {
      const auto found = open_.find(message.handle);
      if (message.flags & USBHDR_FLAG_FILEDATA) {
        if (found == open_.end() || !found->second.push) return true;
        Open& open = found->second;
        // A piece that would pass the announced size is dropped whole and spoils the push. With
        // 100 announced and 60 held, 50 more would make 110, so the data stays at 60 and the end
        // is answered with 0.
        if (open.data.size() + message.payload.size() > open.size) {
          open.overrun = true;
        } else {
          open.data.insert(open.data.end(), message.payload.begin(), message.payload.end());
        }
        return true;
      }
      // The end of a push: the handle back when everything arrived.
      Bytes answer(kAnswer, 0);
      // The table changes only here, so an incomplete or overrun push leaves an earlier file of
      // that path as it was. The entry stays open until FILECLOSE.
      if (found != open_.end() && found->second.push && !found->second.overrun &&
          found->second.data.size() == found->second.size) {
        files_[found->second.path] = found->second.data;
        putWord(answer, 0, message.handle);
      }
      service_.answer(message, std::move(answer));
      return true;
    }
    case USBHDR_FILECLOSE: {
      const std::uint32_t handle = wordAt(message.payload, 0);
      const auto found = open_.find(handle);
      Bytes answer(kAnswer, 0);
      // The first word is a status: 0 for a handle that was open, 1 for an unknown one.
      putWord(answer, 0, found == open_.end() ? 1 : 0);
      if (found != open_.end()) {
        if (found->second.timer) loop_.cancel(found->second.timer);
        open_.erase(found);
      }
      service_.answer(message, std::move(answer));
      return true;
    }
    default:
      return false;
  }
}

// Can be called again for the same handle: open.sent remembers the position. The file is looked up
// on each call, because a control command may have replaced its bytes during a pause.
void FileService::stream(std::uint32_t handle) {
  const auto found = open_.find(handle);
  if (found == open_.end()) return;
  Open& open = found->second;
  const auto file = files_.find(open.path);
  if (file == files_.end()) return;
  while (open.sent < file->second.size()) {
    // Returning to the event loop gives the link a chance to drain; the backlog is then tested
    // again after 2 ms.
    if (backlog_ && backlog_() >= kMaxBacklog) {
      open.timer = loop_.after(2, [this, handle] {
        const auto again = open_.find(handle);
        if (again == open_.end()) return;
        again->second.timer = 0;
        stream(handle);
      });
      return;
    }
    // A file of 40000 bytes goes out as 16000, 16000 and 8000.
    const std::size_t piece = std::min(kStreamPiece, file->second.size() - open.sent);
    Message data;
    data.type = USBHDR_FILEDATA;
    data.sid = service_.nextSid();
    data.handle = handle;
    data.payload.assign(file->second.begin() + static_cast<long>(open.sent),
                        file->second.begin() + static_cast<long>(open.sent + piece));
    service_.link().send(data);
    open.sent += piece;
  }
}

}  // namespace zsim
