// Texts in the user's language (1 English, 2 Simplified Chinese). A text marked with "`?" at its
// start is a key: the language table gives its text, or the key itself is shown. Views that show
// a text are bound to it, so a change of language re-translates every one at once and then tells
// the pages through the language-changed signal.
//
// Table format: UTF-8 lines split at the first " = " into key and text (no trimming); a line
// without it is a key with an empty text; the first line of a key wins. The tables are the
// resources "IDR_INI_ENGLISH" and "IDR_INI_CHINESE" of type "INI".
#pragma once

#include <map>
#include <string>

#include "xwindow/kernel/xsignal.h"

class xTextTranslate;

inline constexpr const char* kTranslationMark = "`?";

// The UI's application-data folder: the roaming data folder + "/Quorvane/Quorvane Zorbelle".
std::string GetAppDataPath();

// The language user.ini names (read directly, in 127-byte pieces: the first piece holding
// "strWebLanguage" decides: "Chinese_S" -> 2, "English" -> 1), else the locale's: the first
// non-empty of LC_ALL, LC_MESSAGES, LANG starting with "zh" -> 2, else 1.
int ChooseLanguage();
// The locale part alone.
int LanguageOfLocale();

std::map<std::string, std::string> ParseLanguageTable(const std::string& text);
// Fills the table for ChooseLanguage()'s language; an empty table when the resource is missing
// or empty (logged).
void LoadLanguageTable();

// The shown text: unmarked texts unchanged; a marked key's non-empty table text, else the key.
std::string TranslateText(const std::string& text);
bool TranslateInto(const std::string& text, std::string& result);

// UI thread. Loads the table and installs the toolkit's bind and unbind hooks.
void InitLanguage();
// Drops every binding and clears the hooks.
void UninitLanguage();
// After a change of language: reloads the table, re-translates every bound object, emits the
// language-changed signal once.
void ReloadLanguage();

// Nothing for a null handler.
template <class H>
void ConnectLanguageChanged(H* handler, int (H::*slot)(xSignal*, int, void*, int, void*));
template <class H>
void DisconnectLanguageChanged(H* handler, int (H::*slot)(xSignal*, int, void*, int, void*));

// Remembers which object shows which text (the toolkit's bind hooks land here).
class CTextTranBindHelper {
 public:
  static CTextTranBindHelper& GetInstance();

  // Non-empty text: bound and shown translated (true). Empty: unbound (false).
  bool Bind(xTextTranslate* object, const std::string& text);
  void Unbind(xTextTranslate* object);
  void UnbindAll();
  void RetranslateAll();
  std::size_t bindingCount() const { return bindings_.size(); }

  xSignal m_signalLanguageChanged;

 private:
  std::map<xTextTranslate*, std::string> bindings_;
};

template <class H>
void ConnectLanguageChanged(H* handler, int (H::*slot)(xSignal*, int, void*, int, void*)) {
  if (handler != nullptr) CTextTranBindHelper::GetInstance().m_signalLanguageChanged.connect(handler, slot);
}

template <class H>
void DisconnectLanguageChanged(H* handler, int (H::*slot)(xSignal*, int, void*, int, void*)) {
  if (handler != nullptr) CTextTranBindHelper::GetInstance().m_signalLanguageChanged.disconnect(handler, slot);
}
