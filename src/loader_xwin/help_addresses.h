// The help centre's web pages. Placeholders on a reserved domain until the maker names its
// support site.
#pragma once

inline constexpr const char* kHelpCenterEnglish = "https://help.example.com/zorbelle/en/";
inline constexpr const char* kHelpCenterChinese = "https://help.example.com/zorbelle/zh-cn/";

// The settings window's help pages: one for device types 3 and 4, one for the others.
inline constexpr const char* kSettingsHelpNewDevices = "https://help.example.com/zorbelle/devices/zrb30/";
inline constexpr const char* kSettingsHelpOtherDevices = "https://help.example.com/zorbelle/devices/zrb20/";
