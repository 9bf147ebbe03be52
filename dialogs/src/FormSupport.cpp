/*
 * Supports the dialogs with fonts, painted symbols, the application's override cursor and a form
 * that measures in twips. Place turns a twip rectangle into pixel geometry and leaves the original
 * on the control as a property, so TwipRect can hand back exact figures for a later layout.
 * FitText measures against the control's pixel width, so it belongs after Place. The font lookup
 * decides both which family a control gets and whether a glyph label paints its own symbol.
 * SetScreenPointer shares Qt's override cursor stack with other code and counts its own pushes to
 * know when it may pop.
 */
#include "FormSupport.h"

#include "RowDisplay.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QVariant>
#include <QWindow>
#include <QtMath>
#include <cmath>

namespace kelvo::dialogs {

namespace {

constexpr char kTwipRect[] = "twipRect";
constexpr char kMarlett[] = "Marlett";

QChar MarlettLetter(GlyphLabel::Glyph glyph) {
    switch (glyph) {
        case GlyphLabel::Glyph::CheckMark:
            return QLatin1Char('a');
        case GlyphLabel::Glyph::Cross:
            return QLatin1Char('r');
        case GlyphLabel::Glyph::SizeGrip:
            return QLatin1Char('p');
    }
    return QLatin1Char(' ');
}

// Overrides pushed by SetScreenPointer and not yet popped.
int g_ownedOverrides = 0;

}  // namespace

// QFont silently takes a substitute for a missing family, so the installed list has to tell
// whether the wanted one exists.
bool HasFontFamily(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QFont ResolveFont(const QString& family, qreal pointSize, bool bold, bool underline) {
    QFont font = HasFontFamily(family) ? QFont(family)
                                       : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!HasFontFamily(family)) font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont DialogFont() {
    return ResolveFont(QString::fromLatin1(kDialogFontFamily), kDialogFontSize);
}

QPixmap SynchIconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing below uses a 32 by 32 grid and is scaled, pen widths included; at size 16 one
    // grid unit is half a pixel.
    p.scale(size / 32.0, size / 32.0);

    // A pale disc behind the arrows keeps the icon legible on any background.
    p.setPen(QPen(QColor(90, 110, 140), 1.0));
    p.setBrush(QColor(236, 242, 250));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));

    const QPointF centre(16, 16);
    const qreal radius = 9.0;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    auto arrow = [&](const QColor& colour, qreal startDeg, qreal headDeg) {
        // The arc runs counter-clockwise from its start for 115 degrees; the
        // head sits at the start and points clockwise, so that the two arrows
        // chase each other round the circle.
        QPen pen(colour, 3.2, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, so a start of 30 becomes 480 and the sweep
        // 1840. The two arcs cover 30 to 145 and 210 to 325 degrees, leaving gaps of 65 for the
        // heads.
        p.drawArc(circle, qRound(startDeg * 16), qRound(115 * 16.0));
        const qreal a = qDegreesToRadians(headDeg);
        // Screen y grows downwards, hence the minus before the sine: at 30 degrees the head sits
        // near (23.8, 11.5), above and right of the centre.
        const QPointF at(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
        const QPointF dir(std::sin(a), std::cos(a));  // clockwise tangent
        const QPointF perp(-dir.y(), dir.x());
        QPolygonF head;
        head << at + dir * 5.0 << at + perp * 4.6 - dir * 0.8 << at - perp * 4.6 - dir * 0.8;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(head);
    };
    arrow(QColor(0, 70, 200), 30, 30);
    arrow(QColor(0, 140, 40), 210, 210);
    return pixmap;
}

QIcon SynchIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(SynchIconPixmap(size));
    return icon;
}

GlyphLabel::GlyphLabel(Glyph glyph, qreal pointSize, QWidget* parent)
    : QLabel(QString(MarlettLetter(glyph)), parent),
      glyph_(glyph),
      pointSize_(pointSize),
      drawn_(!HasFontFamily(QString::fromLatin1(kMarlett))) {
    if (!drawn_) setFont(QFont(QString::fromLatin1(kMarlett), 1));
    QFont f = font();
    f.setPointSizeF(pointSize_);
    setFont(f);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (glyph_ == Glyph::SizeGrip) setCursor(Qt::SizeFDiagCursor);
}

