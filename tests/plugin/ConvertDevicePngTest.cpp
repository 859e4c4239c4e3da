// Device PNG conversion: files made here with zlib and libpng go through the
// file form of the conversion; what comes out is read back with libpng.
#include "plugin/ConvertDevicePng.h"

#include "tests/plugin/PngFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

using namespace orvex;
using namespace orvex::test;
using drovik::test::TempDir;

namespace {

class ConvertDevicePngTest : public ::testing::Test {
protected:
    // Writes the source, converts it and returns the result; the output, if
    // any, is in output_.
    PngResult Convert(const Bytes& source)
    {
        drovik::test::WriteFile(sourcePath_, std::string(source.begin(), source.end()));
        const PngResult r = ConvertDevicePng(sourcePath_.string(), destinationPath_.string());
        output_.clear();
        if (std::filesystem::exists(destinationPath_)) {
            const std::string text = drovik::test::ReadFile(destinationPath_);
            output_.assign(text.begin(), text.end());
        }
        return r;
    }

    bool DestinationExists() const { return std::filesystem::exists(destinationPath_); }

    TempDir dir_;
    std::filesystem::path sourcePath_ = dir_ / "temp.png";
    std::filesystem::path destinationPath_ = dir_ / "Icon.png";
    Bytes output_;
};

TEST_F(ConvertDevicePngTest, StandardPngPassesThroughUpToIend)
{
    for (const bool alpha : {true, false}) {
        const Bytes png = StandardPng(KnownPicture(9, 6), alpha);
        Bytes withTrailer = png;
        withTrailer.insert(withTrailer.end(), {'t', 'r', 'a', 'i', 'l'});
        ASSERT_EQ(Convert(withTrailer), PngResult::NoError);
        EXPECT_EQ(output_, png);
    }
}

TEST_F(ConvertDevicePngTest, DeviceImageBecomesStandardPngOfTheSamePicture)
{
    // Ten rows: every filter type twice, Paeth included.
    const Picture picture = KnownPicture(13, 10);
    ASSERT_EQ(Convert(DevicePng(picture)), PngResult::NoError);

    EXPECT_EQ(ChunkTypes(output_), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const Picture decoded = DecodeWithLibpng(output_);
    EXPECT_EQ(decoded.width, picture.width);
    EXPECT_EQ(decoded.height, picture.height);
    EXPECT_EQ(decoded.rgba, ThroughDevice(picture).rgba);
}

TEST_F(ConvertDevicePngTest, SemiTransparentPixelsComeBackWithStraightColours)
{
    // Each row one pixel of the table, next to an opaque and a clear one, so
    // every filter type sees a semi-transparent neighbour.
    struct Case {
        std::array<std::uint8_t, 4> straight; // red, green, blue, alpha
        std::array<std::uint8_t, 4> arrives;
    };
    const Case cases[] = {
        {{255, 0, 8, 8}, {255, 0, 0, 8}},           // the blue is below what alpha 8 can hold
        {{200, 100, 50, 128}, {199, 100, 50, 128}}, // stored as 100: 100 x 255 / 128 = 199.2
        {{10, 20, 30, 255}, {10, 20, 30, 255}},     // opaque: as it is
        {{0, 0, 0, 0}, {0, 0, 0, 0}},               // clear: as it is
        {{255, 255, 255, 1}, {255, 255, 255, 1}},
        {{17, 34, 51, 51}, {15, 35, 50, 51}},
        {{255, 128, 0, 254}, {255, 128, 0, 254}},
    };
    const std::uint32_t width = 3;
    const std::uint32_t height = static_cast<std::uint32_t>(std::size(cases));
    Picture straight{width, height, {}};
    for (const Case& c : cases)
        straight.rgba.insert(straight.rgba.end(),
                             {c.straight[0], c.straight[1], c.straight[2], c.straight[3], 9, 99, 199, 255, 0, 0, 0, 0});

    ASSERT_EQ(Convert(DevicePng(straight)), PngResult::NoError);
    const Picture converted = DecodeWithLibpng(output_);
    // The straight picture as libpng reads it from a standard PNG: every
    // colour within what the device's alpha can hold of it.
    const Picture reference = DecodeWithLibpng(StandardPng(straight));
    ASSERT_EQ(converted.rgba.size(), reference.rgba.size());
    for (std::size_t i = 0; i < converted.rgba.size(); i += 4) {
        SCOPED_TRACE(i / 4);
        const int alpha = reference.rgba[i + 3];
        ASSERT_EQ(converted.rgba[i + 3], alpha);
        if (alpha == 0)
            continue;
        const int tolerance = 255 / (2 * alpha) + 1;
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_LE(std::abs(converted.rgba[i + j] - reference.rgba[i + j]), tolerance);
    }
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        SCOPED_TRACE(row);
        const std::uint8_t* pixel = &converted.rgba[row * width * 4];
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4),
                  std::vector<std::uint8_t>(cases[row].arrives.begin(), cases[row].arrives.end()));
    }
}

