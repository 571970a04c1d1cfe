/*
 * Keeps scripted faults in the order they were added and gives a call the first one that fits.
 * take and takeForConnection only supply the matching rule, which also picks the counter an entry
 * is measured against; takeFirst searches and uses up entries under the mutex. The callers do the
 * counting, from 1.
 */
#include "call_faults.h"

#include <algorithm>
#include <set>

namespace hsim {
namespace {

const std::set<std::string> kServices = {"login", "login_tls", "file", "controller", "stream"};
const std::set<std::string> kKinds = {"delay", "drop",  "stall",          "close",    "unknown",
                                      "bad_crc", "short", "size_over_data", "over_ask", "mute"};
// The pseudo-method of a whole connection.
constexpr const char* kConnect = "connect";
constexpr int kMaxDelayMs = 600000;

}  // namespace

// The entry is built and checked as a local, so a refused request never reaches the table and the
// lock covers only the append.
std::string FaultTable::add(const Json::Value& request) {
  Entry entry;
  entry.service = request.get("service", "").asString();
  entry.method = request.get("method", "*").asString();
  entry.call = request.get("call", 0).asInt();
  entry.every = request.get("every", false).asBool();
  entry.fault.kind = request.get("kind", "").asString();
  entry.fault.ms = request.get("ms", 0).asInt();
  entry.fault.bytes = request.get("bytes", -1).asInt();
  if (request.isMember("size_field")) entry.fault.sizeField = request["size_field"].asInt();
  if (!kServices.count(entry.service)) return "unknown service \"" + entry.service + "\"";
  if (!kKinds.count(entry.fault.kind)) return "unknown fault kind \"" + entry.fault.kind + "\"";
  if (entry.fault.kind == "mute" && (entry.method != kConnect || entry.service == "stream")) {
    return "mute takes method \"connect\" of a Thrift server";
  }
  if (entry.call < 0) return "call must be 0 or more";
  if (entry.fault.ms < 0 || entry.fault.ms > kMaxDelayMs) return "ms out of range";
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
  return {};
}

void FaultTable::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& service, const std::string& method, int call,
                                      int callOfAll) {
  return takeFirst([&](const Entry& entry) -> std::optional<int> {
    if (entry.service != service) return std::nullopt;
    const bool anyMethod = entry.method == "*";
    if (!anyMethod && entry.method != method) return std::nullopt;
    // For example, if the first "getdata" is the third call overall, a "getdata" entry compares
    // its `call` with 1 and a "*" entry compares with 3.
    return anyMethod ? callOfAll : call;
  });
}

std::optional<Fault> FaultTable::takeForConnection(const std::string& service, int connection) {
  return takeFirst([&](const Entry& entry) -> std::optional<int> {
    if (entry.service != service || entry.method != kConnect || entry.fault.kind != "mute") return std::nullopt;
    return connection;
  });
}

std::optional<Fault> FaultTable::takeFirst(const std::function<std::optional<int>(const Entry&)>& numberFor) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    const std::optional<int> number = numberFor(*entry);
    if (!number) continue;
    // With `call` 3, a one-time entry fits number 3 only, while an `every` entry fits 3, 4 and so
    // on. With 0 any number fits.
    const bool matches = entry->call == 0 || (entry->every ? *number >= entry->call : *number == entry->call);
    if (!matches) continue;
    Fault fault = entry->fault;
    // The fault was copied above because erasing destroys the entry; the iterator is invalid
    // afterwards, so the search must end here.
    if (!entry->every) entries_.erase(entry);
    return fault;
  }
  return std::nullopt;
}

}  // namespace hsim
