// The pictures of the package cards from servers: a package's own icon (the
// index's Icon field) and its repository's (CydiaIcon.png). Asking for one
// never waits: the first ask for an address queues it for a worker thread of
// its own, which reads it from the disk cache or fetches it once with an HTTP
// client of its own (the window's proxy and header settings, at most
// TIconImage::MaxBytes received), checks it (TIconImage) and hands the
// picture back to the GUI thread; Ready is then signalled and the cards are
// painted again. An address without a usable picture is remembered as such
// (on disk too), so it is not asked for again; the card stays as it was.
//
// Only http and https addresses are fetched. The cache lives in the program
// folder's icons/ folder under names the program makes (the SHA-256 of the
// address), never a name the server gives.
#pragma once

#include "base/AppSettings.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace drovik {
class HttpClient;
}

class TIconFetcher final : public QObject {
    Q_OBJECT
public:
    // Addresses longer than this are no icon addresses.
    static constexpr qsizetype MaxUrlLength = 2048;
    // Icons asked for and not yet fetched; past it the oldest asks are
    // dropped (asked again when their cards are painted again), so the
    // cards in view come first after a long scroll.
    static constexpr std::size_t MaxQueued = 128;

    explicit TIconFetcher(std::filesystem::path cacheFolder, QObject* parent = nullptr);
    ~TIconFetcher() override;

    // The picture at iconUrl when it is at hand; a null image otherwise
    // (then it is fetched, once). Addresses that are not http(s) give null.
    [[nodiscard]] QImage Icon(const QString& iconUrl);

    // The proxy, user agent and header lines of the next fetches.
    void SetHttpSettings(const drovik::AppSettings& settings, const std::string& proxyPassword);

    // Whether the fetcher takes the address: http or https with a host.
    [[nodiscard]] static bool IsIconUrl(const QString& url);
    // Where the repository of a source keeps its icon: the folder above
    // "dists/" for a distribution, else the folder of the index; empty for
    // anything but http(s).
    [[nodiscard]] static QString RepositoryIconUrl(const QString& sourceUrl);
    // The cache file of an icon address.
    [[nodiscard]] std::filesystem::path CacheFile(const QString& iconUrl) const;

signals:
    void Ready(const QString& iconUrl);

private:
    struct Job {
        QString url;
        std::filesystem::path file;
    };
    void Run();
    QImage Load(const Job& job, std::unique_ptr<drovik::HttpClient>& client);
    // Takes the oldest picture the worker finished (queued by name, one per
    // picture), on the GUI thread.
    Q_INVOKABLE void TakeFetched();

    std::filesystem::path folder_;
    // Per address, on the GUI thread: the picture, or a null image while it
    // is asked for or when there is none.
    QHash<QString, QImage> icons_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    // Pictures the worker finished, handed to the GUI thread under mutex_.
    std::deque<std::pair<QString, QImage>> fetched_;
    drovik::AppSettings settings_;
    std::string proxyPassword_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};
