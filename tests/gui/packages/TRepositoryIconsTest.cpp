// Repository icons on the package cards: what the gate lets through, where a
// repository keeps its icon, and the fetch from a real HTTP server on
// 127.0.0.1 into the disk cache, once, with refusals remembered.
#include "gui/packages/TRepositoryIcons.h"
#include "gui/packages/TIconImage.h"
#include "gui/packages/TPackageListModel.h"
#include "tests/gui/packages/PageFixture.h"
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

// Builds a solid image of the given size and encodes it in memory in the given Qt image format,
// giving real PNG or JPEG bytes without any files.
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

// Handles events until done() holds; a generous limit for a loaded machine.
bool WaitFor(const std::function<bool()>& done)
{
    // The wait stops after 30 seconds; qWait keeps handling events, so network replies and queued
    // signals are delivered while it polls.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QTest::qWait(20);
    }
    return true;
}

TEST(TRepositoryIconsTest, OnlySmallPngAndJpegPicturesPass)
{
    drovik::test::App();
    QByteArray padded = Encoded(16, 16, "PNG");
    // A valid 16×16 PNG followed by MaxBytes zero bytes, so the total is over the size limit while
    // the picture itself is fine.
    padded.append(QByteArray(TIconImage::MaxBytes, '\0'));
    QByteArray cutShort = Encoded(64, 64, "PNG");
    // Keeps only the first 40 bytes, so the PNG header is there but the image data is cut off.
    cutShort.truncate(40);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool passes;
    };
    // 513 is one past the 512 side that passes, although 513×20 has fewer pixels than 512×512.
    const Case cases[] = {
        {"PNG", Encoded(60, 60, "PNG"), true},
        {"JPEG", Encoded(60, 40, "JPEG"), true},
        {"The largest side allowed", Encoded(512, 512, "PNG"), true},
        {"Too many pixels, refused before decoding", Encoded(513, 20, "PNG"), false},
        {"More than 1 MB", padded, false},
        {"GIF", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), false},
        {"A page of text", QByteArray("<html>not found</html>"), false},
        {"Empty", QByteArray(), false},
        {"A PNG cut short", cutShort, false},
    };
    for (const Case& c : cases) {
        QString why;
        const QImage image = TIconImage::Decode(c.bytes, &why);
        EXPECT_EQ(!image.isNull(), c.passes) << c.name << ": " << why.toStdString();
        // Every refusal must give a reason, and a picture that passes must give none.
        EXPECT_EQ(why.isEmpty(), c.passes) << c.name;
    }
}

TEST(TRepositoryIconsTest, IconUrlIsTheRepositorysRoot)
{
    // The icon URL drops everything from "/dists/" on, or else just the final "Packages", and adds
    // CydiaIcon.png. Any "./" is kept. Only http and https give a URL; ftp, file and an empty
    // source give an empty string.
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
        EXPECT_EQ(TRepositoryIcons::IconUrl(source).toStdString(), icon) << source;
}

