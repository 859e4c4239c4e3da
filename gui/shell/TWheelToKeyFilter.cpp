/*
 * An application-wide event filter, owned by its target widget. While the focus is inside the
 * target, it turns vertical wheel events in the target's window into Up or Down press and release
 * pairs sent to the target.
 */
#include "TWheelToKeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

TWheelToKeyFilter::TWheelToKeyFilter(QWidget& target) : QObject(&target), target_(target)
{
    // The filter is installed on the application, so it sees the wheel events of every widget and
    // not just the target's.
    QApplication::instance()->installEventFilter(this);
}

int TWheelToKeyFilter::KeyForRotation(int delta)
{
    // A delta of 0 gives Down.
    return delta > 0 ? Qt::Key_Up : Qt::Key_Down;
}

bool TWheelToKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    const auto* receiver = qobject_cast<const QWidget*>(watched);
    // Wheel events aimed at other windows, or at objects that are not widgets, pass on unchanged.
    if (!receiver || receiver->window() != target_.window())
        return QObject::eventFilter(watched, event);
    const QWidget* focus = QApplication::focusWidget();
    const bool focused = focus && (focus == &target_ || target_.isAncestorOf(focus));
    // A sideways turn is a different gesture; it passes unchanged.
    const bool sideways = wheel->angleDelta().y() == 0 && wheel->angleDelta().x() != 0;
    if (!focused || sideways)
        return QObject::eventFilter(watched, event);
    const auto key = KeyForRotation(wheel->angleDelta().y());
    QKeyEvent press(QEvent::KeyPress, key, wheel->modifiers());
    QKeyEvent release(QEvent::KeyRelease, key, wheel->modifiers());
    QApplication::sendEvent(&target_, &press);
    QApplication::sendEvent(&target_, &release);
    // Returning true consumes the wheel event, so the widget under the cursor does not scroll as
    // well.
    return true;
}
