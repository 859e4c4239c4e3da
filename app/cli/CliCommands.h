// The table of drovik2-cli's commands, in the order of the usage text. Each
// subsystem contributes its own list; a new command is one function and one
// row.
#pragma once

#include "app/cli/CliCommand.h"

#include <vector>

namespace drovik {

[[nodiscard]] std::vector<CliCommand> CatalogueCliCommands();
[[nodiscard]] std::vector<CliCommand> SourcesCliCommands();

[[nodiscard]] std::vector<CliCommand> DeviceCliCommands();

[[nodiscard]] const std::vector<CliCommand>& AllCliCommands();

} // namespace drovik
