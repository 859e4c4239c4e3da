// The reporting of a device step that runs on a DeviceWorker: the front
// end's StatusReporter, Questions and WaitPanel, reached from the worker's
// thread. Texts, progress and the wait panel are passed on without waiting
// and arrive in the order given, before the step's done; a question waits
// for the front end's answer (No, once the front end is closing). The
// progress bar is told only of changed values, so a large copy does not
// flood the event loop.
#pragma once

#include "base/Questions.h"
#include "base/StatusReporter.h"
#include "base/WaitPanel.h"
#include "device/DeviceWorker.h"

#include <atomic>
#include <string>

namespace drovik {

class DeviceRelay final : public StatusReporter, public Questions, public WaitPanel {
public:
    // The targets live on the front end's thread and outlive the worker.
    DeviceRelay(DeviceWorker& worker, StatusReporter& status, Questions& questions, WaitPanel& wait)
        : worker_(worker),
          status_(status),
          questions_(questions),
          wait_(wait)
    {}

    void SetStatus(const std::string& text) override
    {
        worker_.Tell([this, text] { status_.SetStatus(text); });
    }
    void SetProgress(int percent) override
    {
        if (progress_.exchange(percent) == percent)
            return;
        worker_.Tell([this, percent] { status_.SetProgress(percent); });
    }
    bool AskYesNo(const std::string& question) override
    {
        return worker_.AskOwner<bool>([this, question] { return questions_.AskYesNo(question); }, false);
    }
    void ShowError(const std::string& text) override
    {
        worker_.Tell([this, text] { questions_.ShowError(text); });
    }
    void ShowWaitPanel(const std::string& message) override
    {
        worker_.Tell([this, message] { wait_.ShowWaitPanel(message); });
    }
    void HideWaitPanel() override
    {
        worker_.Tell([this] { wait_.HideWaitPanel(); });
    }

private:
    DeviceWorker& worker_;
    StatusReporter& status_;
    Questions& questions_;
    WaitPanel& wait_;
    // The last percentage passed on; -1 before the first.
    std::atomic<int> progress_{-1};
};

} // namespace drovik
