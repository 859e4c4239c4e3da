// A shared library opened with dlopen and bound by name. The plugin keeps its
// device libraries for the life of the process, so the handle is released
// only when an instance that failed to bind goes away.
#pragma once

#include <string>

namespace orvex {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens the library by file name or path; false when it cannot be loaded.
    [[nodiscard]] bool Open(const std::string& name);
    [[nodiscard]] bool IsOpen() const { return handle_ != nullptr; }
    void Close();

    // The address of an exported function, or null.
    [[nodiscard]] void* Symbol(const char* name) const;

    // Binds a function pointer by name; false when it is missing.
    template <typename F>
    [[nodiscard]] bool Bind(F& function, const char* name) const
    {
        function = reinterpret_cast<F>(Symbol(name));
        return function != nullptr;
    }

private:
    void* handle_ = nullptr;
};

} // namespace orvex
