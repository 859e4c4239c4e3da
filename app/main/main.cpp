// Drovik2: one copy per user session; a second start shows nothing and ends.
// Asked to stop by the system, it closes its window, saving what it holds.
// The program's work files and its settings file live in the program's own
// folder when the user may write there, else in the user's data folder
// (ProgramFolder::OfRunningProgram); Orvex.wfx is always the one beside the
// program file.
#include "app/main/TDrovikPages.h"
#include "base/ProgramFolder.h"
#include "base/SingleInstance.h"
#include "base/secrets/LibsecretStore.h"
#include "gui/shell/TApplication.h"
#include "gui/shell/TMessageBoxes.h"
#include "gui/shell/TTerminationSignals.h"
#include "gui/shell/TfrmMain.h"

int main(int argc, char** argv)
{
    const drovik::SingleInstance instance;
    if (instance.AlreadyRunning())
        return 0;

    TApplication app(argc, argv);
    TApplication::setApplicationName("Drovik2");
    TApplication::setApplicationDisplayName("Drovik II");
    TApplication::setWindowIcon(TImageLists::AppIcon());
    // Ties the window to the menu entry and its icon on desktops that match
    // windows to desktop files (Wayland, task bars).
    TApplication::setDesktopFileName(QStringLiteral("org.drovik.Drovik2"));

    TTerminationSignals stopRequests;
    const auto folder = drovik::ProgramFolder::OfRunningProgram();
    const auto secrets = drovik::LibsecretStore::OpenOrSessionOnly();
    TMessageBoxes boxes;
    TDrovikPages pages;
    TfrmMain window(folder, folder.SettingsFile(), *secrets, boxes, pages);
    boxes.SetParent(&window);
    stopRequests.CloseOnSignal(window);
    window.show();
    return TApplication::exec();
}
