/*
 * Checks icon bytes from a server in order of cost, and decodes the pixels only if every check
 * passes. The checks are the byte count, a PNG or JPEG signature at the start, and then the
 * picture size read from the header. Each refusal goes through Refuse, which returns a null image
 * and writes the reason only when a pointer is given.
 */
#include "gui/packages/TIconImage.h"

#include <QBuffer>
#include <QImageReader>

namespace {

QImage Refuse(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return {};
}

} // namespace

QImage TIconImage::Decode(const QByteArray& bytes, QString* why)
{
    if (bytes.size() > MaxBytes)
        return Refuse(why, "larger than 1 MB");
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xff\xd8\xff", 3);
    QByteArray format;
    if (bytes.startsWith(png))
        format = "png";
    else if (bytes.startsWith(jpeg))
        format = "jpeg";
    else
        return Refuse(why, "neither PNG nor JPEG");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The format is already fixed by the signature, so the reader may not switch to another one.
    reader.setDecideFormatFromContent(false);
    // Decoding never allocates more than a picture of the largest size needs.
    reader.setAllocationLimit(MaxSide * MaxSide * 4 / (1024 * 1024) + 1);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return Refuse(why, "no picture size");
    if (size.width() > MaxSide || size.height() > MaxSide)
        return Refuse(why, "larger than 512 x 512");
    QImage image = reader.read();
    if (image.isNull())
        return Refuse(why, reader.errorString());
    return image;
}
