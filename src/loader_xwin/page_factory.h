// Makes the content pages by page number and keeps the one the main window shows.
//
// The main window asks GetPage for the page to show and, when it replaces it by a page of another
// number, takes it out of its content area and hands it back with Release. The factory therefore
// holds at most the shown page. UI thread only.
#pragma once

#include <map>

#include "loader_xwin/processor_window.h"

class CContentPage;

class CPageFactory {
 public:
  static CPageFactory& GetInstance();

  // The kept page of that number, else a new one (1, 2, 9-12 proceeding, 3 loading, 4 failed,
  // 5, 6, 8 retry, 7 firmware question) loaded from its layout and refreshed once; null for any
  // other number. The page has no parent yet: the caller adds it to its content area.
  CContentPage* GetPage(PageType type);
  // Closes the kept page of that number (the window manager deletes it later) and forgets it;
  // nothing when there is none. The caller has removed it from its parent.
  void Release(PageType type);

  // The kept page of that number, or null; nothing is made.
  CContentPage* FindPage(PageType type) const;
  std::size_t PageCount() const { return m_pages.size(); }
  // A page being destroyed (with its window, or by its owner) is forgotten, so the factory never
  // hands out a deleted page.
  void Forget(const CContentPage* page);

 private:
  CPageFactory() = default;

  std::map<PageType, CContentPage*> m_pages;
};
