// libFuzzer entry for the device PNG conversion: any bytes, as if they had
// come from the device under a ".png" name. AddressSanitizer does the judging;
// the checks here are what must hold whatever the input.
#include "plugin/ConvertDevicePng.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    const orvex::PngResult result = orvex::ConvertDevicePngData({data, size}, out);
    const int code = static_cast<int>(result);
    if (code < 0 || code > 8)
        std::abort();
    if ((result == orvex::PngResult::NoError) == out.empty())
        std::abort();
    return 0;
}
