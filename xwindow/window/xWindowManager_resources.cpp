// Layouts and pictures found in the program's compiled resources.
#include <algorithm>
#include <climits>
#include <cmath>

#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/window/xWindowManager.h"

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Only an absolute path may be read as a file: a bare name would be looked up in the working
// folder, where anyone who can write there could plant a picture.
bool isAbsolutePath(const std::string& name) { return !name.empty() && name.front() == '/'; }

// The scale in hundredths, truncated as the picture names count it; a scale that no int holds
// saturates rather than overflow.
int scalePercent(float scale) {
  const float percent = scale * 100.0f;
  if (std::isnan(percent)) return 0;
  return static_cast<int>(std::clamp<double>(percent, INT_MIN, INT_MAX));
}

// The SVG attempt of loadImage: the SVG loader (which looks the name up as a resource), and for
// an absolute path xImage::load, which also takes a bitmap file of that name.
bool loadSvgPicture(const std::string& name, xImage& image, float scale) {
  if (isAbsolutePath(name)) return image.load(name, scale);
  const xSvgLoader loader = svgLoader();
  return loader != nullptr && loader(name, image, scale);
}

}  // namespace

bool xWindowManager::resolveResourceName(std::string& /*name*/, std::string& /*type*/) { return false; }

const platform::resources::Entry* xWindowManager::loadResource(std::string_view name,
                                                               std::string_view type) const {
  return platform::resources::find(name, type);
}

const platform::resources::Entry* xWindowManager::loadNamedResource(const std::string& fileName) {
  std::string name = fileName;
  std::string type;
  if (!resolveResourceName(name, type)) return nullptr;
  return loadResource(name, type);
}

bool xWindowManager::loadXmlResource(const std::string& fileName, pugi::xml_document& document) {
  const platform::resources::Entry* resource = loadNamedResource(fileName);
  if (resource == nullptr || resource->size == 0) return false;
  return static_cast<bool>(document.load_buffer(resource->data, resource->size));
}

std::string xWindowManager::resolveImageName(const std::string& name, float scale) const {
  // An SVG draws at every scale from one file: its name is the SVG layer's and stays as it is.
  if (contains(name, ".svg")) return name;
  std::string resolved = name;
  const std::size_t dpi = resolved.find("#DPI");
  if (dpi != std::string::npos) {
    // Built up in place: g++ 12 takes "_" + a temporary string for an overlapping copy.
    std::string variant(1, '_');
    variant += std::to_string(scalePercent(scale));
    resolved.insert(dpi + 4, variant);
  }
  return imageNamePrefix_ + resolved;
}

bool xWindowManager::loadImage(const std::string& name, xImage& image, float scale) {
  if (!(scale >= 0)) return false;
  // A failed load leaves nothing behind that the caller could take for the picture.
  image.reset();
  if (contains(name, ".svg")) {
    if (loadSvgPicture(name, image, scale)) return true;
    image.reset();
  }
  const std::string resolved = resolveImageName(name, scale);
  const platform::resources::Entry* resource = loadNamedResource(resolved);
  if (resource == nullptr || !image.loadFromMemory(resource->data, resource->size)) return false;
  if (contains(resolved, ".9.")) image.detectNinePatch(resolved);
  return !image.isNull();
}

bool xWindowManager::loadGifFrames(const std::string& name, std::vector<xImage>& frames, float scale) {
  const std::string resolved = resolveImageName(name, scale);
  const platform::resources::Entry* resource = loadNamedResource(resolved);
  if (resource != nullptr && resource->size > 0 &&
      xImage::loadFrames(resource->data, resource->size, frames)) {
    return true;
  }
  return isAbsolutePath(resolved) && xImage::loadFrames(resolved, frames);
}
