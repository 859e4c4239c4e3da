#include "gui/shell/TGridLines.h"

#include <QAbstractItemView>

void TGridLines::Apply(QAbstractItemView& view)
{
    // A light line under every row and right of every column; the selection
    // and the current item keep the style's own colours.
    view.setStyleSheet(view.styleSheet()
                       + QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8;"
                                        " border-bottom: 1px solid #d8d8d8; }"));
    view.setProperty("gridLines", true);
}
