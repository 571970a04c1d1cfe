// The device's networking: the serial console tunnel (uid 29), the network link tunnel (uid 30),
// network link and MAC settings, Wi-Fi (msg 560 with a sub-command), the proxy record and the
// address queries. The tunnels move raw data with the channel's Send and Recv, outside the lock.
#include <cstring>

#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// Carries two raw data tunnels and a set of short request and reply calls. A tunnel is switched by
// its setup method, which pairs an exchange telling the device on or off with hooking or unhooking
// a handler on the tunnel's uid; its data then goes straight to the channel. The other methods
// name an exchange by number and pass parameters, a payload and a reply record. Most record
// getters receive into a local copy and hand it over on success, so a failed call leaves the
// caller's record as it was.
constexpr int kTtyUid = 29;
constexpr int kNetUid = 30;

}  // namespace

// Tests bit 5 of the fourth capability byte, and NetCan tests bit 6: 0x20 means the serial tunnel
// alone, 0x40 the network tunnel alone, 0x60 both.
bool Rc8IfLinux::TtyCan() { return (capability_[3] >> 5) & 1; }
bool Rc8IfLinux::NetCan() { return (capability_[3] >> 6) & 1; }

// Returns 1 or 0. Switching on hooks the handler before the device is told, so data sent at once
// finds it in place; switching off tells the device first. The handler is kept as a plain pointer
// in ttyHook_, so it must stay alive until it is unhooked.
int Rc8IfLinux::TtySetup(bool on, OSMessageH* handler, std::uint32_t n) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::TtySetup";
  if (!channel_) {
    USBCOM_TRACE(4, kFn, "channel rc8 sp is null");
    return 0;
  }
  bool installed = false;
  if (on) {
    USBCOM_TRACE(6, kFn, "msg tty hook");
    installed = channel_->MSG_Hook(kTtyUid, handler, true);
    if (installed) ttyHook_ = handler;
  }
  const bool ok = Op(66, {on ? 1u : 0u, n});
  if (on && ok) return 1;
  // A failed switch-on comes here too: the hook it just installed is undone, while one it could
  // not install leaves an earlier handler alone.
  USBCOM_TRACE(6, kFn, "msg tty off hook ");
  // Off takes out the handler this object put in, not the one named: another would stay hooked.
  if ((!on || installed) && ttyHook_) {
    channel_->MSG_Hook(kTtyUid, ttyHook_, false);
    ttyHook_ = nullptr;
  }
  return ok ? 1 : 0;
}

// A tag of 0 sends no prefix. Any other goes ahead as four bytes, least significant first:
// 0x01020304 becomes 04 03 02 01. The unnamed argument has no effect.
int Rc8IfLinux::TtySend(ConstBytes data, int, std::uint32_t tag) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::TtySend", "channel rc8 sp is null");
    return -1;
  }
  std::uint8_t prefix[4];
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<std::uint8_t>(tag >> (8 * i));
  return channel_->Send(kTtyUid, data.data(), static_cast<int>(data.size()), tag ? prefix : nullptr, tag ? 4 : 0);
}

int Rc8IfLinux::TtyRecv(Bytes buffer, int timeoutMs) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::TtyRecv", "channel rc8 sp is null");
    return -1;
  }
  // Below 1 ms the reply time-out: the channel would otherwise wait without limit.
  return channel_->Recv(kTtyUid, buffer.data(), static_cast<int>(buffer.size()),
                        timeoutMs < 1 ? timeouts_.responseMs : timeoutMs, false);
}

// Unlike TtySetup, the device is asked first and the hook added once it agreed. A refused
// switch-on takes the other branch, which also removes a hook left from an earlier one.
bool Rc8IfLinux::NetSetup(bool on, RawDataHandler* handler, int timeoutMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::NetSetup";
  if (!channel_) {
    USBCOM_TRACE(4, kFn, "channel rc8 sp is null");
    return false;
  }
  const bool ok = Op(70, {on ? 1u : 0u}, {}, {}, timeoutMs);
  if (on && ok) {
    USBCOM_TRACE(6, kFn, "msg net hook");
    const std::shared_ptr<HidRawTrans> hook = AddHidRawTrasn(kNetUid, handler);
    channel_->MSG_Hook(kNetUid, hook.get(), true);
  } else {
    USBCOM_TRACE(6, kFn, "msg net off hook ");
    // The local shared_ptr keeps the object alive until the channel has let go of it; null means
    // there was none to unhook.
    const std::shared_ptr<HidRawTrans> hook = RemoveHidRawTrasn(kNetUid);
    if (hook) channel_->MSG_Hook(kNetUid, hook.get(), false);
  }
  return ok;
}

