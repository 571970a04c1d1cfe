/*
 * Enters the factories of the widget views and handlers into the class registries under string
 * names. The names used for lookup are the literals given here, prefix included, so changing one
 * breaks whatever asks for it.
 */
#include "xwindow/widget/src/widget_classes.h"

#include "xwindow/widget/src/CHintTextHandle.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xComboBox.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xProgressBar.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xScrollBar.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/class_registries.h"

void registerWidgetClasses() {
  // Later calls return at once, so no name is entered twice from here. The flag has no lock, so
  // calls must not run at the same time on several threads.
  static bool registered = false;
  if (registered) return;
  registered = true;
  registerViewClass("xButton", createButton);
  registerViewClass("xImageView", createImageView);
  registerViewClass("xProgressBar", createProgressBar);
  registerViewClass("xRadioButton", createRadioButton);
  registerViewClass("xScrollBar", createScrollBar);
  registerViewClass("xTextView", createTextView);
  registerViewClass("xAnimationBox", createAnimationBox);
  registerViewClass("xListView", createListView);
  registerViewClass("xComboBox", createComboBox);
  registerHandlerClass("CHintTextHandle", createHintTextHandle);
  registerHandlerClass("xComboBoxHandler", createComboBoxHandler);
  registerHandlerClass("xValueHandler", createValueHandler);
}
