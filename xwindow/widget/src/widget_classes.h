// The widget classes in the class registries: the views "TextView", "Button", "ImageView",
// "ProgressBar", "RadioButton", "ScrollBar", "AnimationBox" and the handler "CHintTextHandle".
// Nothing registers itself: the toolkit's set-up (and each test) calls this once or more.
#pragma once

// Idempotent.
void registerWidgetClasses();