bool Rc8IfLinux::NetSetLink(std::uint8_t first, std::uint8_t second, int) { return Op(71, {first, second}); }

// True needs both a good exchange and a non-zero reply value, so false does not tell a link that
// is down from a failed query.
bool Rc8IfLinux::NetGetLink(Bytes link) {
  std::uint32_t up = 0;
  return OpOut(72, up, {}, {}, link) && up != 0;
}

bool Rc8IfLinux::NetSetMac(const Record<6>& mac, int timeoutMs) { return Op(73, {}, mac, {}, timeoutMs); }

bool Rc8IfLinux::NetGetMac(Record<6>& mac, int timeoutMs) {
  Record<6> reply{};
  if (!Op(74, {}, {}, reply, timeoutMs)) return false;
  mac = reply;
  return true;
}

// Without a channel this and NetRecv return 0, where the Tty methods return -1.
int Rc8IfLinux::NetSend(ConstBytes data, int) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::NetSend", "channel rc8 sp is null");
    return 0;
  }
  return channel_->Send(kNetUid, data.data(), static_cast<int>(data.size()));
}

int Rc8IfLinux::NetRecv(Bytes buffer, int timeoutMs) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::NetRecv", "channel rc8 sp is null");
    return 0;
  }
  return channel_->Recv(kNetUid, buffer.data(), static_cast<int>(buffer.size()),
                        timeoutMs < 1 ? timeouts_.responseMs : timeoutMs, false);
}

// extra is sent as the prefix just when GetNewDbg() gives 1 and extra is not empty; otherwise it
// is dropped and the data still goes out.
int Rc8IfLinux::SendTty(ConstBytes data, ConstBytes extra) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::SendTty", "channel rc8 sp is null");
    return -1;
  }
  const bool withExtra = GetNewDbg() == 1 && !extra.empty();
  return channel_->Send(kTtyUid, data.data(), static_cast<int>(data.size()), withExtra ? extra.data() : nullptr,
                        withExtra ? static_cast<int>(extra.size()) : 0);
}

bool Rc8IfLinux::ProxySetConnect(std::uint32_t n, const Record<84>& record) { return Op(22, {n}, record); }

// n works both ways: its value is sent with the request and replaced, together with record, on
// success.
bool Rc8IfLinux::ProxyGetConnect(std::uint32_t& n, Record<84>& record) {
  Record<84> reply{};
  std::uint32_t value = 0;
  if (!OpOut(23, value, {n}, {}, reply)) return false;
  n = value;
  record = reply;
  return true;
}

bool Rc8IfLinux::GetAtsMac(Record<64>& mac) { return Op(216, {}, {}, mac); }
bool Rc8IfLinux::SetAtsMac(const Record<64>& mac) { return Op(217, {}, mac); }

bool Rc8IfLinux::GetDevIp(Record<64>& ip) {
  Record<64> reply{};
  if (!Op(339, {}, {}, reply)) return false;
  ip = reply;
  return true;
}

bool Rc8IfLinux::WifiAuthTest(const Record<256>& record) {
  Record<256> reply{};  // the device's answer lands in this copy; only the status reaches the caller
  return Op(390, {}, record, reply);
}

// ---- Wi-Fi ----

bool Rc8IfLinux::WifiOn() { return Op(288); }
bool Rc8IfLinux::WifiOff() { return Op(289); }
bool Rc8IfLinux::WifiIsOn(std::int32_t& on) { return OpOut(290, on); }
bool Rc8IfLinux::WifiStartScan() { return Op(291); }
bool Rc8IfLinux::WifiStopScan() { return Op(292); }
bool Rc8IfLinux::WifiConnect(std::uint8_t index, const Record<1508>& record) { return Op(293, {index}, record); }
bool Rc8IfLinux::WifiDisconnect(std::uint8_t index) { return Op(294, {index}); }
bool Rc8IfLinux::WifiAPOn() { return Op(295); }
bool Rc8IfLinux::WifiAPOff() { return Op(296); }
bool Rc8IfLinux::WifiAPIsOn(std::int32_t& on) { return OpOut(297, on); }

