/*
 * Builds the paths of the simulated drives and turns an Identity into identity file text and back.
 * The same file can carry a "plug" text, which is not part of the Identity: encodeIdentity() takes
 * it separately and plugOf() reads it alone, so that listing drives does not depend on the other
 * fields being valid.
 */
#include "platform/sim/volumes_sim_layout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/sim/sim_names.h"

namespace platform::volumes::sim_layout {
namespace {

// Takes the whole text or nothing: "0x3a1e" gives 14878, while an empty text, "12x" or 65536 gives
// false and leaves `out` unchanged.
bool parseId(const std::string& text, std::uint16_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < 0 || value > 0xFFFF) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool isFieldText(const std::string& text) {
  return text.size() <= kMaxFieldText && text.find_first_of("\r\n") == std::string::npos;
}


}  // namespace

bool isValidName(const std::string& name) { return sim_names::isValidName(name); }

std::string volumesFolder(const std::string& simFolder) { return simFolder + "/" + kVolumesFolder; }

std::string volumePath(const std::string& simFolder, const std::string& name) {
  return volumesFolder(simFolder) + "/" + name;
}

// The identity file's path is the drive's path plus the suffix, so it can also be made from a
// mount path alone.
std::string identityPath(const std::string& simFolder, const std::string& name) {
  return volumePath(simFolder, name) + kIdentitySuffix;
}

bool encodeIdentity(const Identity& identity, std::string& out, const std::string& plug) {
  if (!isFieldText(identity.productIdText) || !isFieldText(identity.serial) || !isFieldText(plug)) return false;
  out = "product_id_text=" + identity.productIdText + "\nvendor=" + sim_names::hexId(identity.vendorId) +
        "\nproduct=" + sim_names::hexId(identity.productId) + "\nserial=" + identity.serial + "\n";
  // Without a plug text the line is left out, and plugOf() then gives "".
  if (!plug.empty()) out += "plug=" + plug + "\n";
  return true;
}

std::string plugOf(const std::string& text) {
  if (text.size() > kMaxIdentityText) return {};
  const std::map<std::string, std::string> values = sim_names::keyValueLines(text);
  const auto plug = values.find("plug");
  // A missing plug and an unusable one both give "", so callers cannot tell them apart.
  return plug == values.end() || !isFieldText(plug->second) ? std::string() : plug->second;
}

bool decodeIdentity(const std::string& text, Identity& out) {
  if (text.size() > kMaxIdentityText) return false;
  std::map<std::string, std::string> values = sim_names::keyValueLines(text);
  // Checked before the lookups with [] below, which would quietly add a missing key with an empty
  // value.
  for (const char* required : {"product_id_text", "vendor", "product"}) {
    if (!values.count(required)) return false;
  }
  Identity identity;
  identity.usb = true;
  identity.productIdText = values["product_id_text"];
  const auto serial = values.find("serial");
  if (serial != values.end()) identity.serial = serial->second;
  // Lines were split at '\n', so what can fail here is the length or a '\r': a file with "\r\n"
  // line ends is refused.
  if (!isFieldText(identity.productIdText) || !isFieldText(identity.serial)) return false;
  if (!parseId(values["vendor"], identity.vendorId) || !parseId(values["product"], identity.productId)) return false;
  out = std::move(identity);
  return true;
}

}  // namespace platform::volumes::sim_layout
