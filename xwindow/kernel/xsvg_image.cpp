/*
 * Brings SVG bytes from a resource, a file or memory into a document held by an image. Both
 * loaders empty the image, fill a pugi::xml_document through parseBounded, where the size is
 * checked and the text parsed, and pass it to takeDocument, which builds the node tree and hands
 * it over. The parsers must be registered first, or the root finds none and the load fails.
 */
#include "xwindow/kernel/xsvg_image.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/files.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsvg_document.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_numbers.h"
#include "xwindow/kernel/xsvg_parsers.h"
#include "xwindow/window/xWindowManager.h"

namespace {

xWindowManager* g_windowManager = nullptr;

bool parseBounded(const void* bytes, std::size_t size, const std::string& name, pugi::xml_document& xml) {
  if (size > kMaxSvgBytes) {
    xLog(xLogWarning, "loadSvgImage refuses %s: %zu bytes, over the limit of %zu", name.c_str(), size, kMaxSvgBytes);
    return false;
  }
  // load_buffer parses a copy of its own, so the caller's buffer may go once this returns, as
  // parseFile's vector does.
  return static_cast<bool>(xml.load_buffer(bytes, size));
}

bool parseResource(const std::string& name, pugi::xml_document& xml) {
  if (g_windowManager == nullptr) return false;
  const platform::resources::Entry* resource = g_windowManager->loadNamedResource(name);
  return resource != nullptr && resource->size > 0 && parseBounded(resource->data, resource->size, name, xml);
}

// Reads one byte past the limit at most, so an over-long file is told without reading it all.
bool parseFile(const std::string& path, pugi::xml_document& xml) {
  if (path.empty() || path.front() != '/') return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_file(path, "rb"), std::fclose);
  if (!file) return false;
  std::vector<char> bytes(kMaxSvgBytes + 1);
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get()) || read == 0) return false;
  return parseBounded(bytes.data(), read, path, xml);
}

bool takeDocument(const pugi::xml_document& xml, const std::string& name, xImage& image, float scale) {
  const pugi::xml_node root = xml.document_element();
  if (std::strcmp(root.name(), "svg") != 0) {
    xLog(xLogWarning, "Invalid svg file, strFile:%s, kszNodeNameSvg:%s, name:%s", name.c_str(), "svg", root.name());
    return false;
  }
  // With a null parent nobody owns the returned root yet; the unique_ptr takes it at once, so the
  // early return below frees it.
  std::unique_ptr<xSvgNode> node(parseSvgElement("svg", root, nullptr));
  if (!node || node->kind != xSvgKindDocument) return false;
  // The downcast is unchecked, which is why the kind is tested first: the registry decides what
  // type of node comes back.
  std::unique_ptr<xSVGDocument> document(static_cast<xSVGDocument*>(node.release()));
  auto holder = std::make_shared<xSvgImage>(std::move(document), scale);
  holder->logicalWidth = holder->document().width;
  holder->logicalHeight = holder->document().height;
  // The rasteriser works on the SVG the image holds, so the holder must be in place before it
  // runs. Its result does not change the outcome of the load.
  image.setSvg(std::move(holder));
  const xSvgRasterizer rasterize = svgRasterizer();
  if (svgDrawMode() == xSvgRasterizeAtLoad && rasterize != nullptr) rasterize(image);
  return true;
}

}  // namespace

void setSvgWindowManager(xWindowManager* manager) { g_windowManager = manager; }

bool loadSvgImage(const std::string& name, xImage& image, float scale) {
  image.dropContent();
  pugi::xml_document xml;
  // A resource that is absent, empty or not parsed falls through to the file; load_buffer clears
  // what a failed attempt left in `xml`.
  if (!parseResource(name, xml) && !parseFile(name, xml)) return false;
  return takeDocument(xml, name, image, scale);
}

bool loadSvgImageFromMemory(const void* bytes, std::size_t size, xImage& image, float scale) {
  image.dropContent();
  pugi::xml_document xml;
  if (bytes == nullptr || size == 0 || !parseBounded(bytes, size, "(memory)", xml)) return false;
  return takeDocument(xml, "(memory)", image, scale);
}

bool scaleSvgImage(xImage& image, double factor) {
  const std::shared_ptr<xSvgImage> svg = image.svg();
  if (!svg) return false;
  xSVGDocument& document = svg->document();
  document.scale(factor);
  // Truncated towards zero, like the logical size below: 25 by a factor of 1.5 becomes 37.
  document.width = svgToInt(document.width * factor);
  document.height = svgToInt(document.height * factor);
  svg->logicalWidth = svgToInt(svg->logicalWidth * factor);
  svg->logicalHeight = svgToInt(svg->logicalHeight * factor);
  return true;
}
