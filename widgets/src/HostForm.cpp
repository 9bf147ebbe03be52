/*
 * Hosts controls on a form, stores their properties in an INI file and edits link controls through
 * a property sheet. The form is the site of each control it adds: controls report changes to it,
 * which marks it dirty, and ask it for names, scale and navigation. Saving and loading walk the
 * controls in the order they were added and give each a property bag named after its object name,
 * so names should be unique. The dialog wraps one Hyperlink page and ties its changed flag to the
 * Apply button.
 */
#include "kelvo/widgets/HostForm.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "kelvo/platform/Error.h"
#include "kelvo/widgets/Hyperlink.h"
#include "kelvo/widgets/axHyperControlP.h"

namespace kelvo::widgets {

// ---- settings ----

SettingsPropertyBag::SettingsPropertyBag(QSettings& settings, QString group)
    : settings_(settings), group_(std::move(group)) {}

// A missing key yields the default unchanged. Fonts are stored as text and parsed back here, while
// other values are returned as QSettings delivers them, which for an INI file is often a string
// the caller must convert.
QVariant SettingsPropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) {
    const QString key = Key(name);
    if (!settings_.contains(key)) return defaultValue;
    const QVariant v = settings_.value(key);
    if (defaultValue.typeId() == QMetaType::QFont || name == QLatin1String("Font")) {
        // A hand-edited value without quotes reads as a list of its commas.
        const QString text = v.typeId() == QMetaType::QStringList
                                 ? v.toStringList().join(QLatin1Char(','))
                                 : v.toString();
        QFont f;
        // Empty or unparsable font text is an error rather than a silent fall back to the default
        // font.
        if (text.trimmed().isEmpty() || !f.fromString(text))
            throw Error(err::kTypeMismatch, "Type mismatch: " + name.toStdString(), "KelvoWidgets");
        return f;
    }
    return v;
}

void SettingsPropertyBag::WriteProperty(const QString& name, const QVariant& value,
                                        const QVariant& defaultValue) {
    const QString key = Key(name);
    // Only values that differ from their default are kept, and ReadProperty supplies the default
    // for a missing key. Removing the key matters when an earlier value was stored. Without a
    // valid default the value is always written.
    if (defaultValue.isValid() && value == defaultValue) {
        settings_.remove(key);
        return;
    }
    if (value.typeId() == QMetaType::QFont) {
        settings_.setValue(key, value.value<QFont>().toString());
    } else if (value.typeId() == QMetaType::Double) {
        // Seventeen significant digits are enough for a double to read back as exactly the same
        // value.
        settings_.setValue(key, QString::number(value.toDouble(), 'g', 17));
    } else {
        settings_.setValue(key, value);
    }
}

// ---- the form ----

HostForm::HostForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HostForm"));
}

HostForm::~HostForm() {
    // The controls go first, while the form is still whole: they must not
    // call back into a half-destroyed form.
    const QList<HostedControl*> controls = controls_;
    // Iterates over a copy because deleting a widget fires the destroyed handler from AddControl,
    // which removes the entry from controls_.
    for (HostedControl* c : controls) {
        c->SetSite(nullptr);
        delete c->AsWidget();
    }
}

// Takes the control over as a child widget. The name is set before the site so that InstanceName
// already answers correctly when the control first asks, and the site before InitProperties so
// that initial values can come from this form. Pass isNew as false when the properties will be
// loaded instead.
void HostForm::AddControl(HostedControl* control, const QString& name, bool isNew) {
    QWidget* w = control->AsWidget();
    w->setParent(this);
    w->setObjectName(name);
    controls_.append(control);
    // By the time destroyed is emitted the control's own part is gone, so the captured pointer is
    // only compared, never dereferenced.
    connect(w, &QObject::destroyed, this, [this, control] { controls_.removeAll(control); });
    control->SetSite(this);
    if (isNew) control->InitProperties();
    // setParent hides a widget, so it has to be shown again.
    w->show();
}

