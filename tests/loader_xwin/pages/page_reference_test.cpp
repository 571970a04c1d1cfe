// Pages 1 to 12 drawn headless with the pinned fonts in the main window's content area and
// compared with tests/loader_xwin/reference/: English at scale 1, Chinese for pages 1, 3, 4 and 7,
// and pages 3, 4 and 7 also at 1.25, 1.5 and 2. Animated parts are caught at their start (first
// loading frame, lights on, first hint).
#include <string>

#include "pages_fixture.h"
#include "support/image_compare.h"

namespace pages_test {
namespace {

struct PageValues {
  PageType type;
  ZRBDeviceType device;
  int code;
};

// What each page is drawn with: the code that page shows in practice and varied devices.
constexpr PageValues kValues[] = {
    {1, ZRBDeviceType::newest, 0},     {2, ZRBDeviceType::third, 0},      {3, ZRBDeviceType::first, 0},
    {4, ZRBDeviceType::first, 0x90001}, {5, ZRBDeviceType::newest, 0x33201}, {6, ZRBDeviceType::third, 0x33010},
    {7, ZRBDeviceType::newest, 0},     {8, ZRBDeviceType::first, 0x33105},  {9, ZRBDeviceType::newest, 0x33101},
    {10, ZRBDeviceType::newest, 0x30011}, {11, ZRBDeviceType::third, 0x33201}, {12, ZRBDeviceType::newest, 0},
};

class PageReferenceTest : public PagesTest {
 protected:
  void drawAndCompare(PageType type, int language, float scale) {
    const PageValues& values = kValues[type - 1];
    api_.deviceType = values.device;
    api_.connectErrorCode = values.code;
    api_.version = "1.4.2";
    if (language == 2) chooseLanguage(2);
    moveToScale(scale);
    CContentPage* page = showPage(type);
    ASSERT_NE(page, nullptr);
    page->SetProgress(40);
    const surface_test::Snapshot snapshot = paintArea();
    ASSERT_EQ(snapshot.width, static_cast<int>(kContentWidth * scale + 0.5f));
    const std::string name = "page_" + std::to_string(type) + (language == 2 ? "_zh_" : "_en_") +
                             std::to_string(static_cast<int>(scale * 100 + 0.5f));
    EXPECT_TRUE(testing_support::matchesReference(snapshot.pixels.data(), snapshot.width, snapshot.height,
                                                  snapshot.width * 4, "loader_xwin", name));
  }
};

class EnglishPage : public PageReferenceTest, public ::testing::WithParamInterface<PageType> {};

TEST_P(EnglishPage, AtScale1) { drawAndCompare(GetParam(), 1, 1.0f); }

INSTANTIATE_TEST_SUITE_P(Pages, EnglishPage, ::testing::Range(1, 13));

class ChinesePage : public PageReferenceTest, public ::testing::WithParamInterface<PageType> {};

TEST_P(ChinesePage, AtScale1) { drawAndCompare(GetParam(), 2, 1.0f); }

INSTANTIATE_TEST_SUITE_P(Pages, ChinesePage, ::testing::Values(1, 3, 4, 7));

class ScaledPage : public PageReferenceTest, public ::testing::WithParamInterface<std::tuple<PageType, float>> {};

TEST_P(ScaledPage, InEnglish) { drawAndCompare(std::get<0>(GetParam()), 1, std::get<1>(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Pages, ScaledPage,
                         ::testing::Combine(::testing::Values(3, 4, 7), ::testing::Values(1.25f, 1.5f, 2.0f)));

}  // namespace
}  // namespace pages_test
