// Text rules shared by the Settings tab and the settings file: how the proxy
// fields' masked texts become a server name and a port.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

// Leading and trailing blanks removed.
[[nodiscard]] std::string TrimBlanks(std::string_view text);
// Every space removed: the blanks a masked field shows in unfilled places.
[[nodiscard]] std::string RemoveSpaces(std::string_view text);
// The port field's text read as "0" followed by its digits, so an empty field
// gives 0; a text that is still not a number gives 0 as well.
[[nodiscard]] int PortFromField(std::string_view text);

} // namespace drovik
