// A view that shows one picture, as big as the picture when wrap_content. UI thread only.
#pragma once

#include <string>

#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/window/xView.h"

class xImageView : public xView {
 public:
  // False while the view has no window manager; otherwise the picture is replaced (loaded at the
  // view's scale) and a relayout asked for.
  bool setSrc(const std::string& fileName);
  void showValue(const std::string& value) override { setSrc(value); }
  const xNamedPicture& picture() const { return m_src; }

  void loadAttributes(pugi::xml_node element) override;
  bool paintContent(xPainter& painter) override;
  int wrapContentWidth() override { return m_src.image.width(); }
  int wrapContentHeight() override { return m_src.image.height(); }
  bool onScaleChanged(float newScale, float oldScale) override;

 private:
  xNamedPicture m_src;
};

xView* createImageView();
