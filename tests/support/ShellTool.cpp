/*
 * RunTool runs a shell command and throws on a nonzero status; Quoted single-quotes a path for
 * such commands.
 */
#include "ShellTool.h"

#include <cstdlib>
#include <stdexcept>

namespace drovik::test {

void RunTool(const std::string& command)
{
    const int status = std::system(command.c_str());
    if (status != 0)
        throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command);
}

std::string Quoted(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace drovik::test
