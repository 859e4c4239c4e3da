// Pictures of the package cards from servers: what the gate lets through,
// which addresses are fetched at all, where a repository keeps its icon, and
// the fetch from a real HTTP server on 127.0.0.1 (serving good, oversized,
// wrong-typed and malformed pictures) into the disk cache, once, with
// refusals remembered, through the window's proxy and header settings.
#include "gui/packages/TIconFetcher.h"
#include "gui/packages/TIconImage.h"
#include "gui/packages/TPackageListModel.h"
#include "tests/gui/packages/PageFixture.h"
#include "tests/support/HttpTestProxy.h"
#include "tests/support/HttpTestServer.h"

#include <QBuffer>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using drovik::test::HttpTestServer;
using drovik::test::TempDir;

QByteArray Encoded(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

quint32 Crc32(const char* data, int size)
{
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

// A PNG whose (well-formed) header claims width x height over the data of an
// 8 x 8 picture: one that would take gigabytes once decoded.
QByteArray ClaimedPng(quint32 width, quint32 height)
{
    QByteArray png = Encoded(8, 8, "PNG");
    PutBigEndian(png, 16, width);
    PutBigEndian(png, 20, height);
    // The header chunk's checksum covers its type and data (bytes 12 to 28).
    PutBigEndian(png, 29, Crc32(png.constData() + 12, 17));
    return png;
}

// Handles events until done() holds; a generous limit for a loaded machine.
bool WaitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QTest::qWait(20);
    }
    return true;
}

TEST(TIconFetcherTest, OnlySmallPngAndJpegPicturesPass)
{
    drovik::test::App();
    QByteArray padded = Encoded(16, 16, "PNG");
    // A small valid PNG followed by MaxBytes of zeros goes over the byte limit while the picture
    // itself stays tiny, so only the byte count can refuse it.
    padded.append(QByteArray(TIconImage::MaxBytes, '\0'));
    QByteArray cutShort = Encoded(64, 64, "PNG");
    // Cut at 40 bytes, the signature and the header chunk (the first 33 bytes) survive, so the
    // header reads fine and only the missing image data can give the cut away.
    cutShort.truncate(40);
    QByteArray jpegCut = Encoded(200, 200, "JPEG");
    jpegCut.truncate(20);
    // From byte 40 on, each byte becomes i * 31, kept to its low byte by the char cast; the
    // signature and header stay whole, so only decoding the data can find the damage.
    QByteArray damaged = Encoded(64, 64, "PNG");
    for (qsizetype i = 40; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(i * 31);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool passes;
    };
    const Case cases[] = {
        {"PNG", Encoded(60, 60, "PNG"), true},
        {"JPEG", Encoded(60, 40, "JPEG"), true},
        {"The largest PNG allowed", Encoded(512, 512, "PNG"), true},
        {"The largest JPEG allowed", Encoded(512, 512, "JPEG"), true},
        {"Too many pixels, refused before decoding", Encoded(513, 20, "PNG"), false},
        {"Too high", Encoded(20, 513, "JPEG"), false},
        {"A header that claims 100000 x 100000", ClaimedPng(100000, 100000), false},
        {"A header that claims 512 x 512 over 8 x 8 data", ClaimedPng(512, 512), false},
        {"More than 1 MB", padded, false},
        {"GIF", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), false},
        {"SVG", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"), false},
        {"BMP named .png", Encoded(16, 16, "BMP"), false},
        {"A page of text", QByteArray("<html>not found</html>"), false},
        {"Empty", QByteArray(), false},
        {"Only the PNG signature", QByteArray("\x89PNG\r\n\x1a\n", 8), false},
        {"A PNG cut short", cutShort, false},
        {"A JPEG cut short", jpegCut, false},
        {"A PNG with damaged data", damaged, false},
    };
    // Decode gives a null image and fills why on a refusal; the second check makes every refusal
    // come with a reason and every accepted picture with none.
    for (const Case& c : cases) {
        QString why;
        const QImage image = TIconImage::Decode(c.bytes, &why);
        EXPECT_EQ(!image.isNull(), c.passes) << c.name << ": " << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.passes) << c.name;
    }
}

