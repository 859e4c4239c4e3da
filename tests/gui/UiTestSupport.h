// What the window tests share: one application object on Qt's offscreen
// platform, scripted answers for questions and message boxes, a secret store
// in memory, named controls looked up, and pages that record which hooks the
// window called.
#pragma once

#include "base/Error.h"
#include "base/SecretStore.h"
#include "gui/shell/TApplication.h"
#include "gui/shell/TMainPage.h"
#include "gui/shell/TPageFactory.h"
#include "gui/shell/TfrmMain.h"
#include "tests/support/ScriptedQuestions.h"
#include "tests/support/TempDir.h"

#include <QLabel>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace drovik::test {

inline TApplication& App()
{
    static int argc = 1;
    static char name[] = "ui-test";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: at exit Qt's own globals may already be gone.
    static auto* app = new TApplication(argc, argv);
    return *app;
}

// A named control of the window; a missing one ends the test with its name.
template <class T>
T& Child(QWidget& window, const char* name)
{
    auto* found = window.findChild<T*>(name);
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

class MemorySecretStore final : public drovik::SecretStore {
public:
    std::string LoadPassword() override { return password; }
    void SavePassword(const std::string& value) override { password = value; }
    bool KeepsAcrossRuns() const override { return true; }
    std::string Where() const override { return "kept in memory for the test"; }

    std::string password;
};

// A page that writes each hook call, with the window's state at that moment,
// into a shared log.
class RecordingPage final : public TMainPage {
public:
    RecordingPage(TfrmMain& main, std::string name, std::vector<std::string>& log)
        : TMainPage(main),
          name_(std::move(name)),
          log_(log)
    {}

    void LoadRepos() override { Note("LoadRepos"); }
    void LoadDownloads() override { Note("LoadDownloads"); }
    void OpenPackageQuery() override { Note("OpenPackageQuery"); }
    void FillFilters() override { Note("FillFilters"); }
    bool LoadDevicePlugin() override
    {
        Note("LoadDevicePlugin");
        return pluginLoads;
    }
    bool IsDevicePresent() override
    {
        Note("IsDevicePresent");
        return devicePresent;
    }
    void UnloadDevicePlugin() override { Note("UnloadDevicePlugin"); }
    void Activated() override { Note("Activated"); }
    bool StartEnabled(bool stopEnabled) const override { return startWanted && !stopEnabled; }
    void ApplyPlacement(const drovik::AppSettings::Window&) override { Note("ApplyPlacement"); }
    void ApplyColumns(const drovik::AppSettings::Window&) override { Note("ApplyColumns"); }

    bool pluginLoads = false;
    bool devicePresent = false;
    bool startWanted = false;
    std::string failIn; // the hook that throws
    // When set: each hook with the status text and the wait panel's message
    // ("-" while no wait panel shows) at that moment.
    std::vector<std::string>* seen = nullptr;

private:
    void Note(const std::string& hook)
    {
        log_.push_back(name_ + "." + hook);
        if (seen) {
            const auto* wait = Main().findChild<QLabel*>("panWait");
            const std::string message = Main().IsWaiting() && wait ? wait->text().toStdString() : "-";
            seen->push_back(name_ + "." + hook + ": " + Main().StatusText().toStdString() + " / " + message);
        }
        if (hook == failIn)
            throw drovik::Error("Broken in " + hook);
    }

    std::string name_;
    std::vector<std::string>& log_;
};

class RecordingPages final : public TPageFactory {
public:
    TMainPage* MakeSourcesPage(TfrmMain& main) override { return sources = Make(main, "sources"); }
    TMainPage* MakePackagesPage(TfrmMain& main) override { return packages = Make(main, "packages"); }
    TMainPage* MakeDownloadsPage(TfrmMain& main) override { return downloads = Make(main, "downloads"); }
    TMainPage* MakeFileManagerPage(TfrmMain& main) override { return fileManager = Make(main, "fileManager"); }

    // Set before the window is made; applied to each page as it is made.
    bool pluginLoads = false;
    bool devicePresent = false;
    bool sourcesWantStart = false;
    std::string failIn;

    std::vector<std::string> log;
    std::vector<std::string> seen; // see RecordingPage::seen
    RecordingPage* sources = nullptr;
    RecordingPage* packages = nullptr;
    RecordingPage* downloads = nullptr;
    RecordingPage* fileManager = nullptr;

private:
    RecordingPage* Make(TfrmMain& main, const char* name)
    {
        auto* page = new RecordingPage(main, name, log);
        page->pluginLoads = pluginLoads;
        page->devicePresent = devicePresent;
        page->startWanted = sourcesWantStart && std::string(name) == "sources";
        page->failIn = failIn;
        page->seen = &seen;
        return page;
    }
};

// One program folder with its settings file, and the window over it.
struct WindowFixture {
    TempDir dir;
    ScriptedQuestions questions;
    MemorySecretStore secrets;
    RecordingPages pages;
    std::unique_ptr<TfrmMain> window;

    std::filesystem::path Ini() const { return dir / "Drovik2.ini"; }
    TfrmMain& Open()
    {
        App();
        window = std::make_unique<TfrmMain>(drovik::ProgramFolder(dir.Path()), Ini(), secrets, questions, pages);
        return *window;
    }
};

} // namespace drovik::test
