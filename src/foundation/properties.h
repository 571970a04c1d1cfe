// The process-wide property store: one map of case-sensitive string keys to string values that any
// thread may read and write, through which components that do not know each other share run-time
// facts ("mainport", "host_tls", "use_zrb20", ...). Nothing is persisted.
//
// Encodings: a boolean is stored as "1" or "0", an integer as its decimal text. Readers take the
// stored text as a decimal number (leading blanks, an optional sign, digits up to the first other
// character; 0 when there are none): integers read that number, booleans read true only when it is
// exactly 1. A missing key gives the reader's default; a present key, even empty, never does.
#pragma once

#include <string>

bool getPropertyBool(const std::string& key, bool defaultValue);
int getPropertyInt(const std::string& key, int defaultValue);
std::string getPropertyString(const std::string& key, const std::string& defaultValue);

void setPropertyBool(const std::string& key, bool value);
void setPropertyInt(const std::string& key, int value);
void setPropertyString(const std::string& key, const std::string& value);
