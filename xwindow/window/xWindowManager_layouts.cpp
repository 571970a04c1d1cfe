// Layout files and their include elements.
#include <cstring>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// A layout that includes itself (or a longer cycle) would otherwise be loaded until the stack
// runs out.
constexpr int kMaxIncludeDepth = 32;

bool isFileNameTag(const char* tag) { return std::strchr(tag, '.') != nullptr; }

bool isViewStub(const char* tag) { return std::strcmp(tag, "ViewStub") == 0; }

}  // namespace

bool xWindowManager::LoadLayoutDirect(const std::string& name, pugi::xml_document& document) {
  const std::string fileName = name.substr(0, name.find(':'));
  if (!loadXmlResource(fileName, document)) {
    xLog(xLogError, "LoadLayoutDirect load xml file[%s] failed.", fileName.c_str());
    return false;
  }
  const pugi::xml_node root = document.document_element();
  if (!root) return false;
  expandIncludes(root);
  return true;
}

void xWindowManager::expandIncludes(pugi::xml_node element) {
  ++m_includeWalks;
  expandIncludesBelow(element);
  // Once an include went too deep, every include met until the outermost walk ends is refused:
  // the copies of a refused include would otherwise be found and followed again.
  if (--m_includeWalks == 0) m_bIncludeTooDeep = false;
}

void xWindowManager::expandIncludesBelow(pugi::xml_node element) {
  expandInclude(element);
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) expandIncludesBelow(child);
  }
}

void xWindowManager::expandInclude(pugi::xml_node element) {
  std::string fileName;
  if (isViewStub(element.name())) {
    parseStringAttr(element, "layout", fileName);
    if (fileName.find(':') != std::string::npos) {
      xLog(xLogError, "Unexpected Node:%s", fileName.c_str());
      return;
    }
  } else if (isFileNameTag(element.name())) {
    fileName = element.name();
  } else {
    return;
  }
  if (m_bIncludeTooDeep || m_includeDepth >= kMaxIncludeDepth) {
    m_bIncludeTooDeep = true;
    xLog(xLogError, "Unexpected Node:%s", fileName.c_str());
    return;
  }

  pugi::xml_document included;
  ++m_includeDepth;
  const bool loaded = LoadLayoutDirect(fileName, included);
  --m_includeDepth;
  if (!loaded) return;
  const pugi::xml_node root = included.document_element();
  if (isViewStub(root.name()) || isFileNameTag(root.name())) {
    xLog(xLogError, "Unexpected TagName:%s", root.name());
    return;
  }

  element.remove_children();
  element.remove_attributes();
  element.set_name(root.name());
  for (pugi::xml_attribute attribute = root.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    element.append_copy(attribute);
  }
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) element.append_copy(child);
}
