/*
 * Shows a label together with a link text and keeps both in step with the control's properties,
 * size and mouse state. Setters restyle or move the parts through ApplyColours, ShowLink and
 * Layout and then report to the site; loading and first-time setup use the same setters. Geometry
 * is kept in twips and becomes pixels in PlaceParts, at the ratio the site gives. Mouse events on
 * the two parts arrive through eventFilter, which raises them as the control's own events or, over
 * an active link, tracks the pointer and launches the address on release.
 */
#include "kelvo/widgets/axHyperControlP.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <cmath>

#include "ControlObjects.h"
#include "VbInput.h"
#include "kelvo/platform/Error.h"

namespace kelvo::widgets {

namespace {

enum MouseKind { kDown, kUp, kMove };

// Leading and trailing blanks (spaces) removed; other white space stays.
QString TrimBlanks(const QString& s) {
    // The kept part runs from b up to but not including e: "  a b " ends with b = 2 and e = 5,
    // giving "a b". In a text of blanks alone b reaches e, and the result is empty.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ') ++b;
    while (e > b && s.at(e - 1) == u' ') --e;
    return s.mid(b, e - b);
}

// The text colour of an enabled label; a disabled one keeps the palette's
// greyed text.
void SetTextColour(QLabel* l, const QColor& c) {
    // Both groups are needed, or the colour would change whenever the window loses or gains
    // activation.
    QPalette pal = l->palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, c);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, c);
    l->setPalette(pal);
}

// A child widget doesn't paint its Window colour unless auto fill is on.
void SetBackground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Swallows the failure of one step so that the next one still runs.
template <class F>
void Step(F&& f) {
    // What f did before it threw stays done, and the rest of f is skipped. Calls that depend on
    // one another therefore share a Step, and independent ones get their own.
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

// Both labels are children of the control, which deletes them with itself.
axHyperControlP::axHyperControlP(QWidget* parent)
    : QWidget(parent), lblHLLabel_(new QLabel(this)), lblHyperlink_(new QLabel(this)) {
    detail::ControlCreated();
    setObjectName(QStringLiteral("axHyperControlP"));
    // Without tracking, Qt sends moves only while a button is down. The setting isn't inherited,
    // so each label gets it too.
    setMouseTracking(true);

    lblHLLabel_->setObjectName(QStringLiteral("lblHLLabel"));
    lblHLLabel_->setText(QStringLiteral("lblHLLabel"));
    lblHLLabel_->setMouseTracking(true);
    lblHLLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The labels are widgets of their own and receive the mouse events over them; the filter
    // brings those to eventFilter.
    lblHLLabel_->installEventFilter(this);
    // Layout replaces this rectangle, but for some positions it carries the height over, so one is
    // needed from the start.
    labelRect_ = QRectF(0, 120, 4095, 375);

    lblHyperlink_->setObjectName(QStringLiteral("lblHyperlink"));
    lblHyperlink_->setText(QStringLiteral("lblHyperlink"));
    lblHyperlink_->setMouseTracking(true);
    lblHyperlink_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblHyperlink_->installEventFilter(this);
    linkRect_ = QRectF(0, 600, 4095, 375);

    ApplyColours();
    // ApplyColours leaves the link's text colour alone, so it is set here until ShowLink first
    // chooses one.
    SetTextColour(lblHyperlink_, ColorFromValue(foreColor_));
    ResizeTwips(kDesignWidth, kDesignHeight);
    PlaceParts();
}

axHyperControlP::~axHyperControlP() {
    // The label still exists here: child widgets are deleted by the base destructor, after this
    // body.
    if (tracking_) lblHyperlink_->unsetCursor();
    detail::ControlDestroyed();
}

// Falls back to the default site, so callers need no null test and a control works before SetSite
// is called.
ControlSite& axHyperControlP::Site() const {
    return site_ ? *site_ : DefaultSite();
}

// Setters call this last, even after a swallowed failure, so the site hears of each accepted
// assignment, also one that repeats the old value.
void axHyperControlP::Changed(const char* name) {
    Site().PropertyChanged(this, QString::fromLatin1(name));
}

// The size in twips is kept and the pixels are worked out anew: 1500 twips are 100 pixels at 15
// per pixel and 125 at 12. Passing null returns to the default site.
void axHyperControlP::SetSite(ControlSite* site) {
    site_ = site;
    // The pixel positions of the parts follow the site's twips per pixel.
    ResizeTwips(WidthTwips(), HeightTwips());
    PlaceParts();
}

// ---- size in twips ----

double axHyperControlP::WidthTwips() const {
    return widthTwips_;
}

double axHyperControlP::HeightTwips() const {
    return heightTwips_;
}

void axHyperControlP::ResizeTwips(double width, double height) {
    // The exact twips are stored first, because Layout reads them and the pixel size is rounded.
    widthTwips_ = width;
    heightTwips_ = height;
    const QSize px(static_cast<int>(std::lround(width / Site().TwipsPerPixelX())),
                   static_cast<int>(std::lround(height / Site().TwipsPerPixelY())));
    if (px != size()) {
        // Makes resizeEvent stand back while the size is set from here; the Layout call below does
        // the work once.
        placing_ = true;
        resize(px);
        placing_ = false;
    }
    // Needed even when the pixel size stays the same, since the twips may still have changed.
    Layout();
}

void axHyperControlP::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (placing_) return;
    // A resize in pixels (by a layout or the user): the twips follow it,
    // unless they already round to this size.
    const double tx = Site().TwipsPerPixelX(), ty = Site().TwipsPerPixelY();
    // Qt holds back a hidden widget's resize event until it is shown, when placing_ is false
    // again; this test then keeps the exact value. At 15 per pixel, 1000 twips round to 67 pixels
    // and stay 1000, while a new width of 70 makes them 1050.
    if (std::lround(widthTwips_ / tx) != width()) widthTwips_ = width() * tx;
    if (std::lround(heightTwips_ / ty) != height()) heightTwips_ = height() * ty;
    Layout();
}

