#include "loader/upgrade_app.h"

bool startUpgradeApp(bool) { return false; }
void stopUpgradeApp() {}
void retryUpgrade() {}
bool isRetryingUpgrade() { return false; }
void confirmRomUpgrade(bool) {}
int getConnectErrorCode() { return 0x90001; }
