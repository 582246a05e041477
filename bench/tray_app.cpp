// The least a tray battery monitor can do: a tray icon with the percentage drawn into it,
// redrawn every 2 seconds. The yardstick for what Orvel costs when idle (bench/idle.sh).
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

QIcon drawIcon(int percent) {
    QIcon icon;
    // One image for each pixel ratio, 22 and 44 pixels wide. With the ratio set before painting
    // starts, the same logical coordinates serve both.
    for (qreal dpr : {1.0, 2.0}) {
        QImage image(QSize(22, 22) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        // A new QImage holds uninitialised memory, so it has to be cleared before drawing.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.drawRoundedRect(QRectF(0.5, 6.5, 18, 9), 2, 2);
        p.fillRect(QRectF(19, 9, 2, 4), Qt::black);
        QFont font;
        font.setPixelSize(7);
        p.setFont(font);
        p.drawText(QRectF(0.5, 6.5, 18, 9), Qt::AlignCenter, QString::number(percent));
        // Painting must be finished before the image is converted.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) std::fputs("tray_app: no system tray\n", stderr);

    QSystemTrayIcon tray;
    int percent = 71;
    tray.setIcon(drawIcon(percent));
    tray.setToolTip(QStringLiteral("tray_app · %1%").arg(percent));
    tray.show();

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Counts down from 71 to 5 and then jumps to 100, so every tick has a new number to draw.
        percent = percent > 5 ? percent - 1 : 100;
        tray.setIcon(drawIcon(percent));
        tray.setToolTip(QStringLiteral("tray_app · %1%").arg(percent));
    });
    timer.start(2000);
    // The timer's lambda refers to locals of main, which stay alive while this call blocks.
    return app.exec();
}
