/*
 * Turns a plugin's request for a Windows-style message box into a Qt message box and returns the
 * Windows button code. On a device worker's thread, Show puts owned copies of the text into a
 * lambda and passes it to AskOwner with a fallback answer. On any other thread it calls ShowHere
 * directly. ShowHere reads the button set and the icon from separate bits of the flags.
 */
#include "gui/device/TPluginMessageBox.h"

#include "device/DeviceWorker.h"
#include "plugin/WfxTypes.h"

#include <QApplication>
#include <QMessageBox>

#include <string>

int TPluginMessageBox::Show(const char* text, const char* caption, unsigned flags)
{
    // Called by the plugin on the device worker's thread: the box is shown
    // on the window's thread while the worker waits (Cancel once the window
    // is closing).
    if (drovik::DeviceWorker* worker = drovik::DeviceWorker::OfThisThread()) {
        // The low four bits choose the button set, so the fallback is Cancel for a Retry/Cancel
        // box and OK for any other.
        const int fallback = (flags & 0xFu) == orvex::MB_RETRYCANCEL ? orvex::IDCANCEL : orvex::IDOK;
        // The lambda holds std::string copies, not the caller's pointers, and a null pointer
        // becomes an empty string.
        return worker->AskOwner<int>([text = std::string(text ? text : ""),
                                      caption = std::string(caption ? caption : ""),
                                      flags] { return ShowHere(text.c_str(), caption.c_str(), flags); },
                                     fallback);
    }
    return ShowHere(text, caption, flags);
}

int TPluginMessageBox::ShowHere(const char* text, const char* caption, unsigned flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromLocal8Bit(caption ? caption : ""));
    box.setText(QString::fromLocal8Bit(text ? text : "").trimmed());
    // Only the icon bits are compared; any value other than warning or information shows no icon.
    const unsigned icon = flags & 0xF0u;
    box.setIcon(icon == orvex::MB_ICONWARNING       ? QMessageBox::Warning
                : icon == orvex::MB_ICONINFORMATION ? QMessageBox::Information
                                                    : QMessageBox::NoIcon);
    if ((flags & 0xFu) == orvex::MB_RETRYCANCEL) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        // Only Retry returns IDRETRY; any other way the box ends counts as IDCANCEL.
        return box.exec() == QMessageBox::Retry ? orvex::IDRETRY : orvex::IDCANCEL;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return orvex::IDOK;
}