// ---- properties ----

void axHyperControlP::ApplyColours() {
    const QColor back = ColorFromValue(backColor_);
    SetBackground(this, back);
    SetBackground(lblHLLabel_, back);
    SetBackground(lblHyperlink_, back);
    SetTextColour(lblHLLabel_, ColorFromValue(foreColor_));
}

void axHyperControlP::SetBackColor(uint v) {
    // Stored outside the Step, so the new value stands even if the colouring fails.
    backColor_ = v;
    Step([&] { ApplyColours(); });
    Changed("BackColor");
}

void axHyperControlP::SetForeColor(uint v) {
    foreColor_ = v;
    Step([&] { SetTextColour(lblHLLabel_, ColorFromValue(foreColor_)); });
    // An address that isn't an active link is drawn in the fore colour, so the link is restyled
    // too.
    Step([&] { ShowLink(URL()); });
    Changed("ForeColor");
}

// The control's own switch, whatever its form's state.
bool axHyperControlP::Enabled() const {
    // Qt sets this attribute when the widget itself is disabled, whereas isEnabled also turns
    // false under a disabled parent.
    return !testAttribute(Qt::WA_ForceDisabled);
}

void axHyperControlP::SetEnabled(bool v) {
    setEnabled(v);
    lblHLLabel_->setEnabled(v);
    lblHyperlink_->setEnabled(v);
    Changed("Enabled");
}

QString axHyperControlP::Caption() const {
    return lblHLLabel_->text();
}

void axHyperControlP::SetLabelText(const QString& s) {
    if (lblHLLabel_->text() == s) return;
    lblHLLabel_->setText(s);
    emit ChangeLabel();
}

// ShowLink passes the current text back in at each restyling; this test keeps Change silent then.
void axHyperControlP::SetLinkText(const QString& s) {
    if (lblHyperlink_->text() == s) return;
    lblHyperlink_->setText(s);
    emit Change();
}

void axHyperControlP::SetCaption(const QString& s) {
    SetLabelText(s);
    Changed("Caption");
}

