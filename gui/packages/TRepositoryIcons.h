// The icons of the repositories (their CydiaIcon.png), for the package cards.
// Asking for an icon never waits: the first ask for a repository queues it
// for a worker thread of its own, which reads it from the disk cache or
// fetches it once with an HTTP client of its own, checks it (TIconImage) and
// hands the picture back to the GUI thread; Ready is then signalled and the
// cards are painted again. A repository without a usable icon is remembered
// as such (on disk too), so it is not asked for again.
//
// The cache lives in the program folder's icons/ folder under names the
// program makes (the SHA-256 of the icon's address), never the server's.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class TRepositoryIcons final : public QObject {
    Q_OBJECT
public:
    explicit TRepositoryIcons(std::filesystem::path cacheFolder, QObject* parent = nullptr);
    ~TRepositoryIcons() override;

    // The icon of the source's repository when it is at hand; a null image
    // otherwise (then it is fetched, once).
    [[nodiscard]] QImage Icon(const QString& sourceUrl);

    // Where the repository of a source keeps its icon: the folder above
    // "dists/" for a distribution, else the folder of the index; empty for
    // anything but http(s).
    [[nodiscard]] static QString IconUrl(const QString& sourceUrl);
    // The cache file of an icon address.
    [[nodiscard]] std::filesystem::path CacheFile(const QString& iconUrl) const;

signals:
    void Ready(const QString& sourceUrl);

private:
    struct Job {
        QString source;
        QString url;
        std::filesystem::path file;
    };
    void Run();
    QImage Load(const Job& job);

    std::filesystem::path folder_;
    // Per source: the icon, or a null image while it is asked for or when
    // there is none.
    QHash<QString, QImage> icons_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};
