#include "OwnTitleBar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
constexpr int Margin = 4;
constexpr int IconSize = 22;
constexpr int CloseSize = 24;
} // namespace

bool OwnTitleBar::isNeeded()
{
    // "wayland", "wayland-egl" and the like; on X11 the window manager draws
    // the frame and honours the window's flags and size.
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

OwnTitleBar *OwnTitleBar::putOn(QWidget &window)
{
    const QList<QWidget *> controls = window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls)
        control->move(control->pos() + QPoint(0, Height));
    const QSize clientArea = window.size();
    // The hints for a frame's buttons go too: with any of them Qt puts a
    // title bar back, and there is no frame left for them to shape.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(clientArea.width(), clientArea.height() + Height);
    auto *bar = new OwnTitleBar(window);
    bar->setGeometry(0, 0, clientArea.width(), Height);
    return bar;
}

OwnTitleBar::OwnTitleBar(QWidget &top)
    : QWidget(&top)
    , m_close(new QToolButton(this))
{
    setObjectName(u"titleBar"_s);
    m_close->setObjectName(u"closeBox"_s);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    m_close->setAutoRaise(true);
    // Not part of the window's tab order, as a window manager's close box is not.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setAccessibleName(u"닫기"_s);
    m_close->setAccessibleDescription(u"창을 닫고 프로그램을 끝냅니다"_s);
    connect(m_close, &QToolButton::clicked, this, [this] { window()->close(); });
}

// Drawn in the palette's groups alone: QWidget repaints a child as its
// window's activation changes whenever the two groups differ, which is when
// the title looks different.
QPalette::ColorGroup OwnTitleBar::titleGroup() const
{
    return window()->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

void OwnTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_close->setGeometry(width() - Margin - CloseSize, (height() - CloseSize) / 2, CloseSize, CloseSize);
}

void OwnTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QWidget *top = window();
    const QRect iconBox(Margin, (height() - IconSize) / 2, IconSize, IconSize);
    top->windowIcon().paint(&painter, iconBox);
    painter.setPen(palette().color(titleGroup(), QPalette::WindowText));
    const int side = Margin + CloseSize + Margin;
    painter.drawText(rect().adjusted(side, 0, -side, 0), Qt::AlignCenter,
                     fontMetrics().elidedText(top->windowTitle(), Qt::ElideRight, width() - 2 * side));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void OwnTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle()
        && window()->windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