QFont axHyperControlP::Font() const {
    return lblHLLabel_->font();
}

void axHyperControlP::SetFont(const QFont& f) {
    Step([&] { lblHLLabel_->setFont(f); });
    Step([&] {
        // Starts from the link's own font, so the underline set by ShowLink survives. Only family
        // and size are taken over; bold or italic reach just the label.
        QFont lf = lblHyperlink_->font();
        lf.setFamily(f.family());
        // QFont reports -1 as the point size when the font was sized in pixels; the link then
        // keeps its own size.
        if (f.pointSizeF() > 0) lf.setPointSizeF(f.pointSizeF());
        lblHyperlink_->setFont(lf);
    });
    Step([&] { ShowLink(URL()); });
    Changed("Font");
}

QString axHyperControlP::FontName() const {
    return lblHLLabel_->font().family();
}

void axHyperControlP::SetFontName(const QString& s) {
    for (QLabel* l : {lblHLLabel_, lblHyperlink_}) {
        QFont f = l->font();
        f.setFamily(s);
        l->setFont(f);
    }
    Changed("FontName");
}

double axHyperControlP::FontSize() const {
    return lblHLLabel_->font().pointSizeF();
}

// NaN fails the comparison with zero and infinity fails isfinite. Both fonts then stay as they
// are, yet the change is still reported.
void axHyperControlP::SetFontSize(double points) {
    // A size the font cannot take is that step's failure, swallowed like
    // every other one of the control's steps.
    if (points > 0 && std::isfinite(points)) {
        for (QLabel* l : {lblHLLabel_, lblHyperlink_}) {
            QFont f = l->font();
            f.setPointSizeF(points);
            l->setFont(f);
        }
    }
    Changed("FontSize");
}

QString axHyperControlP::URL() const {
    return lblHyperlink_->text();
}

void axHyperControlP::SetURL(const QString& s) {
    // Must come before ShowLink, which picks the colour from visited_. The label holds trimmed
    // text, so the same address with extra blanks around it stays visited.
    if (TrimBlanks(s) != lblHyperlink_->text()) visited_ = false;
    Step([&] { ShowLink(s); });
    lblHLLabel_->setToolTip(s);
    Changed("URL");
}

void axHyperControlP::SetLabelPosition(int v) {
    // Tested before anything is stored, so a refused value leaves position and layout as they
    // were. This error isn't swallowed here and reaches a direct caller, while ReadProperties
    // catches it in its own Step. The test relies on hlHidden being the lowest value and hlRight
    // the highest.
    if (v < hlHidden || v > hlRight)
        throw Error(err::kInvalidPropertyValue, "Invalid property value", "KelvoWidgets");
    labelPosition_ = v;
    lblHLLabel_->setVisible(v != hlHidden);
    Step([&] { Layout(); });
    Changed("LabelPosition");
}

void axHyperControlP::SetHyperlinkColor(uint v) {
    hyperlinkColor_ = v;
    Step([&] { ShowLink(URL()); });
    Changed("HyperlinkColor");
}

void axHyperControlP::SetHyperlinkClickedColor(uint v) {
    hyperlinkClickedColor_ = v;
    // Visible at once only on an active link already visited; otherwise the colour waits for a
    // successful launch.
    Step([&] { ShowLink(URL()); });
    Changed("HyperlinkClickedColor");
}

void axHyperControlP::SetHyperlinkUnderlined(bool v) {
    hyperlinkUnderlined_ = v;
    Step([&] { ShowLink(URL()); });
    Changed("HyperlinkUnderlined");
}

void axHyperControlP::About() {}

void axHyperControlP::Refresh() {
    // repaint draws before it returns, where update would wait for the event loop.
    repaint();
}

// ---- showing the link ----

