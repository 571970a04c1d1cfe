#include "loader/crash_dumps.h"

void installCrashHandler() {}
void removeCrashHandler() {}
