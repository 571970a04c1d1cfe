// Translated texts: the toolkit shows the keys that layouts and the application give; the
// application turns them into the current language through three hooks (translate, bind,
// unbind). Until they are installed translation is the identity and nothing is bound.
// UI thread only.
#pragma once

#include <string>

// What can show a translated text: text views, radio buttons, hint handlers.
class xTextTranslate {
 public:
  xTextTranslate() = default;
  xTextTranslate(const xTextTranslate&) = delete;
  xTextTranslate& operator=(const xTextTranslate&) = delete;
  // Tells the unbind hook, so the application never keeps a destroyed object.
  virtual ~xTextTranslate();

  // The object takes the text to show (UTF-8).
  virtual void setTranslatedText(const std::string& text) = 0;
};

// Remembers that `object` shows `key`, gives it its text now and on every language change; true
// when the object is bound (has received its text).
using xTextBindHook = bool (*)(xTextTranslate* object, const std::string& key);
using xTextUnbindHook = void (*)(xTextTranslate* object);
using xTextTranslateHook = std::string (*)(const std::string& key);

// Install or clear (null) one hook.
void setTextTranslateBinder(xTextBindHook hook);
void setTextTranslateUnbinder(xTextUnbindHook hook);
void setTextTranslator(xTextTranslateHook hook);

// With a bind hook, its answer. Without one, when `object` is not null and a translate hook is
// set, the object gets translate(key) and the answer is true. Otherwise false.
bool bindTextTranslate(xTextTranslate* object, const std::string& key);
// translate(key) with a translate hook, else the key itself.
std::string translateString(const std::string& key);
