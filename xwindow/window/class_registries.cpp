/*
 * Keeps three separate tables from class name to creator function and makes objects through them.
 * The register functions store a function pointer, and the create functions look the name up and
 * call what they find. An unknown name and a creator registered as null both end in a null result.
 */
#include "xwindow/window/class_registries.h"

#include <cstdio>
#include <unordered_map>

#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xLinearLayout.h"
#include "xwindow/window/xView.h"

namespace {

template <typename Creator>
class Registry {
 public:
  void add(const std::string& name, Creator creator) {
    // Only one 'x' goes: "xxPanel" is stored as "xPanel". find drops nothing, so looking up
    // "xView" misses what was registered as "xView", while "View" finds it.
    const bool dropX = !name.empty() && name.front() == 'x';
    creators_[dropX ? name.substr(1) : name] = creator;
  }
  Creator find(const std::string& name) const {
    const auto found = creators_.find(name);
    return found == creators_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string, Creator> creators_;
};

// Made at first use, so registration from anywhere before main finds them.
Registry<xViewCreator>& views() {
  static Registry<xViewCreator> registry;
  return registry;
}
Registry<xStyleCreator>& styles() {
  static Registry<xStyleCreator> registry;
  return registry;
}
Registry<xHandlerCreator>& handlers() {
  static Registry<xHandlerCreator> registry;
  return registry;
}

}  // namespace

void registerViewClass(const std::string& name, xViewCreator creator) { views().add(name, creator); }

void registerStyleClass(const std::string& name, xStyleCreator creator) { styles().add(name, creator); }

void registerHandlerClass(const std::string& name, xHandlerCreator creator) { handlers().add(name, creator); }

xView* createView(const std::string& name) {
  const xViewCreator creator = views().find(name);
  xView* view = creator != nullptr ? creator() : nullptr;
  // Filled in only when the creator left the id empty. The name is the one looked up, so the id
  // starts "@View:", without the 'x'.
  if (view != nullptr && view->m_strId.empty()) view->m_strId = defaultViewId(name, view);
  return view;
}

std::string defaultViewId(const std::string& name, const xView* view) {
  char id[64];
  // snprintf cuts the text to fit and still ends it with a null. A name of 62 characters or more
  // leaves no room for the address, so views of that class would share one id.
  std::snprintf(id, sizeof id, "@%s:%p", name.c_str(), static_cast<const void*>(view));
  return id;
}

xStyle* createStyle(const std::string& name) {
  const xStyleCreator creator = styles().find(name);
  return creator != nullptr ? creator() : nullptr;
}

xViewHandler* createHandler(const std::string& name) {
  const xHandlerCreator creator = handlers().find(name);
  return creator != nullptr ? creator() : nullptr;
}

void registerCoreViewClasses() {
  registerViewClass("xFrameLayout", createFrameLayout);
  registerViewClass("xLinearLayout", createLinearLayout);
  registerViewClass("xView", createPlainView);
}
