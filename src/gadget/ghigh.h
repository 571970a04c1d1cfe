// Byte-stream sockets to service ports on the device (SOCKOPEN, SOCKDATA, SOCKCLOSE). A socket is
// named by a 32-bit id from a table with a generation count: an id whose socket was destroyed, or
// one never handed out, is refused safely by every call.
#pragma once

#include <stdint.h>

#include "gadget/gbase.h"

extern "C" {

typedef struct ghigh_open_args {
  uint32_t kind;         // bits 0..7: kind sent to the device; bit 28: priority (recorded only)
  uint32_t port;         // service port on the device (1..65535)
  uint32_t device;       // device number
  uint32_t socket_type;  // sent to the device (1 loopback, 2 otherwise)
} ghigh_open_args;

typedef uint32_t ghigh_sock;  // 0 is never a socket

// Receive callback, on the socket's own thread: (context, data, length) per device message;
// (context, null, 0) once when the device ended the socket or went away; (context, null, -1) once
// when data was lost (a sequence gap).
typedef void (*ghigh_recv_fn)(void* context, const uint8_t* data, int length);
// Completion of a send, on the sending thread before ghigh_send returns: (context, write result).
typedef void (*ghigh_done_fn)(void* context, int result);

// Opens a socket and waits up to 3000 ms for the device's answer. A null callback leaves the data
// for ghigh_recv. 0 with *out set; GBASE_EINVAL for null out or args; GBASE_ENOMEM; GBASE_EFAULT
// when the device is not up, refuses (listeners get SOK_CREATE_ERR) or does not answer.
int ghigh_create(ghigh_sock* out, const ghigh_open_args* args, void* context, ghigh_recv_fn callback);
int ghigh_create2(ghigh_sock* out, const ghigh_open_args* args, void* context, ghigh_recv_fn callback);
// Closes the socket (SOCKCLOSE, up to 3000 ms; its outcome is not reported) and frees the id,
// also after the socket broke. An unknown or stale id is ignored.
void ghigh_destry(ghigh_sock sock);
void ghigh_destry2(ghigh_sock sock);
// Writes `length` bytes as one message on the caller's thread. 0; GBASE_EFAULT for an unknown id,
// null data or length 0; GBASE_ENODEV when the device is not up; GBASE_EIO when the socket is
// broken (nothing is written); GBASE_ENOMEM; a negative write result.
int ghigh_send(ghigh_sock sock, const uint8_t* data, int length, ghigh_done_fn done);
int ghigh_send2(ghigh_sock sock, const uint8_t* data, int length, ghigh_done_fn done);
// For a socket without a callback: copies up to `size` bytes, waiting once up to `ms` (negative:
// no limit, 0: not at all) when nothing is there. Bytes copied (0 when nothing came);
// GBASE_ENODEV; GBASE_EIO when broken; GBASE_EFAULT for an unknown id, null buffer or size 0.
int ghigh_recv(ghigh_sock sock, uint8_t* buffer, int size, int ms);
// Always GBASE_EFAULT.
int ghigh_stat(void);

}  // extern "C"
