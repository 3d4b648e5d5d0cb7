/*
 * Paints the database and backup pictures in code at 32 by 32 pixels and takes the test picture
 * from the application's style. icon() is the entry point: it looks in its cache and has desenha()
 * build what is missing. A QApplication must exist before the first call, because pixmaps and the
 * style depend on it.
 */
#include "Icons.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace app {

namespace {

QPixmap cilindro(const QColor& body, const QColor& badge)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(body.darker(150), 1.5));
    QLinearGradient g(4, 0, 24, 0);
    g.setColorAt(0, body.lighter(130));
    g.setColorAt(1, body.darker(115));
    p.setBrush(g);
    // Outline of the body: down the left side, along the lower half of the bottom ellipse from
    // (4,24) to (24,24), up the right side, and back along the front rim to (4,8). Qt counts
    // angles counter-clockwise, so 180 plus 180 runs through the bottom and -180 from 0 returns
    // the same way.
    QPainterPath path;
    path.moveTo(4, 8);
    path.lineTo(4, 24);
    path.arcTo(4, 20, 20, 8, 180, 180);
    path.lineTo(24, 8);
    path.arcTo(4, 4, 20, 8, 0, -180);
    p.drawPath(path);
    p.setBrush(body.lighter(150));
    // The lid is drawn after the body to cover its upper edge.
    p.drawEllipse(QRectF(4, 4, 20, 8));
    // A default QColor() is invalid and means no badge, as for the disconnected database in the
    // tree.
    if (badge.isValid()) {
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(badge);
        p.drawEllipse(QRectF(18, 18, 12, 12));
    }
    return pm;
}

QPixmap caixaBackup()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x7a, 0x4a, 0x10), 1.5));
    p.setBrush(QColor(0xf0, 0xb4, 0x4c));
    p.drawRoundedRect(QRectF(4, 10, 24, 18), 2, 2);
    p.setBrush(QColor(0xf7, 0xcf, 0x84));
    p.drawRect(QRectF(3, 6, 26, 6));
    p.setPen(QPen(QColor(0x7a, 0x4a, 0x10), 2));
    p.drawLine(QPointF(16, 14), QPointF(16, 24));
    p.drawLine(QPointF(12, 20), QPointF(16, 24));
    p.drawLine(QPointF(20, 20), QPointF(16, 24));
    return pm;
}

// A selected node shows the same picture as an unselected one.
QIcon igual(const QPixmap& pm)
{
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Selected);
    return icon;
}

} // namespace

QIcon desenha(Icon which)
{
    QStyle* s = QApplication::style();
    switch (which) {
    case Icon::DatabaseConnected:
        return igual(cilindro(QColor(0x3b, 0x82, 0xc4), QColor(0x2e, 0xa0, 0x43)));
    case Icon::DatabaseDisconnected:
        return igual(cilindro(QColor(0x9a, 0xa3, 0xad), QColor()));
    case Icon::BackupSection:
        return igual(caixaBackup());
    case Icon::Connect:
        return QIcon(cilindro(QColor(0x3b, 0x82, 0xc4), QColor(0x2e, 0xa0, 0x43)));
    case Icon::Disconnect:
        return QIcon(cilindro(QColor(0x9a, 0xa3, 0xad), QColor(0xc0, 0x39, 0x2b)));
    case Icon::Test:
        return s->standardIcon(QStyle::SP_DialogApplyButton);
    }
    return {};
}

// Drawn once: a tree of many profiles asks for the same pictures again and again.
QIcon icon(Icon which)
{
    // Kept for the life of the process, so a later change of style leaves an icon taken from the
    // old style in place.
    static QHash<int, QIcon> cache;
    auto it = cache.constFind(int(which));
    if (it == cache.constEnd())
        it = cache.insert(int(which), desenha(which));
    return *it;
}

} // namespace app