void GlyphLabel::paintEvent(QPaintEvent* event) {
    if (!drawn_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::WindowText);
    // The symbols take the size the Marlett glyph would have at this point
    // size: an em of `em` pixels, from the label's top-left corner.
    const qreal em = pointSize_ * logicalDpiY() / 72.0;
    switch (glyph_) {
        case Glyph::CheckMark: {
            QPen pen(colour, std::max(2.0, em / 7.0), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
            p.setPen(pen);
            // The tick shrinks with a small label: 12 points at 96 DPI give an em of 16 pixels,
            // but in a label 12 pixels high s is 12, so its points stay inside.
            const qreal s = std::min<qreal>(em, std::min(width(), height()));
            QPolygonF tick;
            tick << QPointF(0.18 * s, 0.52 * s) << QPointF(0.40 * s, 0.74 * s)
                 << QPointF(0.82 * s, 0.28 * s);
            p.drawPolyline(tick);
            break;
        }
        case Glyph::Cross: {
            QPen pen(colour, std::max(1.8, em / 7.0), Qt::SolidLine, Qt::FlatCap);
            p.setPen(pen);
            const qreal s = std::round(em * 0.55);
            const qreal x = std::round(em * 0.18), y = std::round(em * 0.25);
            p.drawLine(QPointF(x, y), QPointF(x + s, y + s));
            p.drawLine(QPointF(x + s, y), QPointF(x, y + s));
            break;
        }
        case Glyph::SizeGrip: {
            // Three ridges running down to the bottom-right corner, each a
            // light line over a shadow line, like a window's size grip.
            p.setRenderHint(QPainter::Antialiasing, false);
            const int w = width(), h = height();
            const QColor light = palette().color(QPalette::Light);
            const QColor dark = palette().color(QPalette::Dark);
            for (int k = 0; k < 3; ++k) {
                // Offsets are 3, 7 and 11. Each ridge takes three diagonals, two dark and a light
                // one outside them, so the step of 4 leaves one diagonal free between ridges.
                const int off = 3 + 4 * k;
                p.setPen(dark);
                p.drawLine(w - 1, h - off, w - off, h - 1);
                p.drawLine(w - 1, h - off + 1, w - off + 1, h - 1);
                p.setPen(light);
                p.drawLine(w - 1, h - off - 1, w - off - 1, h - 1);
            }
            break;
        }
    }
}

void GlyphLabel::mousePressEvent(QMouseEvent* event) {
    if (glyph_ != Glyph::SizeGrip || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    // The native window may not exist yet, and startSystemResize returns false where the platform
    // can't do it; then the label tracks the drag itself. Otherwise dragging_ stays false and
    // later moves go to QLabel.
    if (top->windowHandle() != nullptr &&
        top->windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge)) {
        return;
    }
    dragging_ = true;
    // Global coordinates, because the label can move with the window's corner during the drag and
    // local ones would shift with it.
    pressAt_ = event->globalPosition().toPoint();
    sizeAtPress_ = top->size();
}

void GlyphLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->globalPosition().toPoint() - pressAt_;
    // Each move starts again from the size at the press, so steps don't add up: 400 by 300 with
    // the pointer 10 right and 5 up becomes 410 by 295.
    window()->resize(sizeAtPress_ + QSize(moved.x(), moved.y()));
}

void GlyphLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
}

std::optional<Qt::CursorShape> ScreenPointer() {
    const QCursor* c = QGuiApplication::overrideCursor();
    if (c == nullptr) return std::nullopt;
    return c->shape();
}

