/*
 * Shows Qt message boxes over the parent window: a Yes/No question whose default button is No, and
 * a critical error box titled with the application's display name.
 */
#include "TMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

bool TMessageBoxes::AskYesNo(const std::string& question)
{
    return QMessageBox::question(parent_, "Confirmation", QString::fromStdString(question),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void TMessageBoxes::ShowError(const std::string& text)
{
    QMessageBox::critical(parent_, QApplication::applicationDisplayName(), QString::fromStdString(text));
}
