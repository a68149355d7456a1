#include "Snapshot.h"

#include "MenuView.h"
#include "platform/Clock.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

QByteArray snapshotPng(MenuView& menu) {
    menu.renderNow(); // the last announcement may not have been drawn yet
    QWidget& view = menu;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show(); // lays the view out without putting it on a screen
    const QSize size = view.size();
    if (size.isEmpty()) return {};
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(view.palette().color(QPalette::Window));
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

void renderSnapshot(MenuView& view, const QString& path, Clock& clock) {
    QCoro::waitFor(clock.sleep(snapshotSettle));
    const QByteArray png = snapshotPng(view);
    if (png.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(png);
}
