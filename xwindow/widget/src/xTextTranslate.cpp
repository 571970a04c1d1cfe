/*
 * Holds the three optional translation hooks in one table and routes binding, unbinding and
 * translating through them, with a fallback where a hook is null.
 */
#include "xwindow/widget/src/xTextTranslate.h"

namespace {

// One process-wide table, filled by the application at start-up.
struct TextHooks {
  xTextBindHook bind = nullptr;
  xTextUnbindHook unbind = nullptr;
  xTextTranslateHook translate = nullptr;
};

TextHooks& hooks() {
  // Created on first use, so hooks can be set even during static initialisation.
  static TextHooks table;
  return table;
}

}  // namespace

xTextTranslate::~xTextTranslate() {
  if (hooks().unbind != nullptr) hooks().unbind(this);
}

void setTextTranslateBinder(xTextBindHook hook) { hooks().bind = hook; }
void setTextTranslateUnbinder(xTextUnbindHook hook) { hooks().unbind = hook; }
void setTextTranslator(xTextTranslateHook hook) { hooks().translate = hook; }

bool bindTextTranslate(xTextTranslate* object, const std::string& key) {
  // An installed bind hook decides alone: its false does not lead to the translate fallback.
  if (hooks().bind != nullptr) return hooks().bind(object, key);
  if (object == nullptr || hooks().translate == nullptr) return false;
  object->setTranslatedText(hooks().translate(key));
  return true;
}

std::string translateString(const std::string& key) {
  return hooks().translate != nullptr ? hooks().translate(key) : key;
}
