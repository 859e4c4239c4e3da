// Diagnostics on standard error, only with --verbose: standard output carries
// the control channel's replies and nothing else.
#pragma once

#include <string>

namespace simdevice {

void SetVerbose(bool on);
void Log(const std::string& text);

} // namespace simdevice
