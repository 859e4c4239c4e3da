/*
 * Gives the package cards their repository icons without ever blocking the GUI thread. Icon
 * answers from the in-memory table and, the first time a source is asked for, queues a job and
 * starts the worker thread if it is not yet running. The worker runs Load for each job: it tries
 * the disk cache, then a ".none" marker, then a download into a ".part" file. A decoded, scaled
 * picture is posted back to the owner's thread, which stores it and signals Ready. The destructor
 * raises stopping_, which the wait loop and the fetch pump both watch, then joins the worker.
 */
#include "gui/packages/TRepositoryIcons.h"

#include "gui/packages/TIconImage.h"
#include "sources/HttpClient.h"

#include <QCryptographicHash>
#include <QUrl>

#include <fstream>
#include <system_error>

namespace {

// Waits of the icon's fetch: gives it up when the body grows past what an
// icon may be or when the program ends.
class IconFetchPump final : public drovik::EventPump {
public:
    IconFetchPump(drovik::HttpClient& client, std::filesystem::path part, const std::atomic<bool>& stopping)
        : client_(client),
          part_(std::move(part)),
          stopping_(stopping)
    {}
    // This pump is handed to FetchToFile and polled during the download. A missing ".part" file
    // only sets ec, so the size check is skipped until the file exists.
    void ProcessEvents() override
    {
        std::error_code ec;
        const auto size = std::filesystem::file_size(part_, ec);
        if (stopping_ || (!ec && size > static_cast<std::uintmax_t>(TIconImage::MaxBytes))) {
            // The size is flagged only when the program is not stopping, so an abort caused by
            // shutdown never leaves a ".none" marker behind.
            tooLarge_ = !stopping_;
            client_.AbortFetch();
        }
    }
    [[nodiscard]] bool TooLarge() const { return tooLarge_; }

private:
    drovik::HttpClient& client_;
    std::filesystem::path part_;
    const std::atomic<bool>& stopping_;
    bool tooLarge_ = false;
};

QByteArray ReadUpTo(const std::filesystem::path& file, qsizetype limit)
{
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit is asked for, so a file longer than the limit comes back with
    // limit+1 bytes instead of being cut to exactly the limit. gcount then shrinks the buffer to
    // what was really read.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    in.read(bytes.data(), bytes.size());
    bytes.resize(static_cast<qsizetype>(in.gcount()));
    return bytes;
}

void WriteMarker(const std::filesystem::path& file)
{
    // Only the file's existence matters; it is left empty.
    std::ofstream(file, std::ios::binary | std::ios::trunc);
}

} // namespace

TRepositoryIcons::TRepositoryIcons(std::filesystem::path cacheFolder, QObject* parent)
    : QObject(parent),
      folder_(std::move(cacheFolder))
{}

TRepositoryIcons::~TRepositoryIcons()
{
    {
        const std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex, so the worker cannot check the wait predicate and then
        // miss the notify.
        stopping_ = true;
        // Queued jobs are dropped. A download in flight ends through the pump, which reads
        // stopping_.
        jobs_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

QString TRepositoryIcons::IconUrl(const QString& sourceUrl)
{
    const QUrl url(sourceUrl);
    const QString scheme = url.scheme().toLower();
    // A non-web source is marked with a null image and never queued, so it is not tried again.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return {};
    QString base = sourceUrl;
    // Everything up to and including the slash before "dists/" is kept. Without "dists/", the text
    // after the last slash is cut, so a source not ending in a slash puts its icon in the parent
    // folder.
    const qsizetype dists = base.indexOf("/dists/");
    if (dists >= 0)
        base.truncate(dists + 1);
    else
        base.truncate(base.lastIndexOf(u'/') + 1);
    return base + "CydiaIcon.png";
}

std::filesystem::path TRepositoryIcons::CacheFile(const QString& iconUrl) const
{
    // The file name is the 64 hex digits of the SHA-256 of the UTF-8 address, plus ".img", so
    // server text never reaches the file system.
    const QByteArray hash = QCryptographicHash::hash(iconUrl.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder_ / (hash.toStdString() + ".img");
}

QImage TRepositoryIcons::Icon(const QString& sourceUrl)
{
    const auto found = icons_.constFind(sourceUrl);
    if (found != icons_.constEnd())
        return *found;
    // Asked for from now on; a null image until the worker answers.
    icons_.insert(sourceUrl, QImage());
    const QString url = IconUrl(sourceUrl);
    if (url.isEmpty())
        return {};
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({sourceUrl, url, CacheFile(url)});
        // The worker is started lazily, under the lock, on the first queued job.
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
    return {};
}

void TRepositoryIcons::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The worker returns as soon as stopping_ is seen, even if jobs are still queued.
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        QImage image;
        // An exception would otherwise end the thread and terminate the program.
        try {
            image = Load(job);
        } catch (...) {
            image = QImage(); // the card keeps its look without the icon
        }
        if (image.isNull() || stopping_)
            continue;
        // Cards show it at 32 pixels: scaled once here, not on every paint.
        image = image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The picture belongs to the GUI thread from here; the call is
        // dropped if the object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, source = job.source, image] {
                // This runs on the owner's thread, the only place icons_ is written after a job is
                // queued.
                icons_.insert(source, image);
                emit Ready(source);
            },
            Qt::QueuedConnection);
    }
}

QImage TRepositoryIcons::Load(const Job& job)
{
    std::error_code ec;
    // The lookup order matters: a cached icon wins, and a marker stops any download.
    if (std::filesystem::exists(job.file, ec))
        return TIconImage::Decode(ReadUpTo(job.file, TIconImage::MaxBytes));
    std::filesystem::path none = job.file;
    none += ".none";
    if (std::filesystem::exists(none, ec))
        return {};
    std::filesystem::create_directories(folder_, ec);
    std::filesystem::path part = job.file;
    part += ".part";
    drovik::HttpClient client;
    IconFetchPump pump(client, part, stopping_);
    const drovik::HttpClient::FetchResult result = client.FetchToFile(job.url.toStdString(), part, pump);
    if (stopping_) {
        std::filesystem::remove(part, ec);
        return {};
    }
    // The response must both finish and carry status 200 for the body to be used.
    if (result != drovik::HttpClient::FetchResult::Finished || client.StatusCode() != 200) {
        std::filesystem::remove(part, ec);
        // A server that answered without an icon (or sent too much) has none;
        // one that could not be reached is asked again at the next start.
        if (pump.TooLarge() || (result == drovik::HttpClient::FetchResult::Finished && client.ServerAnswered()))
            WriteMarker(none);
        return {};
    }
    QImage image = TIconImage::Decode(ReadUpTo(part, TIconImage::MaxBytes));
    // A body that does not decode is remembered as having no icon.
    if (image.isNull()) {
        std::filesystem::remove(part, ec);
        WriteMarker(none);
        return {};
    }
    // When the rename fails, the picture is still returned for this run, and the fetch happens
    // again at the next start.
    std::filesystem::rename(part, job.file, ec);
    if (ec)
        std::filesystem::remove(part, ec);
    return image;
}
