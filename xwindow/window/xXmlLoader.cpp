/*
 * Walks an element's children through virtual hooks, so a derived loader decides what each child
 * becomes. The leftover check runs one level up: a parent inspects a child only after
 * loadChildElement returns, because attribute readers remove what they consume.
 */
#include "xwindow/window/xXmlLoader.h"

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xWindowManager.h"

xXmlLoader::xXmlLoader() : m_pHostWinMgr(currentWindowManager()) {}

xXmlLoader::~xXmlLoader() { m_pHostWinMgr = nullptr; }

void xXmlLoader::load(pugi::xml_node element) {
  loadChildren(element);
  loadAttributes(element);
}

void xXmlLoader::loadChildren(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // Text and comment nodes are siblings too, and are skipped.
    if (child.type() != pugi::node_element) continue;
    loadChildElement(child);
    reportUnreadAttributes(child);
  }
}

xWindowManager* xXmlLoader::ownerWinMgr() const {
  // Only logs; the caller still receives null.
  if (m_pHostWinMgr == nullptr) xLog(xLogError, "ownerWinMgr is called but m_pHostWinMgr is null.");
  return m_pHostWinMgr;
}

std::string listAttributes(pugi::xml_node element) {
  std::string list;
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    list.append(attribute.name()).append("=\"").append(attribute.value()).append("\" ");
  }
  return list;
}

void reportUnreadAttributes(pugi::xml_node child) {
  if (child.first_attribute()) {
    // The temporary string lives until the call ends, keeping c_str() valid.
    xLog(xLogWarning, "Unknow attribute:%s of %s", listAttributes(child).c_str(), child.name());
  }
}
