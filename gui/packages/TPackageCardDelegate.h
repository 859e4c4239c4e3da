// Draws one package of the grid as a card 50 pixels high: the name (bold,
// navy, 12 px), the version (black, 11 px), the first line of the description
// (grey, 11 px) and the update mark (bold, maroon, 11 px), right-aligned 20
// pixels in from the right edge, level with the version.
#pragma once

#include <QFont>
#include <QStyledItemDelegate>

class TPackageCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int CardHeight = 50;

    explicit TPackageCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont nameFont_;
    QFont textFont_;
    QFont updFont_;
};
