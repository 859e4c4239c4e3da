/*
 * Catches exceptions that escape event delivery and passes their text to the installed error
 * handler, or to standard error when none is set.
 */
#include "TApplication.h"

#include "gui/shell/TGuarded.h"

#include <exception>
#include <iostream>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* TApplication::Instance()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::ReportError(const std::string& text)
{
    if (onError_)
        onError_(text);
    else
        std::cerr << text << '\n';
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError("Unknown error");
    }
    // Reached only after a report: the event counts as unhandled.
    return false;
}

void ReportToApplication(const std::string& text)
{
    // qobject_cast gives nullptr both with no application object and with a plain QApplication.
    if (TApplication* app = TApplication::Instance())
        app->ReportError(text);
    else
        std::cerr << text << '\n';
}
