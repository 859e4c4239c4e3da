// The one gate a package or repository icon from a server passes before it
// is shown: PNG or JPEG by its content (not by its name or the server's
// word), at most MaxBytes, and at most MaxSide by MaxSide pixels, checked
// from the image's header before anything is decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class TIconImage {
public:
    static constexpr qsizetype MaxBytes = 1024 * 1024;
    static constexpr int MaxSide = 512;

    // The decoded picture; a null image with the reason in why when the
    // bytes are refused.
    [[nodiscard]] static QImage Decode(const QByteArray& bytes, QString* why = nullptr);
};
