/*
 * Reads fields from a text through the C library's vsscanf, refusing a null text or format.
 */
#include "xwindow/kernel/xscan.h"

#include <cstdarg>
#include <cstdio>

int xScanString(const char* text, const char* format, ...) {
  if (text == nullptr || format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  const int assigned = std::vsscanf(text, format, args);
  va_end(args);
  return assigned;
}
