/*
 * Paints each row of the package list as a card of fixed height. Each card gets a background and a
 * bottom separator, then the repository icon at the left when the model has one. After that come
 * three single-line texts at fixed offsets from the top: the display name, the version and the
 * description line. The UpdRole text is right-aligned on the version line. The fonts are built
 * once in the constructor, and every text is elided with "…" to fit its rectangle.
 */
#include "gui/packages/TPackageCardDelegate.h"

#include "gui/packages/TPackageListModel.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// Tahoma where it is installed, else the nearest sans-serif face.
QFont CardFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Text lines of the card, from its top edge.
constexpr int kNameTop = 3;
constexpr int kVersionTop = 19;
constexpr int kDescriptionTop = 33;
constexpr int kLineHeight = 15;
// The text lines span the card less 10 pixels; the mark ends 20 pixels in.
constexpr int kLeft = 4;
constexpr int kTextMargin = 10;
constexpr int kUpdRightInset = 20;
constexpr int kIconSide = 32;
constexpr int kIconGap = 6;

const QColor kNavy(0x00, 0x00, 0x80);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kCurrent(0xd6, 0xe6, 0xf8);
const QColor kSeparator(0xe4, 0xe4, 0xe4);

} // namespace

TPackageCardDelegate::TPackageCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      nameFont_(CardFont(12, true)),
      textFont_(CardFont(11, false)),
      updFont_(CardFont(11, true))
{}

// Every card has the row's width and CardHeight; the index plays no part.
QSize TPackageCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), CardHeight);
}

void TPackageCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Saving and restoring the painter keeps this card's pen and font changes out of the next item
    // the view paints.
    painter->save();
    const QRect card = option.rect;
    // A light mark for the current package keeps the coloured texts readable.
    painter->fillRect(card, (option.state & QStyle::State_Selected) ? kCurrent : QColor(Qt::white));
    painter->setPen(kSeparator);
    painter->drawLine(card.bottomLeft(), card.bottomRight());

    // The repository's icon, when there is one, left of the text lines.
    const QImage icon = index.data(TPackageListModel::IconRole).value<QImage>();
    int left = kLeft;
    if (!icon.isNull()) {
        const QRect place(card.left() + kLeft, card.top() + (card.height() - kIconSide) / 2, kIconSide, kIconSide);
        // The aspect ratio is kept: a 64 x 32 picture is drawn 32 x 16, and the offsets below
        // centre it in the square.
        const QSize shown = icon.size().scaled(place.size(), Qt::KeepAspectRatio);
        painter->drawImage(
            QRect(place.topLeft() + QPoint((kIconSide - shown.width()) / 2, (kIconSide - shown.height()) / 2), shown),
            icon);
        // With an icon, the text lines start 4 + 32 + 6 = 42 pixels in instead of 4.
        left = kLeft + kIconSide + kIconGap;
    }
    const int width = card.width() - kTextMargin;
    const auto line = [&](int top) { return QRect(card.left() + left, card.top() + top, width - left, kLineHeight); };
    const auto draw = [&](const QFont& font, const QColor& colour, const QRect& rect, const QString& text,
                          Qt::Alignment align) {
        painter->setFont(font);
        painter->setPen(colour);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
        painter->drawText(rect, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };

    const QString upd = index.data(TPackageListModel::UpdRole).toString();
    int updWidth = 0;
    if (!upd.isEmpty()) {
        updWidth = QFontMetrics(updFont_).horizontalAdvance(upd);
        // The mark's rectangle is its measured advance plus one pixel, and it ends 20 pixels
        // before the card's right edge.
        const QRect updRect(card.right() - kUpdRightInset - updWidth, card.top() + kVersionTop, updWidth + 1,
                            kLineHeight);
        draw(updFont_, kMaroon, updRect, upd, Qt::AlignRight);
    }
    draw(nameFont_, kNavy, line(kNameTop), index.data(Qt::DisplayRole).toString(), Qt::AlignLeft);
    QRect versionRect = line(kVersionTop);
    // The version stops 6 pixels before the mark so a long version is elided instead of
    // overlapping it. For example, with right 299 and a 40-pixel mark, the version ends at 299 -
    // 20 - 40 - 6 = 233.
    if (updWidth > 0)
        versionRect.setRight(std::min(versionRect.right(), card.right() - kUpdRightInset - updWidth - 6));
    draw(textFont_, Qt::black, versionRect, index.data(TPackageListModel::VersionRole).toString(), Qt::AlignLeft);
    draw(textFont_, kGrey, line(kDescriptionTop), index.data(TPackageListModel::DescriptionLineRole).toString(),
         Qt::AlignLeft);

    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(kNavy, 1, Qt::DotLine));
        // Shrinking the rectangle by one pixel keeps the 1-pixel outline's right and bottom edges
        // inside this card's rectangle.
        painter->drawRect(card.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}
