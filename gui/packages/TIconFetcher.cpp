#include "gui/packages/TIconFetcher.h"

#include "gui/packages/TIconImage.h"
#include "sources/HttpClient.h"
#include "sources/HttpSettings.h"

#include <QCryptographicHash>
#include <QUrl>

#include <fstream>
#include <memory>
#include <system_error>

namespace {

// Waits of the icon's fetch: gives it up when the program ends.
class IconFetchPump final : public drovik::EventPump {
public:
    IconFetchPump(drovik::HttpClient& client, const std::atomic<bool>& stopping) : client_(client), stopping_(stopping)
    {}
    void ProcessEvents() override
    {
        if (stopping_)
            client_.AbortFetch();
    }

private:
    drovik::HttpClient& client_;
    const std::atomic<bool>& stopping_;
};

QByteArray ReadUpTo(const std::filesystem::path& file, qsizetype limit)
{
    std::ifstream in(file, std::ios::binary);
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    in.read(bytes.data(), bytes.size());
    bytes.resize(static_cast<qsizetype>(in.gcount()));
    return bytes;
}

void WriteMarker(const std::filesystem::path& file)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc);
}

// Pictures kept in memory; past it they are read again from the disk cache
// when painted.
constexpr qsizetype kKeptIcons = 4096;

} // namespace

TIconFetcher::TIconFetcher(std::filesystem::path cacheFolder, QObject* parent)
    : QObject(parent),
      folder_(std::move(cacheFolder))
{}

TIconFetcher::~TIconFetcher()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void TIconFetcher::SetHttpSettings(const drovik::AppSettings& settings, const std::string& proxyPassword)
{
    const std::lock_guard lock(mutex_);
    settings_ = settings;
    proxyPassword_ = proxyPassword;
}

bool TIconFetcher::IsIconUrl(const QString& url)
{
    if (url.isEmpty() || url.size() > MaxUrlLength)
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

QString TIconFetcher::RepositoryIconUrl(const QString& sourceUrl)
{
    if (!IsIconUrl(sourceUrl))
        return {};
    QString base = sourceUrl;
    const qsizetype dists = base.indexOf("/dists/");
    if (dists >= 0)
        base.truncate(dists + 1);
    else
        base.truncate(base.lastIndexOf(u'/') + 1);
    return base + "CydiaIcon.png";
}

std::filesystem::path TIconFetcher::CacheFile(const QString& iconUrl) const
{
    const QByteArray hash = QCryptographicHash::hash(iconUrl.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder_ / (hash.toStdString() + ".img");
}

QImage TIconFetcher::Icon(const QString& iconUrl)
{
    const auto found = icons_.constFind(iconUrl);
    if (found != icons_.constEnd())
        return *found;
    if (icons_.size() >= kKeptIcons)
        icons_.clear();
    // Asked for from now on; a null image until the worker answers.
    icons_.insert(iconUrl, QImage());
    if (!IsIconUrl(iconUrl))
        return {};
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({iconUrl, CacheFile(iconUrl)});
        while (jobs_.size() > MaxQueued) {
            icons_.remove(jobs_.front().url);
            jobs_.pop_front();
        }
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
    return {};
}

void TIconFetcher::Run()
{
    // One client for every fetch: its connections to a server are kept for
    // the next icon from there.
    std::unique_ptr<drovik::HttpClient> client;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            // The newest ask first: the cards in view now.
            job = std::move(jobs_.back());
            jobs_.pop_back();
        }
        QImage image;
        try {
            image = Load(job, client);
        } catch (...) {
            image = QImage(); // the card keeps its look without the icon
        }
        if (image.isNull() || stopping_)
            continue;
        // Cards show it at 32 pixels: scaled once here, not on every paint.
        image = image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The picture belongs to the GUI thread from here; the call is
        // dropped if the object is gone by then.
        {
            const std::lock_guard lock(mutex_);
            fetched_.emplace_back(job.url, std::move(image));
        }
        QMetaObject::invokeMethod(this, "TakeFetched", Qt::QueuedConnection);
    }
}

void TIconFetcher::TakeFetched()
{
    std::pair<QString, QImage> picture;
    {
        const std::lock_guard lock(mutex_);
        if (fetched_.empty())
            return;
        picture = std::move(fetched_.front());
        fetched_.pop_front();
    }
    icons_.insert(picture.first, picture.second);
    emit Ready(picture.first);
}

QImage TIconFetcher::Load(const Job& job, std::unique_ptr<drovik::HttpClient>& client)
{
    std::error_code ec;
    if (std::filesystem::exists(job.file, ec))
        return TIconImage::Decode(ReadUpTo(job.file, TIconImage::MaxBytes));
    std::filesystem::path none = job.file;
    none += ".none";
    if (std::filesystem::exists(none, ec))
        return {};
    std::filesystem::create_directories(folder_, ec);
    std::filesystem::path part = job.file;
    part += ".part";
    if (!client)
        client = std::make_unique<drovik::HttpClient>();
    {
        const std::lock_guard lock(mutex_);
        drovik::ApplyHttpSettings(*client, settings_, proxyPassword_);
    }
    // The client stops receiving past the limit; nothing larger reaches the disk.
    client->SetMaxBodyBytes(TIconImage::MaxBytes);
    IconFetchPump pump(*client, stopping_);
    const drovik::HttpClient::FetchResult result = client->FetchToFile(job.url.toStdString(), part, pump);
    if (stopping_) {
        std::filesystem::remove(part, ec);
        return {};
    }
    if (result != drovik::HttpClient::FetchResult::Finished || client->StatusCode() != 200) {
        std::filesystem::remove(part, ec);
        // A server that answered without an icon (or sent too much) has none;
        // one that could not be reached is asked again at the next start.
        if (client->LastFailure() == drovik::HttpClient::Failure::TooLarge
            || (result == drovik::HttpClient::FetchResult::Finished && client->ServerAnswered()))
            WriteMarker(none);
        return {};
    }
    QImage image = TIconImage::Decode(ReadUpTo(part, TIconImage::MaxBytes));
    if (image.isNull()) {
        std::filesystem::remove(part, ec);
        WriteMarker(none);
        return {};
    }
    std::filesystem::rename(part, job.file, ec);
    if (ec)
        std::filesystem::remove(part, ec);
    return image;
}