TEST_F(ConvertDevicePngTest, SemiTransparentPictureMatchesTheStraightReference)
{
    // A picture of every alpha over varied colours; the reference is the
    // straight picture as libpng reads it back from a standard PNG.
    Picture straight = KnownPicture(64, 16);
    for (std::size_t i = 0; i < straight.rgba.size(); i += 4)
        straight.rgba[i + 3] = static_cast<std::uint8_t>(i / 4);
    ASSERT_EQ(Convert(DevicePng(straight, 100)), PngResult::NoError);
    const Picture converted = DecodeWithLibpng(output_);
    const Picture reference = DecodeWithLibpng(StandardPng(straight));
    ASSERT_EQ(converted.rgba.size(), reference.rgba.size());
    std::size_t exact = 0;
    for (std::size_t i = 0; i < converted.rgba.size(); i += 4) {
        const int alpha = reference.rgba[i + 3];
        ASSERT_EQ(converted.rgba[i + 3], alpha) << i / 4;
        if (alpha == 0)
            continue;
        const int tolerance = 255 / (2 * alpha) + 1;
        bool same = true;
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_LE(std::abs(converted.rgba[i + j] - reference.rgba[i + j]), tolerance) << i / 4;
            same = same && converted.rgba[i + j] == reference.rgba[i + j];
        }
        exact += same ? 1 : 0;
    }
    // Above alpha 127 nearly every colour survives; the check is loose on
    // purpose, and only catches colours left multiplied (far too dark).
    EXPECT_GT(exact, converted.rgba.size() / 4 / 4);
    EXPECT_EQ(converted.rgba, ThroughDevice(straight).rgba);
}

TEST_F(ConvertDevicePngTest, DeviceSplitIndexIsDroppedAndOtherChunksStay)
{
    // "iDOT" gives offsets into the device's image data, which the single new
    // "IDAT" no longer has.
    const Picture picture = KnownPicture(8, 6);
    const Bytes data = DeviceImageData(picture);
    const std::size_t half = data.size() / 2;
    const Bytes source =
        Join({Signature(), Cgbi(), Ihdr(8, 6), Chunk("pHYs", {0, 0, 0x16, 0x25, 0, 0, 0x16, 0x25, 1}),
              Chunk("iDOT", Bytes(28, 1)), Chunk("IDAT", Bytes(data.begin(), data.begin() + half)),
              Chunk("IDAT", Bytes(data.begin() + half, data.end())), Chunk("tEXt", {'a', 0, 'b'}), Iend()});
    ASSERT_EQ(Convert(source), PngResult::NoError);
    EXPECT_EQ(ChunkTypes(output_), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "tEXt", "IEND"}));
    EXPECT_EQ(DecodeWithLibpng(output_).rgba, ThroughDevice(picture).rgba);

    // A standard PNG keeps every chunk it has, "iDOT" too.
    const Bytes standard = StandardPng(picture);
    Bytes withIndex(standard.begin(), standard.begin() + 33);
    const Bytes index = Chunk("iDOT", Bytes(28, 1));
    withIndex.insert(withIndex.end(), index.begin(), index.end());
    withIndex.insert(withIndex.end(), standard.begin() + 33, standard.end());
    ASSERT_EQ(Convert(withIndex), PngResult::NoError);
    EXPECT_EQ(output_, withIndex);
}

TEST_F(ConvertDevicePngTest, StreamSplitOverSeveralIdatChunksBecomesOne)
{
    // Wide enough that back references cross the chunk boundaries by more
    // than a small window.
    const Picture picture = KnownPicture(200, 40);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        const Bytes source = DevicePng(picture, piece);
        ASSERT_GT(ChunkTypes(source).size(), 4u);
        ASSERT_EQ(Convert(source), PngResult::NoError);
        EXPECT_EQ(ChunkTypes(output_), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(DecodeWithLibpng(output_).rgba, ThroughDevice(picture).rgba);
    }
}

