/*
 * Registers the view classes, styles, text effects and SVG handlers that layouts need, all from
 * one function. The work sits in the initialiser of a function-local static, which C++ runs on the
 * first call only, so repeated calls are harmless to the registries.
 */
#include "loader_xwin/program_classes.h"

#include "loader_xwin/app_styles.h"
#include "loader_xwin/app_widget_classes.h"
#include "loader_xwin/failed_page.h"
#include "loader_xwin/icon_text_button.h"
#include "xwindow/imeedit/src/imeedit_classes.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_parsers.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/window/class_registries.h"

void RegisterProgramClasses() {
  static const bool registered = [] {
    registerCoreViewClasses();
    registerWidgetClasses();
    registerImeEditClasses();
    RegisterAppWidgetClasses();
    RegisterFailImageHintView();
    registerViewClass("xIconTextButton", &createIconTextButton);
    RegisterAppStyles();
    registerDefaultOverLengthEffects();
    registerSvgParsers();
    registerSvgRenderers();
    // The value itself means nothing; it only gives the static something to be initialised with.
    return true;
  }();
  (void)registered;
}