TEST(TIconFetcherTest, OnlyWebAddressesAreFetched)
{
    const std::pair<QString, bool> cases[] = {
        {"http://repo.example/icons/a.png", true},
        {"HTTPS://repo.example/a.png", true},
        {"file:///etc/passwd", false},
        {"ftp://repo.example/a.png", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"javascript:alert(1)", false},
        {"/usr/share/icons/a.png", false},
        {"http:///a.png", false},
        {"http://repo.example/a b.png", false},
        {"http://repo.example/" + QString(3000, u'a') + ".png", false},
        {"", false},
    };
    // IsIconUrl judges the text alone: http and https pass in any letter case, but not without a
    // host, with a space or at 3000-odd characters; other schemes, a bare path and an empty string
    // are refused.
    for (const auto& [url, fetched] : cases)
        EXPECT_EQ(TIconFetcher::IsIconUrl(url), fetched) << url.left(80).toStdString();
}

TEST(TIconFetcherTest, RepositoryIconUrlIsTheRepositorysRoot)
{
    // The icon goes in the repository's root: the part before "dists/" when the index address has
    // it, otherwise the directory holding Packages. "./" is kept as written, not resolved. ftp,
    // file and an empty source give an empty address.
    const std::pair<const char*, const char*> cases[] = {
        {"http://apt.example/repo/dists/stable/main/binary-iphoneos-arm/Packages",
         "http://apt.example/repo/CydiaIcon.png"},
        {"http://repo.example/./Packages", "http://repo.example/./CydiaIcon.png"},
        {"https://repo.example/debs/Packages", "https://repo.example/debs/CydiaIcon.png"},
        {"ftp://repo.example/Packages", ""},
        {"file:///etc/Packages", ""},
        {"", ""},
    };
    for (const auto& [source, icon] : cases)
        EXPECT_EQ(TIconFetcher::RepositoryIconUrl(source).toStdString(), icon) << source;
}

