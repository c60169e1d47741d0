// Draws the three 48 x 48 operator icons. Not part of the build: run once
// when an icon changes, and commit the PNG files.
//   g++ -std=c++20 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_icons
//   QT_QPA_PLATFORM=offscreen ./draw_icons
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

static QImage canvas()
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);

    QImage crown = canvas();
    {
        QPainter p(&crown);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.moveTo(6, 38);
        path.lineTo(4, 14);
        path.lineTo(15, 24);
        path.lineTo(24, 8);
        path.lineTo(33, 24);
        path.lineTo(44, 14);
        path.lineTo(42, 38);
        path.closeSubpath();
        p.setPen(QPen(QColor(140, 95, 10), 2));
        p.setBrush(QColor(245, 190, 40));
        p.drawPath(path);
        p.setBrush(QColor(200, 40, 40));
        p.drawEllipse(QPointF(24, 30), 3.5, 3.5);
        p.drawRect(QRectF(6, 39, 36, 5));
    }
    crown.save("Crown.png");

    QImage nodes = canvas();
    {
        QPainter p(&nodes);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF pts[] = {{24, 24}, {8, 10}, {40, 9}, {9, 39}, {39, 40}, {24, 5}};
        p.setPen(QPen(QColor(70, 70, 90), 2));
        for (int i = 1; i < 6; ++i)
            p.drawLine(pts[0], pts[i]);
        p.drawLine(pts[1], pts[5]);
        p.drawLine(pts[5], pts[2]);
        p.setBrush(QColor(60, 120, 210));
        for (int i = 1; i < 6; ++i)
            p.drawEllipse(pts[i], 4.5, 4.5);
        p.setBrush(QColor(230, 80, 50));
        p.drawEllipse(pts[0], 7, 7);
    }
    nodes.save("NodeAnalysis.png");

    QImage arcs = canvas();
    {
        QPainter p(&arcs);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF a(8, 38), b(40, 10), c(40, 40), d(8, 10);
        p.setPen(QPen(QColor(150, 150, 160), 1.5));
        p.drawLine(a, d);
        p.drawLine(d, b);
        p.drawLine(a, c);
        p.setPen(QPen(QColor(40, 160, 80), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
        p.setPen(QPen(QColor(60, 60, 70), 2));
        p.setBrush(QColor(250, 250, 250));
        for (const QPointF& q : {a, b, c, d})
            p.drawEllipse(q, 5, 5);
    }
    arcs.save("SignificanceLevel.png");
    return 0;
}
