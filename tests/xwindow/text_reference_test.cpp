// Real Pango output on the pinned fonts against reference pictures: Latin text in DejaVu Sans
// and Chinese text in the Windows family (WenQuanYi Micro Hei here), at 12 and 20 px, regular and
// bold, dark on white. Tolerance: support/image_compare.h.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "support/image_compare.h"
#include "xwindow/kernel/text_renderer.h"

namespace {

struct ReferenceCase {
  std::string name;
  int size;
  bool bold;
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class TextReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(TextReference, MatchesThePicture) {
  const int size = GetParam().size;
  const int lineHeight = size * 3 / 2;
  const int width = size * 30;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, lineHeight * 3);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  xFont latin;
  latin.size = size;
  latin.bold = GetParam().bold;
  latin.family = "DejaVu Sans";
  xFont chinese = latin;
  chinese.family = "微软雅黑";
  const xColor ink{0xFF202830};
  textRenderer().draw(cr, {4, 2, width, lineHeight}, "Zorbelle AVAWTo fij 0123 (42%)", 0, latin, ink);
  textRenderer().draw(cr, {4, 2 + lineHeight, width, 2 * lineHeight}, "正在连接设备，请稍候。", 0, chinese, ink);
  textRenderer().draw(cr, {4, 2 + 2 * lineHeight, width, 3 * lineHeight}, "固件 1.2.3 已是最新", 0, chinese, ink);

  EXPECT_TRUE(testing_support::matchesReference(surface, "xwindow", GetParam().name));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextReference,
                         testing::Values(ReferenceCase{"text_12_regular", 12, false},
                                         ReferenceCase{"text_12_bold", 12, true},
                                         ReferenceCase{"text_20_regular", 20, false},
                                         ReferenceCase{"text_20_bold", 20, true}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

}  // namespace
