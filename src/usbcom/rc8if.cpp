#include "usbcom/rc8if.h"

#include "usbcom/trace.h"

namespace NS_USBCOM {

int rc8IfDefault(int slot) {
  if (slot < 0 || slot >= kRc8IfSlotCount) return -1;
  const Rc8IfSlot& entry = rc8IfSlots()[static_cast<std::size_t>(slot)];
  if (entry.result == Rc8IfResult::kPure) return -1;
  TraceHandler::instance().print(4, "[NS_USBCOM::Rc8If::%s()]:notice, default impl interface", entry.name);
  return entry.result == Rc8IfResult::kInt ? entry.failure : 0;
}

bool Rc8If::Open(std::uint16_t, std::uint16_t, const char*, std::uint16_t, std::uint16_t, bool, int) {
  return rc8IfDefault(0) != 0;
}
bool Rc8If::Open(const char*, bool) { return rc8IfDefault(1) != 0; }
bool Rc8If::Capacity() { return rc8IfDefault(8) != 0; }
int Rc8If::FilePush(int, const std::string&, const std::string&, FileProgress) { return rc8IfDefault(32); }
int Rc8If::FilePush(int, const std::u16string&, FileProgress) { return rc8IfDefault(33); }
int Rc8If::FilePush(int, const char*, FileProgress) { return rc8IfDefault(34); }
int Rc8If::FilePull(int, const std::string&, std::string&, FileProgress) { return rc8IfDefault(37); }
int Rc8If::FilePull(int, const std::string&, const std::u16string&, FileProgress) { return rc8IfDefault(38); }
int Rc8If::FilePull(int, const std::string&, const char*, FileProgress) { return rc8IfDefault(39); }
bool Rc8If::SetPTEventHandle(OSMessageH*) { return rc8IfDefault(111) != 0; }
int Rc8If::GetReportLen() { return rc8IfDefault(401); }
int Rc8If::GetNewDbg() { return rc8IfDefault(402); }
bool Rc8If::GetDevGenericValue(std::uint32_t, std::uint8_t*) { return rc8IfDefault(406) != 0; }
bool Rc8If::IsSupportAEC() { return rc8IfDefault(421) != 0; }
int Rc8If::GetLastError() { return rc8IfDefault(423); }

}  // namespace NS_USBCOM
