#pragma once

// A person's left click at a screen point, as the display reports it to
// the display window that shows the point (the offscreen display has no
// X server to send it through).

#include "app/ui/windows/tests/window_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace toolkit::testing
{
inline void ClickOnDisplay(POINT at)
{
    QWidget* display = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (widget->isVisible() && widget->geometry().contains(QPoint(at.x, at.y)))
        {
            display = widget;
        }
    }
    ASSERT_NE(display, nullptr);
    const QPointF local(QPoint(at.x, at.y) - display->geometry().topLeft());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
        QMouseEvent event(type, local, local, display->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(display, &event);
    }
}
} // namespace toolkit::testing
