// The names a dependency list asks to queue. Versions are cut off at "(";
// alternatives ("a | b") are not split, so such an element is looked up as
// the one name "a|b". After the first comma at most 255 characters of the
// rest are read, so a long list yields its first element and what fits in
// those characters.
#pragma once

#include <string>
#include <vector>

namespace drovik {

// Every space removed, the list split at ",", each element cut at its first
// "("; empty names are left out. The names come in list order.
[[nodiscard]] std::vector<std::string> SplitDependencies(std::string list);

} // namespace drovik
