/*
 * Draws the window's icons with QPainter onto transparent pixmaps, then groups them into the lists
 * that the pages index into by position. Every drawing works in a 16-unit square. Picture scales
 * that square to the pixmap size, and Icon stores one copy at 16 and one at 32 pixels. Shared
 * shapes take a colour, so the tool lists can redraw them grey for the disabled look. WithBadge
 * puts a small mark on a circle over a base picture.
 */
#include "TImageLists.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <functional>

namespace {

using Draw = std::function<void(QPainter&, double)>;

// Draws on a transparent square; the drawing works in a 16-unit space.
QPixmap Picture(int size, const Draw& draw)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale makes the 16-unit drawing fill any size. At 32 pixels the factor is 2, so the
    // point (8, 8) lands on (16, 16). The factor is also passed on, but the shown drawings ignore
    // it.
    p.scale(size / 16.0, size / 16.0);
    draw(p, size / 16.0);
    return pixmap;
}

QIcon Icon(const Draw& draw)
{
    QIcon icon;
    // With two sizes stored, QIcon can choose the closer one for a requested size instead of
    // scaling a single pixmap.
    icon.addPixmap(Picture(16, draw));
    icon.addPixmap(Picture(32, draw));
    return icon;
}

QPen Line(const QColor& color, double width)
{
    QPen pen(color, width);
    // Round caps and joins keep thick short strokes, such as the check and the cross, from looking
    // clipped at small sizes.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void Check(QPainter& p, double)
{
    p.setPen(Line(QColor(0x2e, 0x8b, 0x36), 2.4));
    p.drawPolyline(QPolygonF{{3, 8.5}, {6.5, 12}, {13, 4}});
}

void Cross(QPainter& p, double)
{
    p.setPen(Line(QColor(0xc6, 0x28, 0x28), 2.4));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void Box(QPainter& p, const QColor& color)
{
    p.setPen(Line(color.darker(160), 1));
    p.setBrush(color);
    // The body is an 11 by 8 rectangle. A lighter lid spans its top edge, and a short line at x 8
    // marks the lid's seam.
    p.drawRect(QRectF(2.5, 5.5, 11, 8));
    p.setBrush(color.lighter(125));
    p.drawPolygon(QPolygonF{{2.5, 5.5}, {5, 2.5}, {11, 2.5}, {13.5, 5.5}});
    p.setPen(Line(color.darker(160), 1));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 8.5));
}

void Package(QPainter& p, double)
{
    Box(p, QColor(0xd9, 0xa8, 0x5b));
}

void Application(QPainter& p, double)
{
    p.setPen(Line(QColor(0x1f, 0x4e, 0x9a), 1));
    p.setBrush(QColor(0x4a, 0x8f, 0xe2));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 5, 4, 4));
    p.drawRect(QRectF(5, 10, 6, 1.5));
}

void Info(QPainter& p, double)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x6f, 0xc5));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3.8, 2, 2));
    p.drawRect(QRectF(7, 7, 2, 5.5));
}

void Working(QPainter& p, double)
{
    p.setPen(Line(QColor(0xe0, 0x8a, 0x00), 2));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at 30 degrees and sweeps 270. The arrow
    // head below fills part of the 90-degree gap.
    p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x8a, 0x00));
    p.drawPolygon(QPolygonF{{10.5, 1.5}, {14.5, 5}, {9.5, 6.5}});
}

void Clock(QPainter& p, double)
{
    p.setPen(Line(QColor(0x55, 0x55, 0x55), 1.2));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawEllipse(QRectF(2, 2, 12, 12));
    p.setPen(Line(QColor(0x33, 0x33, 0x33), 1.4));
    p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
}

void Folder(QPainter& p, double)
{
    p.setPen(Line(QColor(0xb0, 0x84, 0x1a), 1));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawPolygon(QPolygonF{{1.5, 4}, {6, 4}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {1.5, 13.5}});
}