TEST(TIconFetcherTest, FetchedOnceIntoTheCacheAndRefusalsRemembered)
{
    drovik::test::App();
    TempDir cache;
    HttpTestServer server;
    // 100 x 50 has a 2:1 shape, so scaled for the card it must come out 32 x 16, as checked below.
    const QByteArray png = Encoded(100, 50, "PNG");
    server.SetFile("/good.png", png.toStdString());
    server.SetFile("/photo.jpg", Encoded(40, 40, "JPEG").toStdString());
    server.SetReply("/moved.png", HttpTestServer::Redirect("/good.png"));
    // Refused, each for its own reason.
    const std::string big(2 * TIconImage::MaxBytes, 'x');
    // Served with its length announced: twice MaxBytes of filler is over the limit, whether the
    // announced length or the bytes received decide.
    server.SetFile("/big.png", big);
    // No Content-Length, and the body opens with a valid 16 x 16 PNG before the same 2 x MaxBytes
    // of filler, so only counting bytes as they arrive can stop it; the directory check below
    // shows nothing of it stays on disk.
    server.SetReply("/streamed.png", HttpTestServer::NoContentLength(Encoded(16, 16, "PNG").toStdString() + big));
    server.SetFile("/page.png", "<html>a page</html>");
    server.SetFile("/gif.png", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    server.SetFile("/bomb.png", ClaimedPng(100000, 100000).toStdString());
    // A valid PNG, refused for its 1000-pixel width alone.
    server.SetFile("/wide.png", Encoded(1000, 10, "PNG").toStdString());
    QByteArray cut = png;
    cut.truncate(60);
    server.SetFile("/cut.png", cut.toStdString());
    // A redirect from a web address to a file address: the server sees one request for /local.png,
    // and the icon stays null.
    server.SetReply("/local.png", HttpTestServer::Redirect("file:///etc/passwd"));
    const auto url = [&](const char* path) { return QString::fromStdString(server.Url(path)); };
    const QString good[] = {url("/good.png"), url("/photo.jpg"), url("/moved.png")};
    // /missing.png is never set on the server, so it stands for an address that answers without a
    // picture.
    const char* const refusedPaths[] = {"/big.png",  "/streamed.png", "/page.png", "/gif.png",
                                        "/bomb.png", "/wide.png",     "/cut.png",  "/missing.png"};

    {
        // Scoped so that this fetcher is gone before the second one opens the same cache
        // directory; what the second finds can come only from the disk.
        TIconFetcher icons(cache.Path());
        int ready = 0;
        // Ready is counted to show it fires once per picture that arrives and never for a refusal:
        // three by the end.
        QObject::connect(&icons, &TIconFetcher::Ready, [&] { ++ready; });
        // Asking never waits: nothing yet.
        for (const QString& icon : good)
            EXPECT_TRUE(icons.Icon(icon).isNull());
        for (const char* path : refusedPaths)
            EXPECT_TRUE(icons.Icon(url(path)).isNull());
        EXPECT_TRUE(icons.Icon(url("/local.png")).isNull());
        EXPECT_TRUE(icons.Icon("file:///etc/passwd").isNull());
        // Each good address is asked again until its picture arrives; /moved.png gets its picture
        // through the redirect to /good.png.
        for (const QString& icon : good)
            ASSERT_TRUE(WaitFor([&] { return !icons.Icon(icon).isNull(); })) << icon.toStdString();
        // Scaled for the card, keeping its shape.
        EXPECT_EQ(icons.Icon(url("/good.png")).size(), QSize(32, 16));
        // Waits until every refused address, local.png included, has been requested exactly once;
        // a count above one would mean a refusal was retried.
        EXPECT_TRUE(WaitFor([&] {
            for (const char* path : refusedPaths)
                if (server.RequestCount(path) != 1)
                    return false;
            return server.RequestCount("/local.png") == 1;
        }));
        // A pause so that any late Ready signal or repeated request shows up before the counts are
        // read.
        QTest::qWait(300);
        EXPECT_EQ(ready, 3);
        // Cached under the program's own name for the address.
        const auto file = icons.CacheFile(url("/good.png"));
        EXPECT_EQ(file.parent_path(), cache.Path());
        // 64 characters plus the 4 of ".img", the ending the directory listing below expects.
        EXPECT_EQ(file.filename().string().size(), 64u + 4u);
        EXPECT_TRUE(std::filesystem::exists(file));
        // Nothing of the refused ones is kept but the note that they have none.
        for (const char* path : refusedPaths) {
            auto none = icons.CacheFile(url(path));
            EXPECT_FALSE(std::filesystem::exists(none)) << path;
            // += on a path appends to the file name, so the note is "<name>.img.none", beside
            // where the picture would have been.
            none += ".none";
            EXPECT_TRUE(std::filesystem::exists(none)) << path;
            // Asking again after the refusal is noted still gives null at once.
            EXPECT_TRUE(icons.Icon(url(path)).isNull()) << path;
        }
        // Only the program's own files in the cache: no partial download.
        for (const auto& entry : std::filesystem::directory_iterator(cache.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.ends_with(".img") || name.ends_with(".img.none")) << name;
            // No file over MaxBytes: the oversized and streamed replies left nothing behind.
            EXPECT_LE(entry.file_size(), static_cast<std::uintmax_t>(TIconImage::MaxBytes)) << name;
        }
    }

    // The next start: from the disk, without asking the server again.
    TIconFetcher again(cache.Path());
    // The second fetcher answers null at first too: a cached picture is also read without blocking
    // the call.
    EXPECT_TRUE(again.Icon(url("/good.png")).isNull());
    ASSERT_TRUE(WaitFor([&] { return !again.Icon(url("/good.png")).isNull(); }));
    // The .none notes written by the first fetcher are honoured: these stay null, and the counts
    // below show they were not requested again.
    for (const char* path : refusedPaths)
        EXPECT_TRUE(again.Icon(url(path)).isNull());
    QTest::qWait(300);
    EXPECT_EQ(server.RequestCount("/good.png"), 2); // once itself, once after the redirect
    for (const char* path : refusedPaths)
        EXPECT_EQ(server.RequestCount(path), 1) << path;
}

TEST(TIconFetcherTest, FetchesGoThroughTheProxyWithTheHeaderSettings)
{
    drovik::test::App();
    TempDir cache;
    HttpTestServer server;
    drovik::test::HttpTestProxy proxy;
    server.SetFile("/p.png", Encoded(20, 20, "PNG").toStdString());
    drovik::AppSettings settings;
    settings.useProxy = true;
    // The proxy address is given with spaces padding its parts; the request still reaching the
    // proxy shows SetHttpSettings accepts that form.
    settings.proxyIp = "127.  0.  0.  1";
    settings.proxyPort = proxy.Port();
    settings.userAgent = "IconAgent/1.0";
    settings.useXHeaders = true;
    settings.xHeaders = {"X-Machine: iPhone3,1"};

    TIconFetcher icons(cache.Path());
    icons.SetHttpSettings(settings, "");
    // 127.0.0.1 never goes through the proxy: the same server by name.
    const QString icon = QString::fromStdString(server.UrlFor("localhost", "/p.png"));
    EXPECT_TRUE(icons.Icon(icon).isNull());
    ASSERT_TRUE(WaitFor([&] { return !icons.Icon(icon).isNull(); }));
    // One request passed through the proxy, so the user agent and extra header checked below are
    // those of the icon fetch itself.
    ASSERT_EQ(proxy.RequestCount(), 1);
    const auto seen = proxy.Requests()[0];
    // A proxied request carries the whole address as its target, not only the path.
    EXPECT_EQ(seen.target, icon.toStdString());
    EXPECT_EQ(seen.Header("User-Agent"), "IconAgent/1.0");
    // The extra header line is sent split at its colon into name and value.
    EXPECT_EQ(seen.Header("X-Machine"), "iPhone3,1");
}

TEST(TIconFetcherTest, CardsShowThePackagesIconElseTheRepositorysElseNone)
{
    TempDir www;
    // The server serves this directory, so the files written here are what the package and
    // repository icon addresses return.
    std::filesystem::create_directories(www / "repo");
    std::filesystem::create_directories(www / "icons");
    drovik::test::WriteFile(www / "repo/CydiaIcon.png", Encoded(32, 32, "PNG").toStdString());
    drovik::test::WriteFile(www / "icons/own.png", Encoded(64, 32, "PNG").toStdString());
    // Text stored under a picture's name, for the gate to refuse.
    drovik::test::WriteFile(www / "icons/bad.png", "not a picture");
    HttpTestServer server(www.Path());
    drovik::test::PageFixture f(false);
    const std::string source = server.Url("/repo/Packages");
    const std::string none = "http://127.0.0.1:1/Packages";
    using drovik::test::Pkg;
    drovik::test::AddPackage(*f.db, Pkg("com.a.own", "A own icon", "1", "", source, "", ""));
    drovik::test::AddPackage(*f.db, Pkg("com.b.bad", "B bad icon", "1", "", source, "", ""));
    drovik::test::AddPackage(*f.db, Pkg("com.c.repo", "C repository icon", "1", "", source, "", ""));
    drovik::test::AddPackage(*f.db, Pkg("com.d.none", "D nothing", "1", "", none, "", ""));
    drovik::test::AddPackage(*f.db, Pkg("com.e.local", "E local file", "1", "", none, "", ""));
    // Only three packages get an icon address from the lookup; C and D get an empty one and depend
    // on their repository alone.
    const std::map<std::string, std::string> iconOf = {
        {"com.a.own", server.Url("/icons/own.png")},
        {"com.b.bad", server.Url("/icons/bad.png")},
        {"com.e.local", "file:///etc/passwd"},
    };
    std::vector<std::string> asked;
    // Records every call so the calls can be counted; a package not in iconOf gets an empty
    // string, meaning no icon of its own.
    f.page->SetPackageIconLookup([&](const std::string& package, const std::string& version) {
        asked.push_back(package + " " + version);
        const auto found = iconOf.find(package);
        return found == iconOf.end() ? std::string() : found->second;
    });
    f.page->FillFilters();
    const TPackageListModel& model = f.page->Model();
    // Rows follow the reading order of the names, so rows 0 to 4 are packages A to E.
    ASSERT_EQ(model.rowCount(), 5);
    const auto icon = [&](int row) {
        return model.data(model.index(row), TPackageListModel::IconRole).value<QImage>();
    };
    // The first paint asks; each card shows its picture once it is at hand.
    f.page->Grid().viewport()->repaint();
    // Row 0 shows own.png (64 x 32 scaled to 32 x 16) and row 2 its repository's 32 x 32 picture.
    EXPECT_TRUE(WaitFor([&] { return icon(0).size() == QSize(32, 16) && !icon(2).isNull(); }));
    // A package icon the gate refuses leaves the card as it was: its repository's.
    EXPECT_TRUE(WaitFor([&] { return server.RequestCount("/icons/bad.png") == 1; }));
    // Time for the refusal of bad.png to settle before row 1 is read.
    QTest::qWait(200);
    EXPECT_EQ(icon(1).size(), QSize(32, 32));
    EXPECT_EQ(icon(2).size(), QSize(32, 32));
    // D has no icon of its own and its repository gives none; E's file address is refused and its
    // repository has none either.
    EXPECT_TRUE(icon(3).isNull());
    EXPECT_TRUE(icon(4).isNull());
    // Asked once per card, with its version; painting again asks nothing.
    const std::size_t once = asked.size();
    // One lookup for each of the five cards.
    EXPECT_EQ(once, 5u);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "com.a.own 1"), asked.end());
    // A second paint uses what the first one found: no new lookup and no second download of
    // own.png.
    f.page->Grid().viewport()->repaint();
    EXPECT_EQ(asked.size(), once);
    EXPECT_EQ(server.RequestCount("/icons/own.png"), 1);
    // The fetcher's cache directory was made inside the fixture's program folder.
    EXPECT_TRUE(std::filesystem::exists(f.dir / "icons"));
}

