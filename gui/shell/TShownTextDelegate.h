// Draws the texts of a list whose rows hold values from repositories or
// devices (sources, downloads) in their TShownText form: control characters
// and direction overrides replaced, one line, cut to what can be seen; and
// shows their tooltips as text, never markup. The items keep their values,
// so lookups by text and edits see them unchanged.
#pragma once

#include <QStyledItemDelegate>

class TShownTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TShownTextDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
