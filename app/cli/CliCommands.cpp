#include "app/cli/CliCommands.h"

namespace drovik {

const std::vector<CliCommand>& AllCliCommands()
{
    static const std::vector<CliCommand> commands = [] {
        std::vector<CliCommand> all;
        for (auto list : {CatalogueCliCommands(), SourcesCliCommands(), DeviceCliCommands()})
            all.insert(all.end(), list.begin(), list.end());
        return all;
    }();
    return commands;
}

} // namespace drovik