TEST(TRepositoryIconsTest, FetchedOnceIntoTheCacheAndRefusalsRemembered)
{
    drovik::test::App();
    TempDir cache;
    TempDir www;
    std::filesystem::create_directories(www / "good/dists/stable/main");
    std::filesystem::create_directories(www / "big");
    std::filesystem::create_directories(www / "text");
    const QByteArray png = Encoded(100, 50, "PNG");
    drovik::test::WriteFile(www / "good/CydiaIcon.png", png.toStdString());
    // Twice MaxBytes of 'x', so the gate refuses it on size.
    drovik::test::WriteFile(www / "big/CydiaIcon.png", std::string(2 * TIconImage::MaxBytes, 'x'));
    drovik::test::WriteFile(www / "text/CydiaIcon.png", "<html>a page</html>");
    HttpTestServer server(www.Path());
    // The source sits below dists/, so its icon is asked for at /good/CydiaIcon.png.
    const QString good = QString::fromStdString(server.Url("/good/dists/stable/main/binary-iphoneos-arm/Packages"));
    const QString missing = QString::fromStdString(server.Url("/none/Packages"));
    const QString big = QString::fromStdString(server.Url("/big/Packages"));
    const QString text = QString::fromStdString(server.Url("/text/Packages"));

    {
        TRepositoryIcons icons(cache.Path());
        int ready = 0;
        // Counts Ready emissions, to check that only the successful fetch signals.
        QObject::connect(&icons, &TRepositoryIcons::Ready, [&] { ++ready; });
        // Asking never waits: nothing yet.
        for (const QString& source : {good, missing, big, text})
            EXPECT_TRUE(icons.Icon(source).isNull());
        ASSERT_TRUE(WaitFor([&] { return !icons.Icon(good).isNull(); }));
        // Scaled for the card, keeping its shape.
        EXPECT_EQ(icons.Icon(good).size(), QSize(32, 16));
        // The missing, oversized and text icons are each asked for exactly once, even though
        // Icon() was called for them on every poll.
        EXPECT_TRUE(WaitFor([&] {
            return server.RequestCount("/none/CydiaIcon.png") == 1 && server.RequestCount("/text/CydiaIcon.png") == 1
                   && server.RequestCount("/big/CydiaIcon.png") == 1;
        }));
        // Leaves time for any late Ready emission before the count is checked.
        QTest::qWait(300);
        EXPECT_EQ(ready, 1);
        // Cached under the program's own name for the address.
        const auto file = icons.CacheFile(TRepositoryIcons::IconUrl(good));
        EXPECT_EQ(file.parent_path(), cache.Path());
        // The name is 64 characters plus four more, so it does not depend on how long the address
        // is.
        EXPECT_EQ(file.filename().string().size(), 64u + 4u);
        EXPECT_TRUE(std::filesystem::exists(file));
        // Nothing of the refused ones is kept but the note that they have none.
        for (const QString& source : {missing, big, text}) {
            auto none = icons.CacheFile(TRepositoryIcons::IconUrl(source));
            EXPECT_FALSE(std::filesystem::exists(none)) << source.toStdString();
            // A refused or missing icon leaves only a marker file with ".none" added to its cache
            // name.
            none += ".none";
            EXPECT_TRUE(std::filesystem::exists(none)) << source.toStdString();
            EXPECT_TRUE(icons.Icon(source).isNull());
        }
    }

    // The next start: from the disk, without asking the server again.
    TRepositoryIcons again(cache.Path());
    EXPECT_TRUE(again.Icon(good).isNull());
    ASSERT_TRUE(WaitFor([&] { return !again.Icon(good).isNull(); }));
    QTest::qWait(300);
    // Each count is still 1: the cached file and the ".none" markers both stop a second request.
    for (const char* path : {"/good/CydiaIcon.png", "/none/CydiaIcon.png", "/big/CydiaIcon.png", "/text/CydiaIcon.png"})
        EXPECT_EQ(server.RequestCount(path), 1) << path;
}

TEST(TRepositoryIconsTest, CardsOfARepositoryWithAnIconShowIt)
{
    TempDir www;
    std::filesystem::create_directories(www / "repo");
    drovik::test::WriteFile(www / "repo/CydiaIcon.png", Encoded(32, 32, "PNG").toStdString());
    HttpTestServer server(www.Path());
    drovik::test::PageFixture f(false);
    const std::string source = server.Url("/repo/Packages");
    // This package's repository has an icon on the test server.
    drovik::test::AddPackage(*f.db, drovik::test::Pkg("com.i.icon", "With icon", "1", "", source, "", ""));
    drovik::test::AddPackage(
        *f.db, drovik::test::Pkg("com.n.none", "Without", "1", "", "http://127.0.0.1:1/Packages", "", ""));
    f.page->FillFilters();
    const TPackageListModel& model = f.page->Model();
    ASSERT_EQ(model.rowCount(), 2);
    // The first paint asks; the card shows the icon once it is at hand.
    f.page->Grid().viewport()->repaint();
    EXPECT_TRUE(
        WaitFor([&] { return !model.data(model.index(0), TPackageListModel::IconRole).value<QImage>().isNull(); }));
    // The second card's repository gives no icon, so its IconRole stays a null image.
    EXPECT_TRUE(model.data(model.index(1), TPackageListModel::IconRole).value<QImage>().isNull());
    // The page keeps its icon cache in an "icons" folder under the fixture directory.
    EXPECT_TRUE(std::filesystem::exists(f.dir / "icons"));
}

} // namespace