void Device(QPainter& p, double)
{
    p.setPen(Line(QColor(0x22, 0x22, 0x22), 1));
    p.setBrush(QColor(0x3a, 0x3a, 0x3a));
    p.drawRoundedRect(QRectF(4.5, 1, 7, 14), 1.5, 1.5);
    p.setBrush(QColor(0x9c, 0xc8, 0xf0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(5.5, 3, 5, 8.5));
    p.setBrush(QColor(0xcc, 0xcc, 0xcc));
    p.drawEllipse(QRectF(7.2, 12.3, 1.6, 1.6));
}

void Triangle(QPainter& p, const QColor& color)
{
    p.setPen(Line(color.darker(140), 1));
    p.setBrush(color);
    p.drawPolygon(QPolygonF{{4, 2.5}, {13.5, 8}, {4, 13.5}});
}

void Square(QPainter& p, const QColor& color)
{
    p.setPen(Line(color.darker(140), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
}

void Pause(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRectF(4, 3, 3, 10));
    p.drawRect(QRectF(9, 3, 3, 10));
}

void DownArrow(QPainter& p, const QColor& color)
{
    p.setPen(Line(color, 2.2));
    p.drawLine(QPointF(8, 2.5), QPointF(8, 11));
    p.drawPolyline(QPolygonF{{4, 7.5}, {8, 11.5}, {12, 7.5}});
    p.drawLine(QPointF(3, 14), QPointF(13, 14));
}

void Refresh(QPainter& p, const QColor& color)
{
    p.setPen(Line(color, 2));
    p.setBrush(Qt::NoBrush);
    // Here the arc starts at 60 degrees and sweeps 280, leaving an 80-degree gap near the top
    // right. The head is drawn there.
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF{{9, 0.8}, {13.5, 3.5}, {9, 6.2}});
}

QList<QIcon> ToolPictures(bool enabled)
{
    // When the list is disabled, every colour is replaced by one grey, so each shape keeps its
    // outline but loses its hue.
    const auto c = [enabled](QColor color) { return enabled ? color : QColor(0xa8, 0xa8, 0xa8); };
    // The order is the toolbar index: 0 refresh, 1 triangle for Start, 2 square for Stop, 3 pause,
    // 4 download.
    return {
        Icon([c](QPainter& p, double) { Refresh(p, c(QColor(0x1f, 0x6f, 0xc5))); }),
        Icon([c](QPainter& p, double) { Triangle(p, c(QColor(0x3c, 0xa5, 0x3c))); }),
        Icon([c](QPainter& p, double) { Square(p, c(QColor(0xd0, 0x3b, 0x3b))); }),
        Icon([c](QPainter& p, double) { Pause(p, c(QColor(0x45, 0x6f, 0xb5))); }),
        Icon([c](QPainter& p, double) { DownArrow(p, c(QColor(0x2e, 0x8b, 0x36))); }),
    };
}

void WithBadge(QPainter& p, const Draw& base, const QColor& badge, const Draw& mark)
{
    base(p, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    // The badge circle takes the lower-right 7-unit square, from 8.5 to 15.5 on both axes.
    p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    p.save();
    p.translate(8.5, 8.5);
    // The mark's 16-unit space is squeezed into the badge. With WhitePlus, the vertical stroke
    // from (8, 3) to (8, 13) lands at (12, 9.81) to (12, 14.19), and its 3.5 width becomes about
    // 1.53.
    p.scale(7 / 16.0, 7 / 16.0);
    mark(p, 1);
    // Restoring undoes the translate and scale, so the painter is left as Picture set it.
    p.restore();
}

void WhitePlus(QPainter& p, double)
{
    p.setPen(Line(Qt::white, 3.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

void WhiteMinus(QPainter& p, double)
{
    p.setPen(Line(Qt::white, 3.5));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

void WhiteArrow(QPainter& p, double)
{
    p.setPen(Line(Qt::white, 3));
    p.drawLine(QPointF(3, 8), QPointF(12, 8));
    p.drawPolyline(QPolygonF{{8.5, 4}, {12.5, 8}, {8.5, 12}});
}

QList<QIcon> MenuPictures()
{
    QStyle* style = QApplication::style();
    const QColor green(0x3c, 0xa5, 0x3c), red(0xd0, 0x3b, 0x3b), blue(0x1f, 0x6f, 0xc5);
    // The base, colour and mark are captured by value, because the returned icon is drawn twice,
    // once at each size.
    const auto badge = [](Draw base, QColor color, Draw mark) {
        return Icon([=](QPainter& p, double) { WithBadge(p, base, color, mark); });
    };
    // The pages use these positions, so an entry can be added only at the end without shifting the
    // others.
    return {
        badge(Folder, green, WhitePlus),                             // 0 add
        badge(Folder, blue, WhiteArrow),                             // 1 edit
        badge(Folder, red, WhiteMinus),                              // 2 delete
        Icon([blue](QPainter& p, double) { Refresh(p, blue); }),     // 3 refresh
        Icon([green](QPainter& p, double) { Triangle(p, green); }),  // 4 refresh all
        Icon([green](QPainter& p, double) { DownArrow(p, green); }), // 5 download
        badge(Package, green, WhitePlus),                            // 6 queue package
        badge(Package, blue, WhitePlus),                             // 7 queue with dependencies
        badge(Package, red, WhiteMinus),                             // 8 remove from queue
        badge(Device, blue, WhiteArrow),                             // 9 copy to device
        Icon(Package),                                               // 10 package
        Icon(Application),                                           // 11 application
        style->standardIcon(QStyle::SP_FileDialogListView),          // 12 list view
        style->standardIcon(QStyle::SP_FileDialogDetailedView),      // 13 details view
        style->standardIcon(QStyle::SP_FileDialogContentsView),      // 14 icon view
        Icon(Folder),                                                // 15 folder
        Icon(Device),                                                // 16 device
        style->standardIcon(QStyle::SP_DialogOpenButton),            // 17 open
        style->standardIcon(QStyle::SP_DialogSaveButton),            // 18 save
        Icon(Info),                                                  // 19 information
        Icon(Clock),                                                 // 20 queued
        Icon(Cross),                                                 // 21 clear
    };
}

} // namespace

TImageLists::TImageLists()
    : imglstMain{Icon(Check),   Icon(Cross), Icon(Package), Icon(Info),
                 Icon(Working), Icon(Clock), Icon(Folder),  Icon(Device)},
      imglstMenus(MenuPictures()),
      imgs16{Icon(Package), Icon(Application)},
      imgs32{Icon(Package), Icon(Application)},
      imgsTab{Icon(Package),
              Icon([](QPainter& p, double) { WithBadge(p, Package, QColor(0x3c, 0xa5, 0x3c), WhiteArrow); }),
              Icon(Application)},
      imgsTool(ToolPictures(true)),
      imgsToolDis(ToolPictures(false))
{}

QIcon TImageLists::ToolIcon(int index) const
{
    // QList::value gives an empty icon for an index outside the list, not undefined behaviour.
    QIcon icon = imgsTool.value(index);
    const QIcon disabled = imgsToolDis.value(index);
    // Setting the Disabled mode explicitly shows the grey drawing instead of the style's own
    // generated disabled look.
    for (int size : {16, 32})
        icon.addPixmap(disabled.pixmap(size, size), QIcon::Disabled);
    return icon;
}

QIcon TImageLists::AppIcon()
{
    QIcon icon;
    // The same drawing is made at 16, 32 and 64 pixels: a rounded brown tile filling the square,
    // with the package box on top.
    for (int size : {16, 32, 64})
        icon.addPixmap(Picture(size, [](QPainter& p, double) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x8a, 0x5a, 0x2b));
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
            Box(p, QColor(0xf0, 0xc0, 0x70));
        }));
    return icon;
}