TEST_F(ConvertDevicePngTest, PictureOfManyWindowsKeepsEveryPixel)
{
    // Over a megabyte of rows, 1201 bytes long, so pixels are cut wherever the
    // conversion's internal buffers end.
    const Picture picture = KnownPicture(300, 900);
    ASSERT_EQ(Convert(DevicePng(picture, 8192)), PngResult::NoError);
    EXPECT_EQ(DecodeWithLibpng(output_).rgba, ThroughDevice(picture).rgba);
}

TEST_F(ConvertDevicePngTest, ChunksHoldingCompleteStreamsEachStillConvert)
{
    const Picture picture = KnownPicture(16, 10);
    const Bytes rows = DeviceRows(picture);
    const std::size_t half = rows.size() / 2 + 3;
    const Bytes source = Join({Signature(), Cgbi(), Ihdr(16, 10), Chunk("tEXt", {'a', 0, 'b'}),
                               Chunk("IDAT", RawDeflate(Bytes(rows.begin(), rows.begin() + half))),
                               Chunk("IDAT", RawDeflate(Bytes(rows.begin() + half, rows.end()))), Iend()});
    ASSERT_EQ(Convert(source), PngResult::NoError);
    EXPECT_EQ(ChunkTypes(output_), (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));
    EXPECT_EQ(DecodeWithLibpng(output_).rgba, ThroughDevice(picture).rgba);
}

TEST_F(ConvertDevicePngTest, DeviceImagesThatCannotBeRecodedGiveFive)
{
    const Bytes data = DeviceImageData(KnownPicture(4, 4));
    Bytes fields;
    AppendBigEndian(fields, 4);
    AppendBigEndian(fields, 4);
    fields.insert(fields.end(), {8, 6, 0, 0}); // the interlace byte is missing
    const Bytes shortHeader = Chunk("IHDR", fields);

    const struct {
        const char* name;
        Bytes header;
    } cases[] = {
        {"colour type 2", Ihdr(4, 4, 2)},
        {"interlaced", Ihdr(4, 4, 6, 1)},
        {"16-bit", Ihdr(4, 4, 6, 0, 16)},
        {"header of 12 bytes", shortHeader},
        {"no header", {}},
        {"zero width", Ihdr(0, 4)},
        {"zero height", Ihdr(4, 0)},
        {"room beyond 32 bits", Ihdr(0x7FFFFFFF, 3)},
        {"largest width", Ihdr(0xFFFFFFFF, 0xFFFFFFFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(Join({Signature(), Cgbi(), c.header, Chunk("IDAT", data), Iend()})),
                  PngResult::UnexpectedFormat);
        EXPECT_FALSE(DestinationExists());
    }
}

TEST_F(ConvertDevicePngTest, FilesEndingBeforeIendGiveTwo)
{
    const Bytes device = DevicePng(KnownPicture(5, 5));
    const Bytes standard = StandardPng(KnownPicture(5, 5));
    for (const Bytes* whole : {&device, &standard}) {
        // Inside the signature, after it, inside a chunk's length, type, data
        // and CRC, and just before the last byte of "IEND".
        for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{10}, std::size_t{14},
                                       std::size_t{20}, std::size_t{31}, whole->size() - 1}) {
            SCOPED_TRACE(keep);
            EXPECT_EQ(Convert(Bytes(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(keep))),
                      PngResult::SourceUnreadable);
            EXPECT_FALSE(DestinationExists());
        }
    }
}

