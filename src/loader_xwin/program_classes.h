// Every class the program's layouts name, registered by one function. The station calls it as it
// starts the window, and the window's tests call the same function, so a class the program lacks
// is missing from its tests too. A self-registering static object would be dropped by the linker.
#pragma once

// The toolkit's core views, its widgets and its edit view; the application's views, handlers,
// styles and list-row painter; the text over-length effects; the SVG element parsers and
// renderers. Once per process: later calls do nothing (the effect and SVG registries would log a
// second registration). UI thread, before the first layout loads.
void RegisterProgramClasses();
