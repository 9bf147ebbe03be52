#include "kelvo/widgets/ControlSite.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QUrl>
#include <QWidget>

namespace kelvo::widgets {

ControlSite::~ControlSite() = default;
PropertyBag::~PropertyBag() = default;
HostedControl::~HostedControl() = default;

// Two units are distinguished, and anything other than pixels is treated as twips. With 15 twips
// per pixel, 10 pixels give 150 twips and 150 twips give 10 pixels. The result is not rounded.
double ControlSite::ScaleX(double v, ScaleUnit from, ScaleUnit to) const {
    if (from == to) return v;
    return from == ScaleUnit::Pixels ? v * TwipsPerPixelX() : v / TwipsPerPixelX();
}

double ControlSite::ScaleY(double v, ScaleUnit from, ScaleUnit to) const {
    if (from == to) return v;
    return from == ScaleUnit::Pixels ? v * TwipsPerPixelY() : v / TwipsPerPixelY();
}

QPointF ControlSite::ToContainer(QPointF p, ScaleUnit from) const {
    return {ScaleX(p.x(), from, ContainerUnit()), ScaleY(p.y(), from, ContainerUnit())};
}

namespace {

// No container: the application's font, the control's own object name and
// the desktop's opener; positions in pixels at 96 dots per inch (the unit
// the controls' layouts are designed for).
class DesktopSite final : public ControlSite {
  public:
    QFont AmbientFont() const override { return QApplication::font(); }
    QString InstanceName(const QWidget* control) const override {
        return control ? control->objectName() : QString();
    }
    void PropertyChanged(const QWidget*, const QString&) override {}
    bool NavigateToUrl(const QString& url, const QString&, const QString&) override {
        // fromUserInput also accepts an address without a scheme, completing example.com to an
        // http URL. An invalid result returns false before the desktop is asked to open it.
        const QUrl u = QUrl::fromUserInput(url.trimmed());
        return u.isValid() && QDesktopServices::openUrl(u);
    }
    ScaleUnit ContainerUnit() const override { return ScaleUnit::Pixels; }
    double TwipsPerPixelX() const override { return 15.0; }
    double TwipsPerPixelY() const override { return 15.0; }
};

}  // namespace

ControlSite& DefaultSite() {
    static DesktopSite site;
    return site;
}

// With the top bit set, the low byte picks a palette role, so 0x80000005 gives the window
// background, and an unlisted index falls back to button face. Otherwise the bytes are red, green,
// blue from the lowest up: 0xFF0000 is pure blue.
QColor ColorFromValue(uint32_t value) {
    if (value & 0x80000000u) {
        const QPalette pal = QGuiApplication::palette();
        switch (value & 0xFFu) {
            case 0x05:
                return pal.color(QPalette::Base);  // window background
            case 0x08:
                return pal.color(QPalette::Text);  // window text
            case 0x0D:
                return pal.color(QPalette::Highlight);  // highlight
            case 0x0E:
                return pal.color(QPalette::HighlightedText);  // highlighted text
            case 0x11:
                return pal.color(QPalette::Disabled, QPalette::ButtonText);  // grey text
            case 0x12:
                return pal.color(QPalette::ButtonText);  // button text
            case 0x17:
                return pal.color(QPalette::ToolTipText);  // info text
            case 0x18:
                return pal.color(QPalette::ToolTipBase);  // info background
            case 0x0F:                                    // button face
            default:
                return pal.color(QPalette::Button);
        }
    }
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

// Packs red into the lowest byte and drops alpha. A system colour passed through ColorFromValue
// comes back as a plain number that no longer follows the palette.
uint32_t ValueFromColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

}  // namespace kelvo::widgets
