// Handlers connected to Qt signals must not let an exception out: it would
// unwind through Qt's own frames, which is undefined behaviour. Every handler
// that can throw is connected through Guarded, which hands what it throws to
// a report function instead (the window's ShowError: a message box with the
// error's text, and the wait panel down). TApplication::notify stays only as
// a last-resort report for errors thrown outside a connected handler.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <utility>

using TErrorReport = std::function<void(const std::string& text)>;

template <class F>
auto Guarded(F handler, TErrorReport report)
{
    // Constrained, so a signal with more arguments than the handler takes
    // connects with the leading ones, as with a plain lambda.
    return [handler = std::move(handler), report = std::move(report)](auto&&... args)
               requires std::invocable<F&, decltype(args)...>
    {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("Unknown error");
        }
    };
}

// Guarded with the application's error handler (the window installs its
// ShowError there), for widgets that do not know the window.
void ReportToApplication(const std::string& text);

template <class F>
auto Guarded(F handler)
{
    return Guarded(std::move(handler), &ReportToApplication);
}
