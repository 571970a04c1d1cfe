// The window manager: the toolkit's one object between the view trees and what lies outside them.
//
// Resources. Layouts and pictures are found by file name ("Settings/settings.xml",
// "progress_bar_bg#DPI.9.png") in the program's compiled table (platform::resources, the table
// handed to useTable()): resolveResourceName, which the application implements, turns the file name
// into a resource name and type; the lookup ignores ASCII case. The bytes belong to the program
// image and live for the process, so nothing is ever freed.
//
// Pictures. A bitmap name may carry "#DPI", which becomes the variant for the display scale
// ("#DPI_100", "#DPI_125", "#DPI_150", "#DPI_200"), and gets the image-name prefix in front. A
// name containing ".svg" goes to the SVG layer first (xsvg_hooks.h) and, when that fails, is
// still tried as a bitmap resource. Files are read only as a fallback and only by absolute path:
// a bare name never reads the working folder, so a file planted there cannot replace a picture.
//
// UI thread only.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "platform/resources.h"

class xImage;

class xWindowManager {
 public:
  xWindowManager();
  virtual ~xWindowManager();
  xWindowManager(const xWindowManager&) = delete;
  xWindowManager& operator=(const xWindowManager&) = delete;

  // ---- Resources ----

  // Turns the file name in `name` into a resource name, in place, and sets its `type`; false when
  // the file names no resource. The application implements it; this one answers false, so without
  // it no resource is found.
  virtual bool resolveResourceName(std::string& name, std::string& type);

  // The resource `name` of `type` in the program's table; null when there is none (or no table).
  const platform::resources::Entry* loadResource(std::string_view name, std::string_view type) const;
  // The resource of the file `fileName` (resolveResourceName, then loadResource); null when the
  // name maps to none or the table does not hold it.
  const platform::resources::Entry* loadNamedResource(const std::string& fileName);
  // Parses the resource of the file `fileName` into `document` (pugixml's default options, the
  // encoding detected; the document keeps its own copy). False when there is no resource, it is
  // empty, or it does not parse.
  bool loadXmlResource(const std::string& fileName, pugi::xml_document& document);

  // ---- Pictures ----

  // Put in front of every bitmap name before the resource lookup ("theme/" turns "arrow.png" into
  // "theme/arrow.png"); empty by default. SVG names do not get it.
  void setImageNamePrefix(const std::string& prefix) { imageNamePrefix_ = prefix; }
  const std::string& imageNamePrefix() const { return imageNamePrefix_; }

  // The name under which the picture `name` is looked up at `scale`: a name containing ".svg" as
  // it is; otherwise the first "#DPI" followed by "_" and the scale x 100 truncated ("#DPI_125" at
  // 1.25; a second "#DPI" stays), with the image-name prefix in front.
  std::string resolveImageName(const std::string& name, float scale) const;
  // Loads the picture `name` for `scale` into `image`, replacing what it held. A name containing
  // ".svg" is tried first as SVG (an absolute path also as a file: the SVG, else a bitmap); then
  // the resolved name's resource is decoded as a bitmap, a nine-patch when that name contains
  // ".9.". True when the image holds a picture; false (and a null image) otherwise, and false
  // without touching the image for a negative or NaN scale.
  bool loadImage(const std::string& name, xImage& image, float scale);
  // Appends every frame of the animated picture `name` (resolved as a bitmap) to `frames`: from its
  // resource, else, when there is none or it does not decode, from the file of the resolved name
  // if that is an absolute path. True when frames were appended.
  bool loadGifFrames(const std::string& name, std::vector<xImage>& frames, float scale);

 private:
  std::string imageNamePrefix_;
};