TEST_F(ConvertDevicePngTest, LengthsBeyondTheFileGiveTwo)
{
    Bytes source = Join({Signature(), Cgbi(), Ihdr(4, 4)});
    AppendBigEndian(source, 0xFFFFFFFF);
    source.insert(source.end(), {'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Convert(source), PngResult::SourceUnreadable);
    EXPECT_FALSE(DestinationExists());
}

TEST_F(ConvertDevicePngTest, FilesThatAreNoPngGiveThree)
{
    Bytes badByte = StandardPng(KnownPicture(2, 2));
    badByte[1] = 'Q';
    const Bytes cases[] = {
        {'<', 'p', 'l', 'i', 's', 't', '>', '<', '/', 'p', 'l', 'i', 's', 't', '>'},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00},
        badByte,
    };
    for (const Bytes& source : cases) {
        EXPECT_EQ(Convert(source), PngResult::NotPng);
        EXPECT_FALSE(DestinationExists());
    }
}

TEST_F(ConvertDevicePngTest, MissingSourceGivesOne)
{
    EXPECT_EQ(ConvertDevicePng((dir_ / "absent.png").string(), destinationPath_.string()), PngResult::SourceNotFound);
    EXPECT_FALSE(DestinationExists());
}

TEST_F(ConvertDevicePngTest, UnwritableDestinationGivesFour)
{
    const Bytes png = DevicePng(KnownPicture(3, 3));
    drovik::test::WriteFile(sourcePath_, std::string(png.begin(), png.end()));
    const auto destination = dir_ / "no-such-folder" / "Icon.png";
    EXPECT_EQ(ConvertDevicePng(sourcePath_.string(), destination.string()), PngResult::DestinationUnwritable);
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(ConvertDevicePngTest, DataThatIsNoDeflateStreamGivesSix)
{
    const Bytes source = Join({Signature(), Cgbi(), Ihdr(4, 4), Chunk("IDAT", {0xFF, 0xFF, 0xFF, 0xFF}), Iend()});
    EXPECT_EQ(Convert(source), PngResult::ZlibError);
    EXPECT_FALSE(DestinationExists());
}

TEST_F(ConvertDevicePngTest, StreamLargerThanThePictureGivesSeven)
{
    // The data of an 8 x 8 picture under a header of 8 x 4.
    const Bytes source =
        Join({Signature(), Cgbi(), Ihdr(8, 4), Chunk("IDAT", DeviceImageData(KnownPicture(8, 8))), Iend()});
    EXPECT_EQ(Convert(source), PngResult::InflatedOverflow);
    EXPECT_FALSE(DestinationExists());
}

TEST_F(ConvertDevicePngTest, DataAfterTheCompletedPictureIsIgnored)
{
    const Picture picture = KnownPicture(8, 4);
    const Bytes data = DeviceImageData(picture);
    const Bytes trailer = {0x12, 0x34, 0x56, 0x78};
    const Bytes source =
        Join({Signature(), Cgbi(), Ihdr(8, 4), Chunk("IDAT", Join({data, trailer})), Chunk("IDAT", data), Iend()});
    ASSERT_EQ(Convert(source), PngResult::NoError);
    EXPECT_EQ(ChunkTypes(output_), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(DecodeWithLibpng(output_).rgba, ThroughDevice(picture).rgba);
}

TEST_F(ConvertDevicePngTest, HugeHeaderWithLittleDataConvertsWhatIsThere)
{
    // 30000 x 30000 claims 3.6 GB; the stream holds two rows. An unfinished
    // stream is accepted, as the device's own files may stop short.
    const Bytes rows = DeviceImageData(KnownPicture(30000, 2));
    ASSERT_EQ(Convert(Join({Signature(), Cgbi(), Ihdr(30000, 30000), Chunk("IDAT", rows), Iend()})),
              PngResult::NoError);
    EXPECT_EQ(ChunkTypes(output_), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST_F(ConvertDevicePngTest, RoomOfTheImageMustFitInThirtyTwoBits)
{
    // (16383 + 1) x 65535 x 4 is just below 2^32; one more row is 2^32.
    const Bytes row = DeviceImageData(KnownPicture(16383, 1));
    EXPECT_EQ(Convert(Join({Signature(), Cgbi(), Ihdr(16383, 65535), Chunk("IDAT", row), Iend()})), PngResult::NoError);
    EXPECT_EQ(Convert(Join({Signature(), Cgbi(), Ihdr(16383, 65536), Chunk("IDAT", row), Iend()})),
              PngResult::UnexpectedFormat);
}

TEST_F(ConvertDevicePngTest, FailureLeavesAnEarlierFileAlone)
{
    // Nothing is written when the source fails before the destination is opened.
    drovik::test::WriteFile(destinationPath_, "earlier");
    EXPECT_EQ(Convert({'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}), PngResult::NotPng);
    EXPECT_EQ(drovik::test::ReadFile(destinationPath_), "earlier");
}

TEST(ConvertDevicePngData, MatchesTheFileForm)
{
    const Picture picture = KnownPicture(6, 5);
    Bytes out;
    ASSERT_EQ(ConvertDevicePngData(DevicePng(picture, 10), out), PngResult::NoError);
    EXPECT_EQ(DecodeWithLibpng(out).rgba, ThroughDevice(picture).rgba);
    EXPECT_EQ(ConvertDevicePngData(Bytes{1, 2, 3}, out), PngResult::SourceUnreadable);
    EXPECT_TRUE(out.empty());
}

} // namespace
