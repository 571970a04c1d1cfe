// The host-USB layer: 16 slots for open devices. A detect thread opens the device when the HID
// layer reports an interface arriving or leaving (and once at start), hands each new slot to the
// engine for bring-up, and takes down slots whose channel has closed; one reader thread per slot
// pulls reports into a receive queue, whose thread hands them to the engine's dispatcher. Writes
// go through the slot's frame writer, whose write function is the slot write below.
//
// A channel closes when its read or a write fails (an unplug): its reader closes the HID record at
// once and wakes the detect thread, which takes dead slots down before it scans again, so a device
// that comes back at once gets its old number. A slot whose bring-up failed is free at once
// (nothing is taken down later); its reader keeps the interface open until it goes away or a new
// device takes the slot.
#pragma once

#include <stdint.h>

#include "gadget/gbase.h"
#include "gadget/usbio.h"

extern "C" {

// Starts the detect thread, the change watch and the receive queue. 0; GBASE_EFAULT (nothing left
// running).
int husb_start(void);
// Stops every host-USB thread (readers included, closing their channels), then the receive queue.
// Call before the engine stops; husb_free afterwards.
void husb_stop(void);
// The library's stop: the receive queue (its reports are returned; readers drop what they read
// from now on), the change watch and the detect thread. Slot readers, devices and the engine are
// left running; husb_stop still stops everything afterwards.
void husb_exit(void);
// Frees the slots' writers and the report pool.
void husb_free(void);

// The frame writer of `slot` (made at the slot's first use and kept), or null.
usbio_t* husb_writer(int slot);
// 1 while the slot's channel holds an open HID record.
int husb_slot_live(int slot);
// The generation of the slot's current channel (it changes with every device opened in it).
uint32_t husb_slot_generation(int slot);

}  // extern "C"