void axHyperControlP::ShowLink(const QString& address) {
    SetLinkText(TrimBlanks(address));
    QFont f = lblHyperlink_->font();
    // Two slashes anywhere make the text an active link. Text without them, such as "mailto:x", is
    // shown plain, in the fore colour and with no underline.
    if (address.contains(QStringLiteral("//"))) {
        f.setUnderline(hyperlinkUnderlined_);
        SetTextColour(lblHyperlink_,
                      ColorFromValue(visited_ ? hyperlinkClickedColor_ : hyperlinkColor_));
        linkActive_ = true;
    } else {
        f.setUnderline(false);
        SetTextColour(lblHyperlink_, ColorFromValue(foreColor_));
        linkActive_ = false;
        // The text may stop being a link while the pointer is over it. Without this the hand would
        // stay and the next release would still launch.
        if (tracking_) StopTracking();
    }
    lblHyperlink_->setFont(f);
}

// ---- layout (in twips) ----

void axHyperControlP::Layout() {
    const double W = WidthTwips();
    const double H = HeightTwips();
    switch (labelPosition_) {
        case hlHidden:
            // The link takes the full width and keeps its height. The label's rectangle is left
            // alone, since SetLabelPosition has hidden the label.
            linkRect_ = QRectF(0, 0, W, linkRect_.height());
            break;
        case hlAbove: {
            // The height is halved: H = 900 gives the label 0 to 450 and the link 450 to 900.
            labelRect_ = QRectF(0, 0, W, H / 2);
            const double h = H - H / 2;
            linkRect_ = QRectF(0, h, W, h);
            break;
        }
        case hlBelow: {
            linkRect_ = QRectF(0, 0, W, H - H / 2);
            labelRect_ = QRectF(0, linkRect_.height(), W, H / 2);
            break;
        }
        // Heights are carried over here and for hlRight, and H plays no part: after hlAbove with H
        // = 900 both parts stay 450 high.
        case hlLeft: {
            labelRect_ = QRectF(0, 0, 0.35 * W, labelRect_.height());
            linkRect_ = QRectF(labelRect_.width() + 0.05 * W, 0, W - labelRect_.width(),
                               linkRect_.height());
            break;
        }
        case hlRight: {
            linkRect_ = QRectF(0, 0, W - 0.35 * W, linkRect_.height());
            labelRect_ = QRectF(linkRect_.width() + 0.05 * W, 0, 0.35 * W, labelRect_.height());
            break;
        }
        default:
            break;
    }
    // The labels move only here, so each new set of rectangles has to end with this call.
    PlaceParts();
}

void axHyperControlP::PlaceParts() {
    // Edges and sizes are rounded separately to the nearest pixel, and a negative size becomes 0.
    // At 15 twips per pixel, a top of 430 gives 28.67 and so 29.
    const double tx = Site().TwipsPerPixelX(), ty = Site().TwipsPerPixelY();
    auto px = [&](const QRectF& r) {
        const int l = static_cast<int>(std::lround(r.left() / tx));
        const int t = static_cast<int>(std::lround(r.top() / ty));
        const int w = std::max(0, static_cast<int>(std::lround(r.width() / tx)));
        const int h = std::max(0, static_cast<int>(std::lround(r.height() / ty)));
        return QRect(l, t, w, h);
    };
    lblHLLabel_->setGeometry(px(labelRect_));
    lblHyperlink_->setGeometry(px(linkRect_));
}

// ---- life cycle ----

void axHyperControlP::InitProperties() {
    // The setters swallow their own drawing failures, but calls to the site, such as InstanceName
    // or the report in Changed, can still throw. The outer Step keeps such an error from stopping
    // the rest.
    Step([&] { SetCaption(Site().InstanceName(this)); });
    Step([&] {
        // These calls share one Step because they all need the ambient font; if fetching it fails,
        // the current font stays.
        const QFont ambient = Site().AmbientFont();
        SetFont(ambient);
        SetFontName(ambient.family());
        if (ambient.pointSizeF() > 0) SetFontSize(ambient.pointSizeF());
    });
    // The surface's own colours (button face and button text).
    Step([&] { SetBackColor(kSysButtonFace); });
    Step([&] { SetForeColor(kSysButtonText); });
    Step([&] { SetLabelPosition(hlAbove); });
    Step([&] { SetEnabled(true); });
    Step([&] { SetHyperlinkColor(0xFF0000u); });
    Step([&] { SetHyperlinkClickedColor(0xFF00FFu); });
    Step([&] { SetHyperlinkUnderlined(true); });
    Step([&] { Layout(); });
}

