// The host's file server: one file per download grant, fetched in slices; also takes uploads.
// Sizes and offsets are i32, so files above 2147483647 bytes cannot be described. CRC-32 values
// travel as the bit pattern of a signed field: 0xFFFFFFFF goes out as -1.
namespace cpp Download

struct verify {
  1: i32 offset,
  2: i32 size,
  3: i32 crc32
}

struct fileinfo {
  1: i32 size,
  2: i32 crc32
}

struct dataslice {
  1: i32 offset,
  2: i32 size,
  3: i32 crc32,
  4: binary data
}

service FileServer {
  bool fileverify(1: verify info),
  fileinfo getfileinfo(),
  dataslice getdata(1: i32 offset, 2: i32 size),
  oneway void upload(1: binary data),
  bool verify_upload(1: i32 crc32),
  void finish()
}