// With an override present its shape is changed in place and the stack keeps its depth; only an
// empty stack gets a push, which is counted. Under a foreign wait cursor, nullopt shows the arrow
// and a later call with the wait shape brings it back, with nothing pushed or popped.
void SetScreenPointer(std::optional<Qt::CursorShape> shape) {
    const QCursor* c = QGuiApplication::overrideCursor();
    if (!shape) {
        if (c == nullptr) return;
        if (g_ownedOverrides > 0) {
            QGuiApplication::restoreOverrideCursor();
            --g_ownedOverrides;
        } else {
            // Someone else's pointer (the busy pointer of a run): show the
            // arrow in its place, leaving its owner to pop it.
            QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
        }
        return;
    }
    if (c != nullptr) {
        QGuiApplication::changeOverrideCursor(QCursor(*shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(*shape));
        ++g_ownedOverrides;
    }
}

TwipForm::TwipForm(QWidget* parent) : QDialog(parent) {
    setFont(DialogFont());
}

// The fallback of 96 also keeps TwipsX and TwipsY from dividing by zero.
int TwipForm::Dpi(bool x) const {
    const int dpi = x ? logicalDpiX() : logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

// At 96 DPI a pixel is 15 twips, so 1000 twips give 67 pixels, which convert back to 1005. Layouts
// should therefore start from the stored twips, not from pixels.
int TwipForm::PxX(int twips) const {
    return qRound(twips * Dpi(true) / 1440.0);
}
int TwipForm::PxY(int twips) const {
    return qRound(twips * Dpi(false) / 1440.0);
}
int TwipForm::TwipsX(int px) const {
    return qRound(px * 1440.0 / Dpi(true));
}
int TwipForm::TwipsY(int px) const {
    return qRound(px * 1440.0 / Dpi(false));
}

void TwipForm::Place(QWidget* control, int left, int top, int width, int height) {
    Place(control, QRect(left, top, width, height));
}

void TwipForm::Place(QWidget* control, const QRect& twips) {
    control->setProperty(kTwipRect, twips);
    // Edges are converted, not sizes, so that neighbouring controls stay
    // edge to edge after rounding.
    const int x0 = PxX(twips.left()), y0 = PxY(twips.top());
    // Two controls 1000 twips wide, side by side from 0, get the edges 0, 67 and 133 at 96 DPI, so
    // widths of 67 and 66; rounding each width would end at 134. The far edge is left plus width
    // because QRect::right() is one less.
    const int x1 = PxX(twips.left() + twips.width()), y1 = PxY(twips.top() + twips.height());
    control->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// A control that never went through Place has no such property and yields a null rectangle.
QRect TwipForm::TwipRect(const QWidget* control) {
    return control->property(kTwipRect).toRect();
}

QSize TwipForm::ClientSizeTwips() const {
    return QSize(TwipsX(width()), TwipsY(height()));
}

void TwipForm::SetClientSizeTwips(int width, int height) {
    resize(PxX(width), PxY(height));
}

QSize TwipForm::OuterSizeTwips() const {
    const QRect frame = frameGeometry();
    return QSize(TwipsX(frame.width()), TwipsY(frame.height()));
}

// For a window, pos() is the corner of the frame, as is the target of move(), so this pairs with
// MoveTwips.
QPoint TwipForm::PositionTwips() const {
    return QPoint(TwipsX(pos().x()), TwipsY(pos().y()));
}

void TwipForm::MoveTwips(int left, int top) {
    move(PxX(left), PxY(top));
}

void TwipForm::FitText(QWidget* control) {
    QString text;
    int room = control->width();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap()) return;
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        text = button->text();
        room -= 6;  // the button's frame and margins
    } else {
        return;
    }
    if (text.isEmpty()) return;
    QFont font = control->font();
    auto fits = [&](const QFont& f) { return QFontMetrics(f).horizontalAdvance(text) <= room; };
    if (fits(font)) return;
    // The widest face that fits wins. If neither does, the condensed stretch stays on while the
    // size drops in quarter points, for example from 8.25 down to 6.5 in seven steps; the result
    // is set even if the text is still too wide.
    for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        font.setStretch(stretch);
        if (fits(font)) {
            control->setFont(font);
            return;
        }
    }
    while (!fits(font) && font.pointSizeF() > 6.5) font.setPointSizeF(font.pointSizeF() - 0.25);
    control->setFont(font);
}

void TwipForm::CentreOnScreen() {
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return;
    const QRect g = s->geometry();
    const QSize outer = frameGeometry().size();
    // The screen's own origin is added for desktops with several screens: a window 600 wide on a
    // screen 1920 wide that starts at x 1920 goes to 2580.
    move(g.x() + g.width() / 2 - outer.width() / 2, g.y() + g.height() / 2 - outer.height() / 2);
}

std::vector<ShownRow> RowsOfList(const QListWidget* list) {
    std::vector<ShownRow> rows;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        // A partially checked item counts as not ticked.
        rows.push_back(ShownRow{item->text(), item->checkState() == Qt::Checked,
                                item->data(kRowPathRole).toString(), item->toolTip()});
    }
    return rows;
}

}  // namespace kelvo::dialogs