void axHyperControlP::ReadProperties(PropertyBag& bag) {
    // The throw ends the Step it's called in, before the setter runs, so an unreadable number
    // leaves that property at its current value.
    auto uintValue = [](const QVariant& v) {
        bool ok = false;
        const uint u = v.toUInt(&ok);
        if (!ok) throw Error(err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
        return u;
    };
    Step([&] { SetBackColor(uintValue(bag.ReadProperty("BackColor", kSysButtonFace))); });
    Step([&] { SetForeColor(uintValue(bag.ReadProperty("ForeColor", 0u))); });
    Step([&] { SetEnabled(bag.ReadProperty("Enabled", true).toBool()); });
    Step([&] { SetCaption(bag.ReadProperty("Caption", Site().InstanceName(this)).toString()); });
    Step([&] {
        // An empty variant can't convert to a font. If the bag hands the default back, the throw
        // below ends this Step and the current font stays.
        const QVariant f = bag.ReadProperty("Font", QVariant());
        if (!f.canConvert<QFont>())
            throw Error(err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
        SetFont(f.value<QFont>());
    });
    // Name and size come after the whole font and so override its family and size.
    Step([&] {
        SetFontName(bag.ReadProperty("FontName", QStringLiteral("MS Sans Serif")).toString());
    });
    Step([&] {
        bool ok = false;
        const double size = bag.ReadProperty("FontSize", 8.25).toDouble(&ok);
        if (!ok) throw Error(err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
        SetFontSize(size);
    });
    Step([&] { SetURL(bag.ReadProperty("URL", QStringLiteral("Hyperlink")).toString()); });
    Step([&] {
        bool ok = false;
        // Text that is no number fails here, and a number out of range fails in SetLabelPosition;
        // either way the old position stays.
        const int pos = bag.ReadProperty("LabelPosition", 1).toInt(&ok);
        if (!ok) throw Error(err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
        SetLabelPosition(pos);
    });
    // This setter and the two after it run ShowLink again, so the address loaded above takes on
    // its final colours and underline here.
    Step([&] { SetHyperlinkColor(uintValue(bag.ReadProperty("HyperlinkColor", 0xFF0000u))); });
    Step([&] {
        SetHyperlinkClickedColor(uintValue(bag.ReadProperty("HyperlinkClickedColor", 0xFF00FFu)));
    });
    Step([&] { SetHyperlinkUnderlined(bag.ReadProperty("HyperlinkUnderlined", true).toBool()); });
}

// The defaults repeat those in ReadProperties and must change together with them. Otherwise a
// value that a bag leaves out for being the default would come back as a different one.
void axHyperControlP::WriteProperties(PropertyBag& bag) {
    Step([&] { bag.WriteProperty("BackColor", BackColor(), kSysButtonFace); });
    Step([&] { bag.WriteProperty("ForeColor", ForeColor(), 0u); });
    Step([&] { bag.WriteProperty("Enabled", Enabled(), true); });
    Step([&] { bag.WriteProperty("Caption", Caption(), Site().InstanceName(this)); });
    Step([&] { bag.WriteProperty("Font", Font(), QVariant()); });
    Step([&] { bag.WriteProperty("FontName", FontName(), QStringLiteral("MS Sans Serif")); });
    Step([&] { bag.WriteProperty("FontSize", FontSize(), 8.25); });
    Step([&] { bag.WriteProperty("URL", URL(), QStringLiteral("Hyperlink")); });
    Step([&] { bag.WriteProperty("LabelPosition", LabelPosition(), 1); });
    Step([&] { bag.WriteProperty("HyperlinkColor", HyperlinkColor(), 0xFF0000u); });
    Step([&] { bag.WriteProperty("HyperlinkClickedColor", HyperlinkClickedColor(), 0xFF00FFu); });
    Step([&] { bag.WriteProperty("HyperlinkUnderlined", HyperlinkUnderlined(), true); });
}

// ---- hover, launch and mouse events ----

QCursor axHyperControlP::HandCursor() {
    // A pointing hand drawn at 32 x 32, hot spot at the finger tip.
    static const QCursor cursor = [] {
        // Runs once, at the first hover, because a pixmap needs the GUI application to exist;
        // later calls reuse the cursor.
        QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPainterPath hand;
        hand.addRoundedRect(QRectF(9, 1, 5, 16), 2.5, 2.5);   // index finger
        hand.addRoundedRect(QRectF(13, 8, 5, 10), 2.5, 2.5);  // middle finger
        hand.addRoundedRect(QRectF(17, 9, 5, 9), 2.5, 2.5);   // ring finger
        hand.addRoundedRect(QRectF(21, 10, 4, 9), 2, 2);      // little finger
        hand.addRoundedRect(QRectF(9, 14, 16, 12), 4, 4);     // palm
        hand.addRoundedRect(QRectF(4, 13, 7, 5), 2.5, 2.5);   // thumb
        // The shapes overlap. Winding fill counts the overlaps as inside, where the odd-even rule
        // would leave holes, and simplified merges the shapes so that the pen draws only the
        // outline.
        hand.setFillRule(Qt::WindingFill);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawPath(hand.simplified());
        p.end();
        // The index finger spans x 9 to 14 and starts at y 1, so (11, 1) lies at its tip.
        return QCursor(QPixmap::fromImage(img), 11, 1);
    }();
    return cursor;
}

void axHyperControlP::StartTracking() {
    // While this is set, eventFilter keeps the link's mouse events to itself and raises none of
    // the control's mouse signals for them.
    tracking_ = true;
    lblHyperlink_->setCursor(HandCursor());
}

void axHyperControlP::StopTracking() {
    tracking_ = false;
    lblHyperlink_->unsetCursor();
}

void axHyperControlP::Launch() {
    // The hourglass while the container opens the address; the pointer as
    // it was afterwards, whatever happens.
    struct BusyPointer {
        // The destructor restores the pointer on each way out. It touches only the application, so
        // it works even if the control is gone by then.
        BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
        ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    } busy;
    // The container may run an event loop while it opens the address; the
    // control may be gone when it returns.
    const QPointer<axHyperControlP> self(this);
    // Stays false when NavigateToUrl throws, so a failed launch leaves the link unvisited and
    // emits nothing.
    bool ok = false;
    Step([&] { ok = Site().NavigateToUrl(URL(), QString(), QString()); });
    // The null test must come before any member is touched, visited_ included.
    if (!ok || !self) return;
    // Set before ShowLink, which then picks the clicked colour.
    visited_ = true;
    Step([&] { ShowLink(URL()); });
    emit Launched();
}

void axHyperControlP::RaiseMouse(int kind, const QMouseEvent* e, const QWidget* from) {
    const double tx = Site().TwipsPerPixelX(), ty = Site().TwipsPerPixelY();
    // Position in the control's unit (twips): within the part plus the part's left and top.
    QPointF p(e->position().x() * tx, e->position().y() * ty);
    // At 15 twips per pixel, a press at pixel (10, 4) of a link whose top is 450 gives x = 150 and
    // y = 60 + 450 = 510.
    if (from == lblHLLabel_) p += labelRect_.topLeft();
    if (from == lblHyperlink_) p += linkRect_.topLeft();
    const QPointF c = Site().ToContainer(p, ScaleUnit::Twips);
    // floor goes down for negative values too, so a position just outside the container at -0.5
    // becomes -1, not 0.
    const float x = static_cast<float>(std::floor(c.x()));
    const float y = static_cast<float>(std::floor(c.y()));
    const int shift = detail::ShiftValue(e->modifiers());
    switch (kind) {
        case kDown:
            // Press and release report the one button that changed. A move has none, so it reports
            // all those held: left with right gives 3.
            emit MouseDown(detail::ButtonValue(e->button()), shift, x, y);
            break;
        case kUp:
            emit MouseUp(detail::ButtonValue(e->button()), shift, x, y);
            break;
        default:
            emit MouseMove(detail::ButtonValue(e->buttons()), shift, x, y);
            break;
    }
}

void axHyperControlP::mousePressEvent(QMouseEvent* e) {
    surfacePressed_ = true;
    RaiseMouse(kDown, e, this);
}

void axHyperControlP::mouseReleaseEvent(QMouseEvent* e) {
    surfacePressed_ = false;
    RaiseMouse(kUp, e, this);
}

void axHyperControlP::mouseMoveEvent(QMouseEvent* e) {
    RaiseMouse(kMove, e, this);
}

// Returning true ends an event here. If it went on, a label would ignore the press, Qt would pass
// it to the parent, and mousePressEvent would raise MouseDown a second time.
bool axHyperControlP::eventFilter(QObject* watched, QEvent* ev) {
    if (watched == lblHyperlink_) {
        switch (ev->type()) {
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(ev);
                if (tracking_) {
                    // With a button held, Qt keeps sending moves to the label even outside it, so
                    // the position is tested here and not left to the Leave event.
                    if (!lblHyperlink_->rect().contains(e->position().toPoint())) StopTracking();
                } else if (linkActive_) {
                    // The move that starts tracking is used up by it and raises no MouseMove.
                    StartTracking();
                } else {
                    RaiseMouse(kMove, e, lblHyperlink_);
                }
                return true;
            }
            case QEvent::Leave:
                if (tracking_) StopTracking();
                break;
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(ev);
                // While tracking the link holds the mouse: the release launches.
                if (tracking_) return true;
                // Remembers that the press began on the link, as Click needs both press and
                // release there.
                linkPressed_ = true;
                RaiseMouse(kDown, e, lblHyperlink_);
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(ev);
                const bool over = lblHyperlink_->rect().contains(e->position().toPoint());
                if (tracking_) {
                    // Comes before Launch, which may run an event loop or outlive the control.
                    // Only locals are used after it.
                    StopTracking();
                    if (over) Launch();
                    return true;
                }
                RaiseMouse(kUp, e, lblHyperlink_);
                const bool click = linkPressed_ && over;
                // Cleared before Click is emitted, so a slot that runs an event loop finds the
                // state already reset.
                linkPressed_ = false;
                if (click) emit Click();
                return true;
            }
            case QEvent::MouseButtonDblClick:
                if (tracking_) return true;
                // Qt sends one more release after the double click; with the flag cleared it
                // raises MouseUp but no second Click.
                linkPressed_ = false;
                emit DblClick();
                return true;
            default:
                break;
        }
    } else if (watched == lblHLLabel_) {
        switch (ev->type()) {
            case QEvent::MouseMove:
                RaiseMouse(kMove, static_cast<QMouseEvent*>(ev), lblHLLabel_);
                return true;
            case QEvent::MouseButtonPress:
                // The label follows the same press and release rule as the link, with a flag of
                // its own, so a press on one part can't complete a click on the other.
                labelPressed_ = true;
                RaiseMouse(kDown, static_cast<QMouseEvent*>(ev), lblHLLabel_);
                return true;
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(ev);
                RaiseMouse(kUp, e, lblHLLabel_);
                const bool click =
                    labelPressed_ && lblHLLabel_->rect().contains(e->position().toPoint());
                labelPressed_ = false;
                // Dragging off the label before letting go still raises MouseUp above, but no
                // ClickLabel.
                if (click) emit ClickLabel();
                return true;
            }
            case QEvent::MouseButtonDblClick:
                // As with the link, the release that follows must not count as another click.
                labelPressed_ = false;
                emit DblClickLabel();
                return true;
            default:
                break;
        }
    }
    // Events not used up above, the link's Leave among them, go on to their label as usual.
    return QWidget::eventFilter(watched, ev);
}

}  // namespace kelvo::widgets
