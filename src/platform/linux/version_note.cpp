// The version note linked into every executable (see version.h). ZRB_VERSION_* come from the
// build.
#include <cstdint>

namespace {

struct VersionNote {
  std::uint32_t ownerSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char owner[12];
  std::uint32_t numbers[4];
};

__attribute__((section(".note.zorbelle.version"), used, aligned(4)))
const VersionNote kVersionNote = {
    sizeof("Zorbelle"), 16, 1, "Zorbelle",
    {ZRB_VERSION_MAJOR, ZRB_VERSION_MINOR, ZRB_VERSION_BUILD, ZRB_VERSION_REVISION}};

}  // namespace
