/*
 * Shows an icon beside a word-wrapped text, tells the site about property changes and raises
 * signals for mouse and key input. The property setters store or forward the new value, refresh
 * through ApplySurfaceColours for colours or Layout for geometry where needed, and end with
 * Changed. The caption and font live in the text label itself, the other settings in members or in
 * Qt's own state. ReadProperties and WriteProperties carry the same settings through a property
 * bag, reading by way of the setters.
 */
#include "kelvo/widgets/axStatusMsg.h"

#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <cmath>

#include "ControlObjects.h"
#include "VbInput.h"
#include "kelvo/platform/Error.h"

namespace kelvo::widgets {

namespace {

// Ids 121 to 124 are drawn in the top-left quarter of a 32 by 32 image, 101 to 104 over the whole
// of it. Layout uses this to place things by what is visible.
bool IsSmall(int icon) {
    return icon > 120;
}

}  // namespace

axStatusMsg::axStatusMsg(QWidget* parent)
    : QWidget(parent), imgStatus_(new QLabel(this)), lblStatus_(new QLabel(this)) {
    detail::ControlCreated();
    setObjectName(QStringLiteral("axStatusMsg"));
    setFocusPolicy(Qt::StrongFocus);
    resize(kDesignWidth, kDesignHeight);

    imgStatus_->setObjectName(QStringLiteral("imgStatus"));
    imgStatus_->setGeometry(0, 0, 32, 32);
    imgStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setGeometry(33, 0, 175, 46);
    lblStatus_->setWordWrap(true);
    lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label keeps the system colours whatever the surface's colours are.
    QPalette pal = lblStatus_->palette();
    pal.setColor(QPalette::Window, ColorFromValue(kSysButtonFace));
    pal.setColor(QPalette::WindowText, ColorFromValue(kSysButtonText));
    lblStatus_->setPalette(pal);
    lblStatus_->setAutoFillBackground(true);
    lblStatus_->setFont(Site().AmbientFont());

    // Events come from the surface only: what happens over the icon or the
    // text stays there. (The parts track the mouse too, so that a move over
    // them is theirs and does not pass on to the surface.)
    setMouseTracking(true);
    imgStatus_->setMouseTracking(true);
    lblStatus_->setMouseTracking(true);
    imgStatus_->installEventFilter(this);
    lblStatus_->installEventFilter(this);

    ApplySurfaceColours();
}

axStatusMsg::~axStatusMsg() {
    detail::ControlDestroyed();
}

ControlSite& axStatusMsg::Site() const {
    return site_ ? *site_ : DefaultSite();
}

void axStatusMsg::Changed(const char* name) {
    Site().PropertyChanged(this, QString::fromLatin1(name));
}

void axStatusMsg::SetSite(ControlSite* site) {
    site_ = site;
    if (!fontSet_) lblStatus_->setFont(Site().AmbientFont());
}

// Back style 0 turns off background filling for surface and label alike, so what lies behind shows
// through; any other value turns it on.
void axStatusMsg::ApplySurfaceColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromValue(backColor_));
    pal.setColor(QPalette::WindowText, ColorFromValue(foreColor_));
    pal.setColor(QPalette::ButtonText, ColorFromValue(foreColor_));
    setPalette(pal);
    setAutoFillBackground(backStyle_ != 0);
    lblStatus_->setAutoFillBackground(backStyle_ != 0);
    update();
}

void axStatusMsg::SetBackColor(uint v) {
    backColor_ = v;
    ApplySurfaceColours();
    Changed("BackColor");
}

void axStatusMsg::SetForeColor(uint v) {
    foreColor_ = v;
    ApplySurfaceColours();
    Changed("ForeColor");
}

// The control's own switch, whatever its form's state.
bool axStatusMsg::Enabled() const {
    // Qt sets this attribute only when the widget itself is disabled, not when a parent is, so
    // isEnabled() would give another answer inside a disabled form.
    return !testAttribute(Qt::WA_ForceDisabled);
}

void axStatusMsg::SetEnabled(bool v) {
    setEnabled(v);
    Changed("Enabled");
}

QFont axStatusMsg::Font() const {
    return lblStatus_->font();
}

void axStatusMsg::SetFont(const QFont& f) {
    // From now on SetSite leaves the font alone. ReadProperties comes through here too, so the
    // site has to be set before it if that site's ambient font is to be the default.
    fontSet_ = true;
    lblStatus_->setFont(f);
    Changed("Font");
}

void axStatusMsg::SetBackStyle(int v) {
    backStyle_ = v;
    ApplySurfaceColours();
    Changed("BackStyle");
}

// Gives a null image for an id outside the list, and also when the resource cannot be loaded;
// SetStatusIcon treats both alike.
QImage axStatusMsg::IconImage(int id) {
    switch (id) {
        case 101:
        case 102:
        case 103:
        case 104:
        case 121:
        case 122:
        case 123:
        case 124:
            return QImage(QStringLiteral(":/kelvo/widgets/icons/%1.png").arg(id));
        default:
            return {};
    }
}

void axStatusMsg::SetStatusIcon(int v) {
    statusIcon_ = v;
    const QImage img = IconImage(v);
    if (img.isNull())
        throw Error(kResourceNotFound,
                    "Resource with identifier '" + std::to_string(v) + "' not found",
                    "KelvoWidgets");
    imgStatus_->setPixmap(QPixmap::fromImage(img));
    imgStatus_->resize(img.size());  // the picture box takes its picture's size
    // Must follow the resize, since Layout works from the icon label's current size.
    Layout();
    Changed("StatusIcon");
}

void axStatusMsg::SetVerticallyCenterIcon(bool v) {
    verticallyCenterIcon_ = v;
    Layout();
    Changed("VerticallyCenterIcon");
}