// The text is sent with its NUL, hence the + 1; an inner NUL would end it early and is refused.
bool Rc8IfLinux::WifiGetApID(const std::string& text, std::uint32_t n, std::uint8_t& id) {
  if (text.find('\0') != std::string::npos) return false;
  return OpOut(298, id, {n}, ConstBytes(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
}

// Built by hand instead of through Op so that the trace can show the reply. Its retval is 1 for a
// full 1984-byte reply and is worked out apart from the returned result.
bool Rc8IfLinux::WifiGetApInfoList(Record<1984>& list, int timeoutMs) {
  Record<1984> reply{};
  OpCall call = MakeCall({}, {}, reply, timeoutMs);
  const bool ok = Exchange(299, call);
  USBCOM_TRACE(6, "NS_USBCOM::Rc8IfLinux::WifiGetApInfoList", "Get AP Info List retval[%d], wparam[%d]",
               call.replyLength == static_cast<int>(reply.size()) ? 1 : 0, static_cast<std::int32_t>(call.replyValue));
  if (ok) list = reply;
  return ok;
}

// N comes from the caller's record and sets the size of the reply buffer, 62 bytes for
// WifiGetApInfo. Reads without an index pass 0. The template is defined in this source file, so a
// call from another one would find no definition to instantiate.
template <std::size_t N>
bool Rc8IfLinux::WifiRead(int slot, std::uint32_t index, Record<N>& out) {
  Record<N> reply{};
  if (!Op(slot, {index}, {}, reply)) return false;
  out = reply;
  return true;
}

bool Rc8IfLinux::WifiGetApInfo(std::uint8_t index, Record<62>& info) { return WifiRead(300, index, info); }
bool Rc8IfLinux::WifiGetApUserInfo(std::uint8_t index, Record<512>& info) { return WifiRead(301, index, info); }
bool Rc8IfLinux::WifiForgetAp(std::uint8_t index) { return Op(302, {index}); }
bool Rc8IfLinux::WifiGetIp(Record<62>& ip) { return WifiRead(303, 0, ip); }
bool Rc8IfLinux::WifiGetSavedInfo(Record<3385>& info) { return WifiRead(304, 0, info); }
bool Rc8IfLinux::WifiDeleteCfg(const Record<33>& name) { return Op(305, {}, name); }
// The result says whether the query worked and connected holds the answer, so callers must check
// both; the other OpOut queries here work alike.
bool Rc8IfLinux::WifiNetStatus(bool& connected) { return OpOut(306, connected); }
bool Rc8IfLinux::WifiApConnect(const Record<677>& record) { return Op(307, {}, record); }
bool Rc8IfLinux::WifiApChanged() { return Op(308); }
bool Rc8IfLinux::WifiGetSsid(Record<33>& ssid) { return WifiRead(309, 0, ssid); }
bool Rc8IfLinux::WifiSetSsid(const Record<33>& ssid) { return Op(310, {}, ssid); }
bool Rc8IfLinux::WifiGetPwd(Record<65>& password) { return WifiRead(311, 0, password); }
bool Rc8IfLinux::WifiSetPwd(const Record<65>& password) { return Op(312, {}, password); }
bool Rc8IfLinux::WifiGetChannel(std::int32_t& channel) { return OpOut(313, channel); }
bool Rc8IfLinux::WifiSetChannel(std::uint8_t channel) { return Op(314, {channel}); }
bool Rc8IfLinux::WifiGetChannellist(Record<512>& list) { return WifiRead(315, 0, list); }
bool Rc8IfLinux::WifiIsSupportApBandWidth(std::int32_t& supported) { return OpOut(316, supported); }
bool Rc8IfLinux::WifiGetApBandWidthList(Record<512>& list) { return WifiRead(317, 0, list); }
bool Rc8IfLinux::WifiSetCurrentApBandWidth(std::uint32_t bandwidth) { return Op(318, {bandwidth}); }
bool Rc8IfLinux::WifiGetCurrentApBandWidth(std::int32_t& bandwidth) { return OpOut(319, bandwidth); }
bool Rc8IfLinux::WifiGetAdapterMac(Record<7>& mac) { return WifiRead(320, 0, mac); }

}  // namespace NS_USBCOM
