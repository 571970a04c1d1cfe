// The three name-keyed class registries of layouts: views, styles and handlers. A layout element's
// tag names a class ("FrameLayout", "TextView"); the registries make an object of it.
//
// Registering drops one leading 'x' from the name ("xFrameLayout" is found as "FrameLayout",
// "CToolTipHandle" stays); registering a name again keeps the later creator. Nothing registers
// itself: the program (and each test) calls the registration functions, the toolkit's own being
// registerCoreViewClasses. Registration happens before the UI starts; the registries are then
// only read. UI thread only.
#pragma once

#include <string>

class xStyle;
class xView;
class xViewHandler;

// A creator makes a new object, or returns null. A style creator may return one shared object
// on every call: views never delete their style.
using xViewCreator = xView* (*)();
using xStyleCreator = xStyle* (*)();
using xHandlerCreator = xViewHandler* (*)();

void registerViewClass(const std::string& name, xViewCreator creator);
void registerStyleClass(const std::string& name, xStyleCreator creator);
void registerHandlerClass(const std::string& name, xHandlerCreator creator);

// A new object of the class registered as `name`; null for an unknown name or a null creator.
// A new view keeps the id its creator gave it; without one its id is defaultViewId(name, view).
xView* createView(const std::string& name);
// "@<name>:<address>", at most 63 characters: the id of a view made by name.
std::string defaultViewId(const std::string& name, const xView* view);
xStyle* createStyle(const std::string& name);
xViewHandler* createHandler(const std::string& name);

// Registers "xFrameLayout", "xLinearLayout" and "xView" (a plain view).
void registerCoreViewClasses();
