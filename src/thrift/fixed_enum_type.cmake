# Gives every enum in a generated header the fixed underlying type int32_t.
#
# The compiler writes `enum type { ... }` without one, so the enum's valid values are only those
# that fit the bits of its named values, and storing any other value is undefined behaviour. The
# services may send values without a name (an enum travels as a plain i32) and the receiver must
# keep them, so every i32 has to be a valid value.
#
# Usage: cmake -DHEADER=<file> -P fixed_enum_type.cmake
file(READ "${HEADER}" text)
string(REPLACE "  enum type {" "  enum type : int32_t {" text "${text}")
string(REGEX MATCH "enum type *{" unfixed "${text}")
if(unfixed)
  message(FATAL_ERROR "${HEADER}: an enum without a fixed underlying type is left")
endif()
file(WRITE "${HEADER}" "${text}")
