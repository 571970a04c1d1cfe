// What loads itself from a layout element: views and handlers. An object sees its children before
// its own attributes (load); every attribute a reader understood is taken off the element, so what
// is left is reported as unknown by each level that checks.
#pragma once

#include <pugixml.hpp>

#include <string>

class xWindowManager;

class xXmlLoader {
 public:
  // Takes the current window manager (none while there is none).
  xXmlLoader();
  virtual ~xXmlLoader();
  xXmlLoader(const xXmlLoader&) = delete;
  xXmlLoader& operator=(const xXmlLoader&) = delete;

  // loadChildren, then loadAttributes.
  virtual void load(pugi::xml_node element);
  // loadChildElement for each child element in document order; a child still carrying attributes
  // afterwards is reported ("Unknow attribute:%s of %s").
  virtual void loadChildren(pugi::xml_node element);
  virtual void loadAttributes(pugi::xml_node /*element*/) {}
  virtual void loadChildElement(pugi::xml_node /*element*/) {}

  // The host window manager; logs an error when there is none.
  xWindowManager* ownerWinMgr() const;

  xWindowManager* m_pHostWinMgr;
};

// The attributes still on `element`, each written name="value" followed by a blank.
std::string listAttributes(pugi::xml_node element);
// What a loader's loadChildren reports of a child element it loaded that still carries
// attributes ("Unknow attribute:%s of %s").
void reportUnreadAttributes(pugi::xml_node child);
