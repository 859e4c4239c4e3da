// Raises a worker's "running" flag for one run and clears it however the run
// ends (return or exception), so a later call is never refused as busy by a
// run that is long gone.
#pragma once

namespace drovik {

class RunningMark {
public:
    explicit RunningMark(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningMark() { flag_ = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    bool& flag_;
};

} // namespace drovik
