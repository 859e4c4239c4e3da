// Works the places of the reading order out on a thread of its own, so a
// large catalogue's names are collated while the window goes on answering.
// One computation runs at a time; a request made meanwhile waits, and only
// the newest waiting one is kept. Results arrive on the thread that owns the
// worker, through its event loop.
#pragma once

#include "gui/packages/TReadingOrder.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class TReadingOrderWorker final : public QObject {
    Q_OBJECT
public:
    // Called on the owner's thread with the places and the changes count the
    // request was made with.
    using Ready = std::function<void(TReadingOrder::Places places, std::int64_t changes)>;

    explicit TReadingOrderWorker(Ready ready, QObject* parent = nullptr);
    // Waits for a running computation to end; a waiting request is dropped.
    ~TReadingOrderWorker() override;

    void Start(TReadingOrder::Names names, std::int64_t changes);
    // Whether a request has not been answered yet.
    [[nodiscard]] bool Busy() const { return answered_ != requested_; }
    // The changes count of the newest request.
    [[nodiscard]] std::int64_t RequestedChanges() const { return requestedChanges_; }

private:
    // Hands the oldest finished places to ready_ (queued by name, one per
    // computation), on the owner's thread.
    Q_INVOKABLE void TakeAnswer();

    struct Request {
        TReadingOrder::Names names;
        std::int64_t changes = 0;
        std::uint64_t id = 0;
    };
    void Run();

    Ready ready_;
    // Owner's thread only.
    std::uint64_t requested_ = 0;
    std::uint64_t answered_ = 0;
    std::int64_t requestedChanges_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> waiting_;
    // Finished places with their request's changes count and id, handed to
    // the owner's thread under mutex_.
    struct Answer {
        TReadingOrder::Places places;
        std::int64_t changes = 0;
        std::uint64_t id = 0;
    };
    std::deque<Answer> answers_;
    bool stopping_ = false;
    std::thread thread_;
};
