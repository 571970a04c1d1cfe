/*
 * Chooses the language, loads its table of keys and texts from the program's resources and
 * translates marked keys. InitLanguage loads the table and installs the hooks through which text
 * objects are bound to their keys; ReloadLanguage replaces the table, shows the bound texts again
 * and then signals the change. The table and CTextTranBindHelper are single shared objects used
 * without locking.
 */
#include "loader_xwin/translation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/files.h"
#include "foundation/strings.h"
#include "loader_xwin/loader_api_seam.h"
#include "platform/resources.h"
#include "xwindow/platform/app_data_folder.h"
#include "xwindow/widget/src/xTextTranslate.h"

namespace {

std::map<std::string, std::string>& languageTable() {
  static std::map<std::string, std::string> table;
  return table;
}

bool bindHook(xTextTranslate* object, const std::string& text) {
  return CTextTranBindHelper::GetInstance().Bind(object, text);
}

void unbindHook(xTextTranslate* object) { CTextTranBindHelper::GetInstance().Unbind(object); }

}  // namespace

std::string GetAppDataPath() { return wideToUtf8(xPlatform::getAppDataFolder()) + "/Quorvane/Quorvane Zorbelle"; }

// The first variable that is set and not empty decides alone: LC_ALL=en_US with LANG=zh_CN gives
// 1.
int LanguageOfLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::strncmp(value, "zh", 2) == 0 ? 2 : 1;
  }
  return 1;
}

// The user's setting wins over the locale. A missing file, or a first strWebLanguage entry naming
// neither language, falls back to LanguageOfLocale.
int ChooseLanguage() {
  const std::string path = GetAppDataPath() + "/config/user.ini";
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_file(path, "r"), &std::fclose);
  if (file) {
    char piece[127];
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
      if (std::strstr(piece, "strWebLanguage") == nullptr) continue;
      if (std::strstr(piece, "Chinese_S") != nullptr) return 2;
      if (std::strstr(piece, "English") != nullptr) return 1;
      break;
    }
  }
  return LanguageOfLocale();
}

// Splits at the first " = ", so "a = b = c" maps "a" to "b = c". A line without it becomes a key
// with an empty text, and a repeated key keeps its first text.
std::map<std::string, std::string> ParseLanguageTable(const std::string& text) {
  std::map<std::string, std::string> table;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t split = line.find(" = ");
    if (split == std::string::npos) {
      table.emplace(line, std::string());
    } else {
      table.emplace(line.substr(0, split), line.substr(split + 3));
    }
    start = end + 1;
  }
  return table;
}

void LoadLanguageTable() {
  // Cleared first, so when the resource is missing TranslateText falls back to the keys and not to
  // the previous language.
  languageTable().clear();
  const char* name = ChooseLanguage() == 2 ? "IDR_INI_CHINESE" : "IDR_INI_ENGLISH";
  const platform::resources::Entry* entry = platform::resources::find(name, "INI");
  if (entry == nullptr || entry->size == 0) {
    loaderTrace('E', "LOADERUI", "Find Resource failed");
    return;
  }
  languageTable() = ParseLanguageTable(std::string(reinterpret_cast<const char*>(entry->data), entry->size));
}

// Text without the mark comes back unchanged. A marked key with no entry, or an empty one, comes
// back as the key without its mark.
std::string TranslateText(const std::string& text) {
  const std::size_t markLength = std::strlen(kTranslationMark);
  if (text.compare(0, markLength, kTranslationMark) != 0) return text;
  const std::string key = text.substr(markLength);
  const auto found = languageTable().find(key);
  if (found != languageTable().end() && !found->second.empty()) return found->second;
  return key;
}

bool TranslateInto(const std::string& text, std::string& result) {
  result = TranslateText(text);
  return true;
}

void InitLanguage() {
  LoadLanguageTable();
  CTextTranBindHelper::GetInstance();
  setTextTranslateBinder(&bindHook);
  setTextTranslateUnbinder(&unbindHook);
}

void UninitLanguage() {
  CTextTranBindHelper::GetInstance().UnbindAll();
  setTextTranslateBinder(nullptr);
  setTextTranslateUnbinder(nullptr);
}

void ReloadLanguage() {
  // The table must be replaced before the other two steps, since bound texts and signal handlers
  // such as xTabBar::onLanguageChanged translate through it.
  LoadLanguageTable();
  CTextTranBindHelper::GetInstance().RetranslateAll();
  CTextTranBindHelper::GetInstance().m_signalLanguageChanged.emit();
}

CTextTranBindHelper& CTextTranBindHelper::GetInstance() {
  static CTextTranBindHelper helper;
  return helper;
}

// The object is kept as a raw pointer that RetranslateAll calls through, so it must be unbound
// before it is destroyed. An empty text removes the binding and leaves the displayed text alone.
bool CTextTranBindHelper::Bind(xTextTranslate* object, const std::string& text) {
  if (text.empty()) {
    Unbind(object);
    return false;
  }
  bindings_[object] = text;
  object->setTranslatedText(TranslateText(text));
  return true;
}

void CTextTranBindHelper::Unbind(xTextTranslate* object) { bindings_.erase(object); }

void CTextTranBindHelper::UnbindAll() { bindings_.clear(); }

void CTextTranBindHelper::RetranslateAll() {
  // A copy: showing a text may bind or unbind.
  const std::map<xTextTranslate*, std::string> bindings = bindings_;
  for (const auto& [object, text] : bindings) object->setTranslatedText(TranslateText(text));
}