// If names repeat, the control added first wins; an unknown name gives null.
HostedControl* HostForm::FindControl(const QString& name) const {
    for (HostedControl* c : controls_)
        if (c->AsWidget()->objectName() == name) return c;
    return nullptr;
}

QString HostForm::InstanceName(const QWidget* control) const {
    return control ? control->objectName() : QString();
}

void HostForm::PropertyChanged(const QWidget* control, const QString& name) {
    dirty_ = true;
    emit ControlPropertyChanged(control ? control->objectName() : QString(), name);
}

bool HostForm::NavigateToUrl(const QString& url, const QString& location, const QString& frame) {
    // An installed navigator replaces the desktop opener entirely and receives the address alone,
    // without location or frame.
    if (navigator_) return navigator_(url);
    return DefaultSite().NavigateToUrl(url, location, frame);
}

// An inch has 1440 twips, so 96 dots per inch give 15 twips per pixel and 144 give 10.
double HostForm::TwipsPerPixelX() const {
    const int dpi = logicalDpiX();
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double HostForm::TwipsPerPixelY() const {
    const int dpi = logicalDpiY();
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

void HostForm::SaveSettings(const QString& file) {
    QSettings s(file, QSettings::IniFormat);
    // Starting from an empty file drops the groups of controls that are no longer on the form.
    s.clear();
    for (HostedControl* c : controls_) {
        SettingsPropertyBag bag(s, c->AsWidget()->objectName());
        c->WriteProperties(bag);
    }
    s.sync();
    // Write errors show up in the status only after sync. Throwing here leaves the form dirty, so
    // the changes still count as unsaved.
    if (s.status() != QSettings::NoError)
        throw Error(err::kPathFileAccess, "Cannot write the settings file " + file.toStdString(),
                    "KelvoWidgets");
    dirty_ = false;
}

// Failures are collected per control, so one bad value does not keep the remaining controls from
// loading. A file that does not exist is no error for QSettings; every property then takes its
// default.
QStringList HostForm::LoadSettings(const QString& file) {
    QStringList problems;
    QSettings s(file, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        problems << QStringLiteral("%1: the settings file cannot be read").arg(file);
    for (HostedControl* c : controls_) {
        const QString name = c->AsWidget()->objectName();
        SettingsPropertyBag bag(s, name);
        try {
            c->ReadProperties(bag);
        } catch (const Error& e) {
            problems << QStringLiteral("%1: %2").arg(name, QString::fromStdString(e.Description()));
        } catch (const std::exception& e) {
            problems << QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(e.what()));
        }
    }
    // Property changes reported while loading are not user edits, so the flag is reset afterwards,
    // even when problems were found.
    dirty_ = false;
    return problems;
}

// ---- the property sheet ----

PropertyPageDialog::PropertyPageDialog(const QList<axHyperControlP*>& controls, QWidget* parent)
    : QDialog(parent), page_(new Hyperlink(this)) {
    setWindowTitle(QStringLiteral("Property Pages"));
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    apply_ = buttons_->button(QDialogButtonBox::Apply);
    auto* layout = new QVBoxLayout(this);
    page_->setMinimumSize(page_->size());
    layout->addWidget(page_);
    layout->addWidget(buttons_);
    page_->SelectionChanged(controls);
    // The page was filled before the signal is connected, so the button's first state has to be
    // set by hand.
    apply_->setEnabled(page_->Changed());
    connect(page_, &Hyperlink::ChangedChanged, apply_, &QPushButton::setEnabled);
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        // OK closes at once when nothing changed; otherwise it closes only if applying succeeds,
        // leaving the page open for correction. Cancel does not take back what Apply has already
        // written.
        if (!page_->Changed() || Apply()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool PropertyPageDialog::Apply() {
    try {
        page_->ApplyChanges();
        return true;
    } catch (const Error& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.Description()));
        return false;
    }
}

}  // namespace kelvo::widgets
