// What the device core's tests share: recorders for the status text, the
// progress bar, the wait panel and the questions; a program folder with the
// plugin (the built Orvex.wfx or a stand-in) beside it, as a user has it.
#pragma once

#include "base/ProgramFolder.h"
#include "base/StatusReporter.h"
#include "base/WaitPanel.h"
#include "device/DevicePlugin.h"
#include "device/DeviceSession.h"
#include "tests/support/ScriptedQuestions.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace drovik::test {

class RecordingStatus final : public StatusReporter {
public:
    void SetStatus(const std::string& text) override { texts.push_back(text); }
    void SetProgress(int percent) override
    {
        progress.push_back(percent);
        if (onProgress)
            onProgress(percent);
    }
    [[nodiscard]] std::string Last() const { return texts.empty() ? std::string() : texts.back(); }

    std::vector<std::string> texts;
    std::vector<int> progress;
    std::function<void(int)> onProgress;
};

class RecordingWait final : public WaitPanel {
public:
    void ShowWaitPanel(const std::string& message) override { log.push_back("show " + message); }
    void HideWaitPanel() override { log.push_back("hide"); }
    std::vector<std::string> log;
};

// The built plugin, or a stand-in: "full", "nofsputfile", "nofsinit".
inline std::filesystem::path BuiltPlugin()
{
    return std::filesystem::path(DROVIK_BIN_DIR) / DevicePlugin::FileName;
}
inline std::filesystem::path StubPlugin(const std::string& variant)
{
    return std::filesystem::path(DEVICE_STUB_DIR) / ("stub-" + variant) / DevicePlugin::FileName;
}

// A program folder with its work folders and, when given, the plugin beside
// it (a link to the built file, so the process loads it once, as a host does).
struct ProgramWithPlugin {
    explicit ProgramWithPlugin(const std::filesystem::path& plugin = {})
    {
        folder.EnsureWorkFolders();
        if (!plugin.empty())
            std::filesystem::create_symlink(plugin, dir / DevicePlugin::FileName);
    }

    TempDir dir;
    ProgramFolder folder{dir.Path()};
    RecordingStatus status;
    RecordingWait wait;
    ScriptedQuestions questions;
};

inline DeviceSession SessionOf(DevicePlugin& plugin, ProgramWithPlugin& program)
{
    return DeviceSession{plugin, program.folder, program.status, program.questions, program.wait};
}

} // namespace drovik::test
