// The help centre's web pages. Placeholders on a reserved domain until the maker names its
// support site.
#pragma once

inline constexpr const char* kHelpCenterEnglish = "https://help.example.com/zorbelle/en/";
inline constexpr const char* kHelpCenterChinese = "https://help.example.com/zorbelle/zh-cn/";
