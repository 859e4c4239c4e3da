// The one exception type the cores throw. Its text is what the user sees in
// the message box the window shows for an error that reaches the event loop.
#pragma once

#include <stdexcept>
#include <string>

namespace drovik {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// A failed SQL statement: the statement text, an empty line, the engine's message.
class DatabaseError : public Error {
public:
    DatabaseError(const std::string& statement, const std::string& engineMessage)
        : Error(statement + "\n\n" + engineMessage)
    {}
};

// A file or folder that could not be read, written or created.
class IoError : public Error {
public:
    using Error::Error;
};

} // namespace drovik