QString axStatusMsg::Caption() const {
    return lblStatus_->text();
}

void axStatusMsg::SetCaption(const QString& s) {
    lblStatus_->setText(s);
    Changed("Caption");
}

void axStatusMsg::Layout() {
    const double H = height();
    const double W = width();
    const double h = imgStatus_->height();
    const double w = imgStatus_->width();
    const bool small = IsSmall(statusIcon_);
    double top = 0;
    // The visible centre lies a quarter of the way down a small icon's image and halfway down a
    // large one's. With height 46 and a 32-pixel image, small gives 23 - 8 = 15 and large 23 - 16
    // = 7. The result is negative when the control is too low for the icon.
    if (verticallyCenterIcon_) top = small ? H / 2 - h / 4 : H / 2 - h / 2;
    // Leaves a gap of four pixels after the visible part: with an image 32 wide, the text starts
    // at 20 for a small icon and at 36 for a large one.
    const double textLeft = small ? w / 2 + 4 : w + 4;
    imgStatus_->move(imgStatus_->x(), static_cast<int>(std::lround(top)));
    // A control narrower than the text's left edge leaves no room: the text
    // then gets no width rather than a negative one.
    const int textWidth = std::max(0, static_cast<int>(std::lround(W - textLeft)));
    lblStatus_->setGeometry(static_cast<int>(std::lround(textLeft)), 0, textWidth,
                            static_cast<int>(H));
}

void axStatusMsg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void axStatusMsg::InitProperties() {
    SetStatusIcon(StatusMsg_Information_Small);
    SetVerticallyCenterIcon(false);
}

void axStatusMsg::ReadProperties(PropertyBag& bag) {
    // Every setting is applied even when one fails (a damaged settings file
    // must not leave the rest unread); the first failure is reported after.
    std::exception_ptr first;
    // Runs one setting and holds back whatever it throws, keeping only the first exception. With
    // an unknown StatusIcon the caption is still read, and the missing-resource error leaves at
    // the end.
    auto step = [&](auto&& f) {
        try {
            f();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    step([&] { SetBackColor(bag.ReadProperty("BackColor", kSysButtonFace).toUInt()); });
    step([&] { SetForeColor(bag.ReadProperty("ForeColor", kSysButtonText).toUInt()); });
    step([&] { SetEnabled(bag.ReadProperty("Enabled", true).toBool()); });
    step([&] { SetFont(bag.ReadProperty("Font", Site().AmbientFont()).value<QFont>()); });
    step([&] { SetBackStyle(bag.ReadProperty("BackStyle", 1).toInt()); });
    step([&] { SetStatusIcon(bag.ReadProperty("StatusIcon", 123).toInt()); });
    step(
        [&] { SetVerticallyCenterIcon(bag.ReadProperty("VerticallyCenterIcon", false).toBool()); });
    step([&] { SetCaption(bag.ReadProperty("Caption", QString()).toString()); });
    if (first) std::rethrow_exception(first);
}

void axStatusMsg::WriteProperties(PropertyBag& bag) {
    // The last argument repeats the default that ReadProperties passes for the same name. Keep
    // both lists in step, or a value equal to its default could come back changed.
    bag.WriteProperty("BackColor", BackColor(), kSysButtonFace);
    bag.WriteProperty("ForeColor", ForeColor(), kSysButtonText);
    bag.WriteProperty("Enabled", Enabled(), true);
    bag.WriteProperty("Font", Font(), Site().AmbientFont());
    bag.WriteProperty("BackStyle", BackStyle(), 1);
    bag.WriteProperty("StatusIcon", StatusIcon(), 123);
    bag.WriteProperty("VerticallyCenterIcon", VerticallyCenterIcon(), false);
    bag.WriteProperty("Caption", Caption(), QString());
}

// ---- events of the surface ----

void axStatusMsg::mousePressEvent(QMouseEvent* e) {
    pressed_ = true;
    const QPointF p = e->position();
    emit MouseDown(detail::ButtonValue(e->button()), detail::ShiftValue(e->modifiers()),
                   static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void axStatusMsg::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    emit MouseUp(detail::ButtonValue(e->button()), detail::ShiftValue(e->modifiers()),
                 static_cast<float>(p.x()), static_cast<float>(p.y()));
    // Any button can make a click, but the press must have come to the surface too. Dragging off
    // and letting go outside gives MouseUp without Click.
    const bool click = pressed_ && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click) emit Click();
}

// The second press of a double click raises DblClick only (its release
// raises MouseUp, and no second Click).
void axStatusMsg::mouseDoubleClickEvent(QMouseEvent*) {
    pressed_ = false;
    emit DblClick();
}

void axStatusMsg::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    // A move event has no button() of its own; buttons() gives those held down during the move.
    emit MouseMove(detail::ButtonValue(e->buttons()), detail::ShiftValue(e->modifiers()),
                   static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void axStatusMsg::keyPressEvent(QKeyEvent* e) {
    emit KeyDown(detail::KeyCodeValue(e), detail::ShiftValue(e->modifiers()));
    // When KeyAsciiValue gives 0, only KeyDown is raised; otherwise KeyPress follows it.
    if (const int a = detail::KeyAsciiValue(e)) emit KeyPress(a);
}

void axStatusMsg::keyReleaseEvent(QKeyEvent* e) {
    emit KeyUp(detail::KeyCodeValue(e), detail::ShiftValue(e->modifiers()));
}

bool axStatusMsg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == imgStatus_ || watched == lblStatus_) {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                // Qt offers a mouse event to the parent widget unless it was both handled and
                // accepted, so accept() goes together with the true result.
                e->accept();
                return true;  // consumed by the part, not passed to the surface
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace kelvo::widgets
