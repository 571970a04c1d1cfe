/*
 * Hands the toolkit foundation's roaming data folder path, converted to UTF-16.
 */
#include "xwindow/platform/app_data_folder.h"

#include "foundation/qv_string.h"
#include "platform/folders.h"

namespace xPlatform {

std::u16string getAppDataFolder() { return qv::to_utf16(platform::folders::roamingDataDir()); }

}  // namespace xPlatform
