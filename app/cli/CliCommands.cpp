/*
 * Builds the combined command table once and turns core outcomes into the errors the runner
 * prints.
 */
#include "app/cli/CliCommands.h"

#include "base/Error.h"

namespace drovik {

const std::vector<CliCommand>& AllCliCommands()
{
    // Built on the first call and kept; catalogue, sources, then device commands, the usage text's
    // order.
    static const std::vector<CliCommand> commands = [] {
        std::vector<CliCommand> all;
        for (auto list : {CatalogueCliCommands(), SourcesCliCommands(), DeviceCliCommands()})
            all.insert(all.end(), list.begin(), list.end());
        return all;
    }();
    return commands;
}

void Require(const Outcome& outcome)
{
    if (!outcome.Ok() && !outcome.Declined())
        throw Error(outcome.text);
}

} // namespace drovik
