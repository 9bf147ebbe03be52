// Paints the eight status icons of axStatusMsg (32 x 32, 16 colours; the
// small ones in the top-left 16 x 16) into PNG files:
//   kelvo-widgets-make-icons OUTPUT_FOLDER
// The committed images in widgets/icons/ were made with it.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cstdio>

namespace {

enum Kind { Critical, Exclamation, Information, Question };

// Draws in units of u on a 32-unit design, so one set of coordinates serves both sizes: s = 16
// makes u 0.5 and keeps everything in the top-left 16 by 16, which axStatusMsg::Layout counts on.
void Paint(QPainter& p, Kind kind, double s) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const double u = s / 32.0;  // one unit of the large design
    // Outlines stay at least a pixel and a quarter wide, so that the small
    // icons keep closed edges once reduced to 16 colours.
    const double edge = std::max(1.5 * u, 1.25);
    const QColor darkRed(128, 0, 0), red(255, 0, 0), yellow(255, 255, 0), black(0, 0, 0),
        white(255, 255, 255), blue(0, 0, 255), navy(0, 0, 128), grey(128, 128, 128);
    switch (kind) {
        case Critical: {
            p.setPen(QPen(darkRed, edge));
            p.setBrush(red);
            p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 28 * u, 28 * u));
            p.setPen(QPen(white, 4 * u, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(10 * u, 10 * u), QPointF(21 * u, 21 * u));
            p.drawLine(QPointF(21 * u, 10 * u), QPointF(10 * u, 21 * u));
            break;
        }
        case Exclamation: {
            QPolygonF tri;
            tri << QPointF(15.5 * u, 1.5 * u) << QPointF(30 * u, 29 * u) << QPointF(1 * u, 29 * u);
            p.setPen(QPen(black, edge, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(yellow);
            p.drawPolygon(tri);
            // Without an outline the bar and the dot keep their exact sizes.
            p.setPen(Qt::NoPen);
            p.setBrush(black);
            p.drawRect(QRectF(14 * u, 10 * u, 3.5 * u, 11 * u));
            p.drawRect(QRectF(14 * u, 23 * u, 3.5 * u, 3.5 * u));
            break;
        }
        case Information: {
            p.setPen(QPen(navy, edge));
            p.setBrush(white);
            p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 28 * u, 28 * u));
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            p.drawRect(QRectF(13.5 * u, 6 * u, 4.5 * u, 4.5 * u));
            p.drawRect(QRectF(13.5 * u, 12.5 * u, 4.5 * u, 13 * u));
            p.drawRect(QRectF(11 * u, 12.5 * u, 3 * u, 2.5 * u));
            p.drawRect(QRectF(11 * u, 23.5 * u, 9.5 * u, 2.5 * u));
            break;
        }
        case Question: {
            p.setPen(QPen(navy, edge));
            p.setBrush(white);
            p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 28 * u, 28 * u));
            QPainterPath hook;
            hook.moveTo(10.5 * u, 11.5 * u);
            // The arc starts at the left end of its box and runs clockwise (negative sweep) over
            // the top and the right side to the bottom at (16, 16). The line then goes down to
            // 19.5, above the dot, which is centred on x = 16 as well.
            hook.arcTo(QRectF(10.5 * u, 6 * u, 11 * u, 10 * u), 180, -270);
            hook.lineTo(16 * u, 19.5 * u);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(blue, 3.5 * u, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.drawPath(hook);
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            p.drawRect(QRectF(14.25 * u, 22 * u, 3.5 * u, 3.5 * u));
            break;
        }
    }
    (void)grey;
}

// The 16 colours of the images: transparent and fifteen of the classic palette.
QList<QRgb> Palette16() {
    // Index 0 must stay the transparent entry: Make uses it for pixels below half coverage and
    // begins its colour search at 1.
    return {qRgba(0, 0, 0, 0),   qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),
            qRgb(128, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128),
            qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),
            qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(255, 255, 255)};
}

QImage Make(Kind kind, bool small) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    Paint(p, kind, small ? 16 : 32);
    // The painter has to be finished before the pixels are read back.
    p.end();
    // Down to 16 colours: a pixel is transparent below half coverage, and
    // otherwise takes the nearest colour of the palette.
    const QList<QRgb> pal = Palette16();
    QImage out(32, 32, QImage::Format_Indexed8);
    out.setColorTable(pal);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = img.pixel(x, y);
            int best = 0;
            if (qAlpha(c) >= 128) {
                long bestD = -1;
                for (int i = 1; i < pal.size(); ++i) {
                    const long dr = qRed(c) - qRed(pal[i]), dg = qGreen(c) - qGreen(pal[i]),
                               db = qBlue(c) - qBlue(pal[i]);
                    const long d = dr * dr + dg * dg + db * db;
                    // A bestD of -1 means nothing has been compared yet, and the strict comparison
                    // keeps the lower index on a tie. An edge pixel of (191, 191, 223), between
                    // white and navy, is 963 from (192, 192, 192) and 9216 from white, so it turns
                    // light grey.
                    if (bestD < 0 || d < bestD) bestD = d, best = i;
                }
            }
            out.setPixel(x, y, static_cast<uint>(best));
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin on construction;
    // offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Building app first takes the options Qt knows out of argc and argv, so only the rest is
    // counted here.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvo-widgets-make-icons OUTPUT_FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // The ids have to match those IconImage accepts, and the small ones must lie above 120 for
    // IsSmall.
    const struct {
        int id;
        Kind kind;
        bool small;
    } icons[] = {{101, Critical, false},   {102, Exclamation, false}, {103, Information, false},
                 {104, Question, false},   {121, Critical, true},     {122, Exclamation, true},
                 {123, Information, true}, {124, Question, true}};
    for (const auto& i : icons) {
        const QString file = dir.filePath(QString::number(i.id) + QStringLiteral(".png"));
        // save() creates no folder, so the output folder must already exist. The first failure
        // ends the run with code 1 and leaves the files written so far.
        if (!Make(i.kind, i.small).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