TEST(TIconFetcherTest, ALookupThatFailsLeavesTheCardsAsTheyAre)
{
    drovik::test::PageFixture f;
    // The lookup throws for every package; the repaint must not let the exception out, and the
    // first card stays without a picture.
    f.page->SetPackageIconLookup([](const std::string&, const std::string&) -> std::string {
        throw std::runtime_error("no such table: PackageChecks");
    });
    const TPackageListModel& model = f.page->Model();
    ASSERT_GT(model.rowCount(), 0);
    f.page->Grid().viewport()->repaint();
    EXPECT_TRUE(model.data(model.index(0), TPackageListModel::IconRole).value<QImage>().isNull());
}

} // namespace

namespace {

TEST(TIconFetcherTest, TheIconAnIndexGivesShowsOnItsCard)
{
    TempDir www;
    std::filesystem::create_directories(www / "icons");
    drovik::test::WriteFile(www / "icons/tweak.png", Encoded(48, 48, "PNG").toStdString());
    HttpTestServer server(www.Path());
    drovik::test::PageFixture f(false);
    std::filesystem::create_directories(f.dir / "lists");
    // Three stanzas: one with a web icon address, one with a file address, one with no Icon field.
    drovik::test::WriteFile(f.dir / "lists" / "h_Packages",
                            "Package: com.a.icon\nVersion: 1\nName: A with icon\nIcon: "
                                + server.Url("/icons/tweak.png")
                                + "\n\nPackage: com.b.local\nVersion: 1\nName: B local icon\n"
                                  "Icon: file:///usr/share/pixmaps/debian-logo.png\n\n"
                                  "Package: com.c.none\nVersion: 1\nName: C without\n\n");
    ASSERT_TRUE(drovik::PackagesParser(*f.db).ParsePackagesFile("h_Packages").Ok());
    f.page->FillFilters();
    const TPackageListModel& model = f.page->Model();
    ASSERT_EQ(model.rowCount(), 3);
    const auto icon = [&](int row) {
        return model.data(model.index(row), TPackageListModel::IconRole).value<QImage>();
    };
    f.page->Grid().viewport()->repaint();
    EXPECT_TRUE(WaitFor([&] { return !icon(0).isNull(); }));
    // 48 x 48 scaled to the card's 32 x 32.
    EXPECT_EQ(icon(0).size(), QSize(32, 32));
    // Time for any other fetch to show up before the other two rows are checked.
    QTest::qWait(200);
    EXPECT_TRUE(icon(1).isNull());
    EXPECT_TRUE(icon(2).isNull());
    // One download, for the single web address.
    EXPECT_EQ(server.RequestCount("/icons/tweak.png"), 1);
}

} // namespace
