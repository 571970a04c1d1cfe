// Finds the texts that layouts and sources mark for translation, so a test can ask the language
// tables for a row of each.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace marked_texts {

struct MarkedText {
  std::string key;    // the text after the mark
  std::string where;  // "<file>:<line>"
};

// Attribute values that begin with the mark, in every .xml file under `folder` (entities decoded;
// comments skipped).
std::vector<MarkedText> inLayouts(const std::string& folder);

// String literals that begin with the mark, in every .cpp and .h file under `folder` (escapes
// decoded, adjacent literals joined; comments and character literals skipped). The mark alone is
// no key.
std::vector<MarkedText> inSources(const std::string& folder);

// "<where>: <key>" for each text whose key has no row in `table`, unless the key is `excepted`.
std::vector<std::string> missingRows(const std::vector<MarkedText>& texts,
                                     const std::map<std::string, std::string>& table,
                                     const std::set<std::string>& excepted);

// The printf conversions of `text` in order ("%.7x", "%d", "%%").
std::vector<std::string> printfConversions(const std::string& text);

}  // namespace marked_texts
