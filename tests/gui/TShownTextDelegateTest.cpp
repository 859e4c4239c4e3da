// The lists of sources and downloads draw values from repositories clean and
// show their tooltips as text, while the items keep the values.
#include "gui/shell/TShownTextDelegate.h"
#include "gui/shell/TShownText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Exposed makes the protected initStyleOption public so the test can read the text the delegate
// would draw for an index.
class Exposed final : public TShownTextDelegate {
public:
    using TShownTextDelegate::initStyleOption;
};

TEST(TShownTextDelegateTest, ListTextsAreDrawnCleanAndTooltipsAsText)
{
    // The offscreen platform lets the list show and grab without a display, and a platform already
    // set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so both must outlive app, and argv ends with
    // a null pointer.
    int argc = 1;
    char name[] = "shown_text_delegate_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QTreeWidget list;
    auto* delegate = new Exposed;
    list.setItemDelegate(delegate);
    // The value holds the characters the TShownText cases call an escape sequence and a
    // right-to-left override, and it runs past the line limit, so both replacement and cutting
    // apply.
    const QString hostile = QString::fromUtf8("Tweak\x1b[2J\xe2\x80\xae") + QString(5000, u'x');
    auto* item = new QTreeWidgetItem(&list, {hostile});
    item->setToolTip(0, "<img src=\"http://evil.example/x.png\">");
    list.resize(400, 200);
    list.show();

    QStyleOptionViewItem option;
    const QModelIndex index = list.model()->index(0, 0);
    delegate->initStyleOption(&option, index);
    EXPECT_EQ(option.text, TShownText::Line(hostile));
    EXPECT_TRUE(option.text.startsWith(QString::fromUtf8("Tweak\xef\xbf\xbd[2J\xef\xbf\xbd")));
    // A cut keeps MaxLine characters and appends one ellipsis, so MaxLine + 1 is the upper bound.
    EXPECT_LE(option.text.size(), TShownText::MaxLine + 1);
    // The item keeps its value.
    EXPECT_EQ(item->text(0), hostile);
    // Grabbing paints the viewport, which runs the delegate's drawing of the long value.
    EXPECT_FALSE(list.viewport()->grab().isNull());

    const QRect place = list.visualItemRect(item);
    QHelpEvent help(QEvent::ToolTip, place.center(), list.viewport()->mapToGlobal(place.center()));
    // helpEvent returns true when it showed a tip, and QToolTip::text() then holds that tip's rich
    // text.
    ASSERT_TRUE(delegate->helpEvent(&help, &list, option, index));
    QTextDocument shown;
    // Parsing the tip as HTML and reading back plain text shows the markup arrived escaped and
    // became no element.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), "<img src=\"http://evil.example/x.png\">");
}

} // namespace
