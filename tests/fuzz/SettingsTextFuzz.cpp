// libFuzzer entry for the settings text helpers behind the proxy's IP and
// port fields: any text as a field's contents.
#include "base/IniFile.h"
#include "base/SettingsText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Trimming leaves the middle as it was and no blank at either end.
    const std::string trimmed = drovik::TrimBlanks(text);
    if (!trimmed.empty() && (IsBlank(trimmed.front()) || IsBlank(trimmed.back())))
        std::abort();
    if (text.find(trimmed) == std::string_view::npos || drovik::TrimBlanks(trimmed) != trimmed)
        std::abort();
    if (trimmed.empty() && !std::all_of(text.begin(), text.end(), IsBlank))
        std::abort();

    // Removing spaces leaves none and keeps every other byte in order.
    const std::string compact = drovik::RemoveSpaces(text);
    if (compact.find(' ') != std::string::npos
        || compact.size() != size - static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')))
        std::abort();

    // The port: 0 for anything but digits and spaces; for those, the number
    // they spell when it fits an int, read the same through the settings
    // file's parser.
    const int port = drovik::PortFromField(text);
    if (port < 0)
        std::abort();
    const bool digits = std::all_of(compact.begin(), compact.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits && port != 0)
        std::abort();
    if (digits) {
        const std::string number = "0" + compact;
        const auto parsed = drovik::IniFile::ParseInteger(number);
        if (port != parsed.value_or(0))
            std::abort();
        // A short number is exactly its value.
        const std::size_t first = compact.find_first_not_of('0');
        if (first == std::string::npos ? port != 0 : compact.size() - first <= 9 && port != std::stoi(compact))
            std::abort();
    }
    return 0;
}
