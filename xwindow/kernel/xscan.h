// A scanf-style read of a text, as attribute readers use it to take numbers from values.
#pragma once

// Reads `text` by `format` into the following pointers. Returns the number of fields assigned
// (0 when the first one did not match, -1 for null or empty input before any field).
int xScanString(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
