#pragma once

#include <QDialog>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "kelvo/widgets/ControlSite.h"

class QDialogButtonBox;
class QPushButton;

namespace kelvo::widgets {

class Hyperlink;
class axHyperControlP;

// Reads and writes one control's settings in a group of a QSettings file.
// Stored forms: colours as unsigned numbers (red in the low byte), Booleans
// as true/false, numbers in C notation, fonts as QFont::toString() text.
class KELVOWIDGETS_API SettingsPropertyBag : public PropertyBag {
  public:
    SettingsPropertyBag(QSettings& settings, QString group);
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue) override;
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& defaultValue) override;

  private:
    QString Key(const QString& name) const { return group_ + QLatin1Char('/') + name; }
    QSettings& settings_;
    QString group_;
};

// A host form: the container of controls. It gives each control its
// services (ambient font = the form's font, the instance name it was added
// under, navigation, coordinate conversion, change notification) and saves
// and loads their settings.
//
// Settings file: an INI file (QSettings::IniFormat), one group per control,
// named by its instance name, with one key per property whose value differs
// from its default, e.g.
//     [lblNote]
//     Caption=Folders marked for deletion are removed on both sides.
//     StatusIcon=101
//     [hlHome]
//     URL=https://example.org/
//     LabelPosition=3
// A property missing from its group reads as its default. The file holds the
// form's settings only: a save replaces its whole content.
class KELVOWIDGETS_API HostForm : public QWidget, public ControlSite {
    Q_OBJECT

  public:
    using Navigator = std::function<bool(const QString& url)>;

    explicit HostForm(QWidget* parent = nullptr);
    ~HostForm() override;

    // Places `control` on the form under `name` (its instance name and object
    // name); a new control receives its initial properties.
    void AddControl(HostedControl* control, const QString& name, bool isNew = true);
    QList<HostedControl*> Controls() const { return controls_; }
    HostedControl* FindControl(const QString& name) const;

    // The unit of positions the form reports (its scale mode); twips by default.
    void SetContainerUnit(ScaleUnit u) { unit_ = u; }
    // How addresses are opened; by default the desktop's opener.
    void SetNavigator(Navigator n) { navigator_ = std::move(n); }
    // Set by every property change, cleared by a save or a load.
    bool Dirty() const { return dirty_; }

    // Writes every control's settings to `file`; throws kelvo::Error when
    // the file cannot be written.
    void SaveSettings(const QString& file);
    // Reads every control's settings from `file` (absent values take their
    // defaults). Returns one message per control whose settings could not all
    // be applied; the others are applied regardless.
    QStringList LoadSettings(const QString& file);

    // ControlSite
    QFont AmbientFont() const override { return font(); }
    QString InstanceName(const QWidget* control) const override;
    void PropertyChanged(const QWidget* control, const QString& name) override;
    bool NavigateToUrl(const QString& url, const QString& location, const QString& frame) override;
    ScaleUnit ContainerUnit() const override { return unit_; }
    double TwipsPerPixelX() const override;
    double TwipsPerPixelY() const override;

  signals:
    void ControlPropertyChanged(const QString& control, const QString& property);

  private:
    QList<HostedControl*> controls_;
    ScaleUnit unit_ = ScaleUnit::Twips;
    Navigator navigator_;
    bool dirty_ = false;
};

// A property sheet for the Hyperlink page: OK, Cancel and Apply (enabled by
// the page's changed flag). A failing apply is shown in a message box and
// the sheet stays open.
class KELVOWIDGETS_API PropertyPageDialog : public QDialog {
    Q_OBJECT

  public:
    PropertyPageDialog(const QList<axHyperControlP*>& controls, QWidget* parent = nullptr);
    Hyperlink* Page() const { return page_; }
    QPushButton* ApplyButton() const { return apply_; }
    // Applies the page; false (after the message) when it failed.
    bool Apply();

  private:
    Hyperlink* page_;
    QDialogButtonBox* buttons_;
    QPushButton* apply_;
};

}  // namespace kelvo::widgets
