// The program's one gateway to the device link library: starts it on its own thread, follows the
// device's connect, disconnect and network events (with a grace period for short drops) and tells
// the loader through two callbacks; answers questions about the device (ports, TLS, identity);
// opens link sockets; and makes the device do things (LEDs, firmware, factory reset, files).
//
// Every function that talks to the device acts only while the device is up and the library has
// been started; otherwise it returns its empty result at once: the default port, "", -1, false or
// 0. All device calls go to device 0. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <string>

// Loader callbacks, true = connected. Always called on the shared task queue's worker, one at a
// time, in the order the events came.
typedef void (*ZRB20ConnectCallback)(bool connected);
typedef void (*ZRB20NetCallback)(bool connected);

// Receive callback of a link socket: (context, data, length) per received block, on a device
// library thread; a length below 1 means the link socket was closed.
typedef void (*ZRB20RecvCallback)(void* context, const std::uint8_t* data, int length);

// --- Start, stop, callbacks ---

// Resets the per-start state, makes the interface's own task queue, reads the device's base
// information, installs the link sockets as the default socket interface when "use_zrb20" is set
// (default true), and starts the init thread when none runs. Always true.
bool initZRB20();
// Stops the own task queue and the init thread (within about one second even while the library
// keeps failing to start), removes the event listener, clears the device flags.
void uninitZRB20();
// From now on no new link socket is opened (never undone).
void disableZRB20Socket();
// The exit's stop, before it waits for the threads that talk to the device: a device call one of
// them is in (a file pull, a request, a link socket's wait) ends at once with a failure, and every
// later one fails, until the library is stopped for good (at the latest at process exit) and
// started anew.
void endZRB20Calls();
// Store the callback; when the device (or its network) is already up, one call with true is
// posted to the new callback.
void setZRB20ConnectCallback(ZRB20ConnectCallback callback);
void setZRB20NetCallback(ZRB20NetCallback callback);
// True while the device's disconnect is in its grace period: it may still come back, and until then
// it is asked for nothing (it is still counted as up). False once it came back, and once the period
// ran out (the device is then gone).
bool isZRB20AwaitingReconnect();
// The name of a device event id ("" for an unknown id).
const char* zrb20EventName(std::uint32_t id);

// --- Ports and TLS ---

// The key under which the device publishes the real port of a default service port; "" for a
// port not in the table.
std::string getZRB20PortName(int port);
// The device daemon's value for `key` into `out`; false when the device is not up, the key does
// not fit its 63-byte field, the query fails or the value is empty.
bool queryZRB20DevdInfo(const std::string& key, std::string& out, int optDevd);
// The device's port for a default service port; the default itself when the device is not up,
// the port is not in the table or the query fails, and also when the answer is not a port
// number in 1..65535.
int getZRB20Port(int port);
// Whether the host link uses TLS. The decision is kept in the property "host_tls" (-1 open,
// 0 plain, 1 TLS); while it is open it is read from the device's configuration files. When the
// device is up, the decision also stores "mainport" (the TLS or plain login port).
bool IsSupportTLS();

// --- Device queries ---

bool getZRB20HostDevice(std::string& out);  // the value after "hostdevice=" (cached)
std::string getZRB20HardwareVersion();       // cached once read
bool isZRB20HwVersion121_16();
std::string getZRB20DevIp();
std::string getZRB20Mac();
std::string getZRB20SN();
std::string getZRB20Version();
int getZRB20SWID();  // SWID="<n>" of the device's /boot/version.xml; -1 when unknown or beyond int

// --- Link sockets (handles are the link library's socket ids; 0 = none) ---

// Opens a link socket to `port` on the device: server role when `role` is 1, client otherwise;
// `local` selects the device's loopback kind. 0 when the device is not up, link sockets are
// disabled or the open fails.
std::uint32_t zrb20Create(int port, int role, int priority, void* context, ZRB20RecvCallback callback,
                          bool local);
// Hands `length` bytes to the link. 0 on success; -1 when refused here (device not up, handle 0);
// the library's error otherwise. `port` is only logged.
int zrb20Send(std::uint32_t handle, const void* data, int length, int port);
// Closes the link socket; while the device is not up the handle is left to the library.
void zrb20Destroy(std::uint32_t handle, int port);

// --- Fixed strings and host facts ---

std::string getZRB20InterfaceVersion();  // "1.0.4.16"
std::string getZRB20BuildTime();
std::string getSystemUserName();  // "" when unknown
bool isOsVersion10();             // false on this platform

// --- Device commands ---

void setZRB20LedMode0(int selector, std::uint8_t value);
void setZRB20LedMode1(int selector, int value, int time);
void setZRB20LedMode2(int selector, std::uint8_t value, int time);
void clearZRB20Leds();
bool upgradeZRB20Rom(std::string romPath);
bool resetZRB20Factory(int device);
bool zrbGetUsbDiagnoseLog(std::string localPath);
// False at once, asking the device nothing, while the device awaits its reconnect. The local file
// is replaced whole (FileReplacement, a new one 0600, a former one keeping its bits and access ACL;
// another user's file in a sticky folder others may write is refused): a pull that fails leaves it
// as it was, unless an in-place write is cut short (part old, part new; see foundation/files.h).
bool pullZRB20File(std::string devicePath, std::string localPath);
// Reads the device's base information and host configuration over HID and sets the capability
// properties. Called by initZRB20 before the link library is started.
void check_dev_base_info();
