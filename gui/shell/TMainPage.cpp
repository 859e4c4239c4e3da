/*
 * Only stores the window reference; every hook's default is inline.
 */
#include "TMainPage.h"

TMainPage::TMainPage(TfrmMain& main, QWidget* parent) : QWidget(parent), main_(main) {}
