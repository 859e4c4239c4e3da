#include "gui/device/TPluginMessageBox.h"

#include "plugin/WfxTypes.h"

#include <QApplication>
#include <QMessageBox>

int TPluginMessageBox::Show(const char* text, const char* caption, unsigned flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromLocal8Bit(caption ? caption : ""));
    box.setText(QString::fromLocal8Bit(text ? text : "").trimmed());
    const unsigned icon = flags & 0xF0u;
    box.setIcon(icon == orvex::MB_ICONWARNING       ? QMessageBox::Warning
                : icon == orvex::MB_ICONINFORMATION ? QMessageBox::Information
                                                    : QMessageBox::NoIcon);
    if ((flags & 0xFu) == orvex::MB_RETRYCANCEL) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        return box.exec() == QMessageBox::Retry ? orvex::IDRETRY : orvex::IDCANCEL;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return orvex::IDOK;
}
