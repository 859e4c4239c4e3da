#include "gui/shell/TGridLines.h"

#include <QAbstractItemView>

void TGridLines::Apply(QAbstractItemView& view)
{
    // A light line under every row and right of every column; the selection
    // and the current item keep the style's own colours.
    // A rule for the items makes the style sheet draw them, and it then
    // paints a selected row's highlighted text without its background
    // unless the rule for selected items names both.
    view.setStyleSheet(view.styleSheet()
                       + QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8;"
                                        " border-bottom: 1px solid #d8d8d8; }"
                                        "QTreeView::item:selected { background: palette(highlight);"
                                        " color: palette(highlighted-text); }"));
    view.setProperty("gridLines", true);
}
