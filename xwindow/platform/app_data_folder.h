// Where the toolkit's users keep per-user files.
#pragma once

#include <string>

namespace xPlatform {

// The user's roaming application-data folder (foundation's platform::folders::roamingDataDir) in
// UTF-16, without a trailing separator; empty when no home folder is known. Not created here.
std::u16string getAppDataFolder();

}  // namespace xPlatform
