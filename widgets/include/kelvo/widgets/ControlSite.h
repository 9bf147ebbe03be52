#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <cstdint>

#define KELVOWIDGETS_API __attribute__((visibility("default")))

class QWidget;

namespace kelvo::widgets {

// Coordinate units of a control or a container.
enum class ScaleUnit {
    Twips,   // 1/1440 inch
    Pixels,  // device-independent pixels of the screen
};

// What a host form (the container) gives each control placed on it. A
// control without a site uses DefaultSite(): the application font, its own
// object name, the desktop's URL opener and 96 dots per inch.
class KELVOWIDGETS_API ControlSite {
  public:
    virtual ~ControlSite();

    // The container's font, which a control takes as its default font.
    virtual QFont AmbientFont() const = 0;
    // The name the container gave this control instance ("axHyperControlP1").
    virtual QString InstanceName(const QWidget* control) const = 0;
    // The named property of `control` changed, so its settings need saving again.
    virtual void PropertyChanged(const QWidget* control, const QString& name) = 0;
    // Opens `url` (location and frame may be empty); true when it was opened.
    virtual bool NavigateToUrl(const QString& url, const QString& location,
                               const QString& frame) = 0;
    // The unit in which the container measures positions (of mouse events).
    virtual ScaleUnit ContainerUnit() const = 0;
    // Twips per pixel horizontally and vertically (15 at 96 dots per inch).
    virtual double TwipsPerPixelX() const = 0;
    virtual double TwipsPerPixelY() const = 0;

    // Converts a position from `from` units into the container's units.
    QPointF ToContainer(QPointF p, ScaleUnit from) const;
    // Converts a length between units along x or y.
    double ScaleX(double v, ScaleUnit from, ScaleUnit to) const;
    double ScaleY(double v, ScaleUnit from, ScaleUnit to) const;
};

// The site used by a control that was given none.
KELVOWIDGETS_API ControlSite& DefaultSite();

// Where a control reads and writes its saved settings. A value equal to its
// default is not written (and an older stored value is removed); reading an
// absent name gives the default. An invalid default means "no default":
// the value is always written.
class KELVOWIDGETS_API PropertyBag {
  public:
    virtual ~PropertyBag();
    virtual QVariant ReadProperty(const QString& name, const QVariant& defaultValue) = 0;
    virtual void WriteProperty(const QString& name, const QVariant& value,
                               const QVariant& defaultValue) = 0;
};

// The life cycle a host form drives on each of its controls.
class KELVOWIDGETS_API HostedControl {
  public:
    virtual ~HostedControl();
    virtual QWidget* AsWidget() = 0;
    // The container's services; nullptr returns the control to DefaultSite().
    virtual void SetSite(ControlSite* site) = 0;
    // A control newly placed on a form.
    virtual void InitProperties() = 0;
    // Load and save of the form's settings for this control.
    virtual void ReadProperties(PropertyBag& bag) = 0;
    virtual void WriteProperties(PropertyBag& bag) = 0;
};

// Colours travel as 32-bit values: red in the low byte, then green, then
// blue; a value with the top bit set names a system colour by its index in
// the low byte (&H8000000F button face, &H80000012 button text, ...).
inline constexpr uint32_t kSysButtonFace = 0x8000000Fu;
inline constexpr uint32_t kSysButtonText = 0x80000012u;
inline constexpr uint32_t kSysWindow = 0x80000005u;
inline constexpr uint32_t kSysWindowText = 0x80000008u;

// The colour a colour value stands for (system colours from the application palette).
KELVOWIDGETS_API QColor ColorFromValue(uint32_t value);
// The colour value of a plain colour (never a system colour).
KELVOWIDGETS_API uint32_t ValueFromColor(const QColor& c);

// Error numbers of the controls (beside those of kelvo/platform/Error.h).
inline constexpr int32_t kResourceNotFound = 326;  // Resource with identifier not found

}  // namespace kelvo::widgets
