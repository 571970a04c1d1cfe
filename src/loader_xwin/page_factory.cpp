/*
 * Makes content pages on demand and keeps them in a map from page number to raw pointer. An entry
 * leaves the map either through Release, which also closes the page, or through Forget, which only
 * drops the pointer of a page that is already going.
 */
#include "loader_xwin/page_factory.h"

#include "loader_xwin/content_pages.h"
#include "loader_xwin/failed_page.h"
#include "loader_xwin/loader_api_seam.h"

namespace {

CContentPage* makePage(PageType type) {
  switch (type) {
    case 1: case 2: case 9: case 10: case 11: case 12: return new CProceedPage(type);
    case 3: return new CLoadPage(type);
    case 4: return new CFailedPage(type);
    case 5: case 6: case 8: return new CRetryPage(type);
    case 7: return new CCheckUpgradePage(type);
    default: return nullptr;
  }
}

}  // namespace

CPageFactory& CPageFactory::GetInstance() {
  static CPageFactory factory;
  return factory;
}

CContentPage* CPageFactory::GetPage(PageType type) {
  CContentPage* page = FindPage(type);
  if (page == nullptr) {
    page = makePage(type);
    if (page != nullptr) {
      page->LoadLayout();
      page->Refresh();
      // Entered only after loading and refreshing, so a FindPage for this number during either
      // still answers null. An unknown number leaves no entry.
      m_pages[type] = page;
    }
  }
  loaderTrace('I', "LOADERUI", "CPageFactory::GetPage,type:%d page:%p", type, static_cast<void*>(page));
  return page;
}

void CPageFactory::Release(PageType type) {
  const auto found = m_pages.find(type);
  if (found == m_pages.end()) return;
  found->second->close();
  m_pages.erase(found);
}

CContentPage* CPageFactory::FindPage(PageType type) const {
  const auto found = m_pages.find(type);
  return found == m_pages.end() ? nullptr : found->second;
}

// Searches by pointer and not by number: if page 5 was released and a new page 5 made before the
// old one is deleted, the old one's call finds nothing and the new entry stays.
void CPageFactory::Forget(const CContentPage* page) {
  for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
    if (it->second == page) {
      m_pages.erase(it);
      return;
    }
  }
}
