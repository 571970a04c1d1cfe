// Device events and their listeners. The device sends some events in EVENT frames; the library
// makes the others (a device connected or gone, a frame that could not be written, an answer or a
// send slot that did not come). Every listener is called for every event, with connect and
// network states not repeated to a listener that already has them for that device.
//
// Threads that call listeners: the detect thread (connect, disconnect), a device's event thread
// (device events), the send thread or a command's caller (library errors) and the registering
// thread (the replay of devices already up). No library lock is held during a call, so a listener
// may call into the library, but it holds up that thread's work while it runs.
#pragma once

#include <stdint.h>

#include "gadget/gbase.h"

extern "C" {

enum {
  GG_EVENTID_SYS_READY = 0,  // not delivered: refreshes the cached system information
  GG_EVENTID_SYS_REBOOTING = 1,
  GG_EVENTID_SYS_DISCONNECT = 2,
  GG_EVENTID_SYS_CONNECT = 3,
  GG_EVENTID_NET_DISCONNECT = 10,
  GG_EVENTID_NET_CONNECTED = 11,
  GG_EVENTID_NET_BANDWIDTH = 13,
  GG_EVENTID_ROM_START = 20,
  GG_EVENTID_ROM_CHECK = 21,
  GG_EVENTID_ROM_INSTALL = 22,
  GG_EVENTID_KEYPAD = 30,
  GG_EVENTID_SOCK = 40,  // not delivered: a socket's state
  GG_EVENTID_BYODMODE_OPEN = 50,
  GG_EVENTID_BYODMODE_CLOSE = 51,
  GG_EVENTID_BYODMODE_DISABLE = 52,
  GG_EVENTID_BYODMODE_UNSUPPORT = 53,
  GG_EVENTID_USB_SEND_ERR = 256,
  GG_EVENTID_USB_SUB_TIMEOUT = 257,
  GG_EVENTID_USB_RES_TIMEOUT = 258,
  GG_EVENTID_SOK_CREATE_ERR = 0x10100
};

// Valid only during the call. Events the library makes have size 0 and data 0. For KEYPAD the
// first data word holds two u16 values.
typedef struct gbase_evt {
  uint32_t id;
  uint32_t size;    // the size word of the device's event
  uint32_t device;  // device number
  uint32_t data1;
  uint32_t data2;
} gbase_evt;

typedef void (*gbase_evt_fn)(void* context, const gbase_evt* event);

// Appends a listener, then calls it at once, on this thread, with SYS_CONNECT and NET_CONNECTED or
// NET_DISCONNECT for every device that is up (the replay does not count as its state, so the next
// real connect or network event reaches it too). 0; GBASE_EFAULT for a null callback or a library
// that is not started; GBASE_ENOMEM.
int gbase_evt_register(gbase_evt_fn callback, void* context);

// Removes the first listener registered with `callback`; nothing when there is none. No new call
// starts, and one in progress on another thread (a distribution or its registration's replay) is
// waited for, however long it takes (logged every second), so the caller may free the context
// once this returns; so a listener must not wait for anything its canceller holds. From inside
// the listener's own call it returns at once (that call finishes after it). A second cancel of the
// same callback while the first waits waits too. Returns 0.
int gbase_evt_canceler(gbase_evt_fn callback);

// The name of an event id in log lines ("NET_CONNECTED"), "unknow" without one.
const char* gbase_evt_name(uint32_t id);

// Inside the library.
// Calls every listener, skipping one whose stored connect (2, 3) or network (10, 11) state for
// the device already equals the id, and storing the id otherwise. Nothing for a device above 15.
void hevt_distribute(int device, const gbase_evt* event);
// Calls every listener with a library error (256, 257, 258, 0x10100), without suppression.
void hevt_distribute_error(int device, uint32_t id);
// A device record that is up became connected (SYS_CONNECT, then NET_CONNECTED or NET_DISCONNECT
// by its cached link state) or gone (NET_DISCONNECT, then SYS_DISCONNECT).
void hevt_distribute_state(int device, int connected);
// Frees every listener (library stop).
void hevt_clear(void);

}  // extern "C"
