// kelvo-widgets-demo: both controls of KelvoWidgets on a host form, their
// property page, and saving and reloading the form's settings.
//
//   kelvo-widgets-demo [--settings FILE] [--screenshot PNG]
//
// The settings file defaults to $XDG_CONFIG_HOME/kelvosync/widgets-demo.ini
// and is loaded at start when it exists.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "kelvo/platform/Error.h"
#include "kelvo/widgets/HostForm.h"
#include "kelvo/widgets/Hyperlink.h"
#include "kelvo/widgets/axHyperControlP.h"
#include "kelvo/widgets/axStatusMsg.h"

namespace kw = kelvo::widgets;
using kw::axHyperControlP;
using kw::axStatusMsg;

namespace {

// The generic location does not include the application name, so the path is the same whatever
// name main sets. The folder need not exist yet; saving creates it.
QString DefaultSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kelvosync/widgets-demo.ini");
}

// Runs a property step and shows its error the way a designer would.
template <class F>
void Try(QWidget* parent, F&& f) {
    // Qt does not support exceptions that leave a slot and pass through its event loop, so slots
    // that call a throwing setter go through here. Only kelvo::Error is caught; other exceptions
    // pass on.
    try {
        f();
    } catch (const kelvo::Error& e) {
        QMessageBox::critical(parent, QStringLiteral("kelvo-widgets-demo"),
                              QStringLiteral("Error %1: %2")
                                  .arg(e.Number())
                                  .arg(QString::fromStdString(e.Description())));
    }
}

// A cancelled dialog returns an invalid colour, and the current value is handed back unchanged, so
// a system colour stays one. A confirmed choice always becomes a plain colour, even when it looks
// the same as the system colour it replaces.
uint PickColour(QWidget* parent, uint current) {
    const QColor c = QColorDialog::getColor(kw::ColorFromValue(current), parent);
    return c.isValid() ? kw::ValueFromColor(c) : current;
}

// The form with three controls fills the left side; the editors and a log stand on the right.
// Editors call the setters directly, and the form's change signal and the controls' own events
// come back as log lines. Edits made elsewhere do not flow into the editors; only Load refreshes
// them.
class DemoWindow : public QWidget {
  public:
    // The order matters. The controls must exist before the boxes, which read and connect to them,
    // and the boxes and the log before Load, which writes to both. Connect comes after the set-up,
    // so the first assignments are not logged, but before Load, so changes raised by a load can
    // be.
    explicit DemoWindow(QString settingsFile) : settingsFile_(std::move(settingsFile)) {
        setWindowTitle(QStringLiteral("KelvoWidgets demo"));
        auto* top = new QHBoxLayout(this);

        // The host form with the controls.
        form_ = new kw::HostForm;
        form_->setMinimumSize(330, 330);
        form_->setAutoFillBackground(true);
        note_ = new axStatusMsg;
        // Adding comes before the caption and the other values, because a new control receives its
        // initial properties at this point and would otherwise lose them.
        form_->AddControl(note_, QStringLiteral("lblNote"));
        note_->setGeometry(8, 8, 300, 48);
        note_->SetCaption(QStringLiteral("Folders marked for deletion are removed on both sides."));
        home_ = new axHyperControlP;
        form_->AddControl(home_, QStringLiteral("hlHome"));
        home_->move(8, 80);
        // At 15 twips per pixel, as at 96 dots per inch, this is 300 by 60 pixels. The link then
        // ends at y 140, above the next one at 160.
        home_->ResizeTwips(4500, 900);
        home_->SetURL(QStringLiteral("https://example.org/"));
        help_ = new axHyperControlP;
        form_->AddControl(help_, QStringLiteral("hlHelp"));
        help_->move(8, 160);
        help_->ResizeTwips(4500, 450);
        help_->SetLabelPosition(axHyperControlP::hlLeft);
        help_->SetCaption(QStringLiteral("Help:"));
        help_->SetURL(QStringLiteral("https://example.org/help"));
        // Runs when a link is followed, not now; the check box it reads is created later, in
        // LinkBox. Returning false reports a failed navigation without opening anything.
        form_->SetNavigator([this](const QString& url) {
            if (failNavigation_->isChecked()) return false;
            return kw::DefaultSite().NavigateToUrl(url, {}, {});
        });
        top->addWidget(form_, 1);

        auto* side = new QVBoxLayout;
        top->addLayout(side);
        side->addWidget(StatusBox());
        side->addWidget(LinkBox());
        side->addWidget(SettingsBox());
        log_ = new QListWidget;
        log_->setMinimumWidth(300);
        side->addWidget(log_, 1);

        Connect();
        // A load gives absent values their defaults, so without a file it is skipped and the
        // values set above remain.
        if (QFileInfo::exists(settingsFile_)) Load();
    }

  private:
    QGroupBox* StatusBox() {
        auto* box = new QGroupBox(QStringLiteral("axStatusMsg (lblNote)"));
        auto* f = new QFormLayout(box);
        // The local pointer is what the lambdas capture; the member keeps the same widget for
        // Load. The other editors here follow the same pattern.
        auto* icon = icon_ = new QComboBox;
        // 999 is there to bring up the error message for an unknown icon.
        for (int id : {101, 102, 103, 104, 121, 122, 123, 124, 999})
            icon->addItem(id == 999 ? QStringLiteral("999 (no such icon)") : QString::number(id),
                          id);
        // Entry 6, counted from zero, is 123, the icon of a new control.
        icon->setCurrentIndex(6);
        // The activated signal comes from the user's choice only, not from setCurrentIndex, and
        // also when the same entry is picked again.
        connect(icon, &QComboBox::activated, this, [this, icon] {
            Try(this, [&] { note_->SetStatusIcon(icon->currentData().toInt()); });
        });
        f->addRow(QStringLiteral("StatusIcon"), icon);
        auto* centre = centre_ = new QCheckBox(QStringLiteral("VerticallyCenterIcon"));
        connect(centre, &QCheckBox::toggled, note_, &axStatusMsg::SetVerticallyCenterIcon);
        f->addRow(centre);
        auto* opaque = opaque_ = new QCheckBox(QStringLiteral("BackStyle opaque"));
        // Checked before the connection is made, so building the box does not call the setter.
        opaque->setChecked(true);
        // The bool becomes 1 for opaque and 0 for transparent.
        connect(opaque, &QCheckBox::toggled, this, [this](bool on) { note_->SetBackStyle(on); });
        f->addRow(opaque);
        auto* caption = caption_ = new QLineEdit(note_->Caption());
        // Unlike textChanged, textEdited is silent when Load calls setText, so only typing reaches
        // the control.
        connect(caption, &QLineEdit::textEdited, note_, &axStatusMsg::SetCaption);
        f->addRow(QStringLiteral("Caption"), caption);
        auto* colours = new QHBoxLayout;
        auto* back = new QPushButton(QStringLiteral("BackColor..."));
        connect(back, &QPushButton::clicked, this,
                [this] { note_->SetBackColor(PickColour(this, note_->BackColor())); });
        auto* fore = new QPushButton(QStringLiteral("ForeColor..."));
        connect(fore, &QPushButton::clicked, this,
                [this] { note_->SetForeColor(PickColour(this, note_->ForeColor())); });
        colours->addWidget(back);
        colours->addWidget(fore);
        f->addRow(colours);
        return box;
    }

    // Edits the two links together. The check boxes choose the targets and are read at each click,
    // so nothing needs updating when they change.
    QGroupBox* LinkBox() {
        auto* box = new QGroupBox(QStringLiteral("axHyperControlP (hlHome, hlHelp)"));
        auto* v = new QVBoxLayout(box);
        auto* pick = new QHBoxLayout;
        selHome_ = new QCheckBox(QStringLiteral("hlHome"));
        selHome_->setChecked(true);
        selHelp_ = new QCheckBox(QStringLiteral("hlHelp"));
        pick->addWidget(new QLabel(QStringLiteral("Selected:")));
        pick->addWidget(selHome_);
        pick->addWidget(selHelp_);
        v->addLayout(pick);
        auto* props = new QPushButton(QStringLiteral("&Properties (Hyperlink page)..."));
        connect(props, &QPushButton::clicked, this, [this] {
            QList<axHyperControlP*> sel;
            if (selHome_->isChecked()) sel << home_;
            if (selHelp_->isChecked()) sel << help_;
            // The sheet lives on the stack and exec blocks until it closes, so the list and the
            // dialog last as long as the user works in it.
            kw::PropertyPageDialog sheet(sel, this);
            sheet.exec();
        });
        v->addWidget(props);
        auto* colours = new QHBoxLayout;
        // Each row pairs a colour's getter with its setter as member pointers, so one loop builds
        // all four buttons. A further colour needs only a further row.
        const struct {
            const char* text;
            uint (axHyperControlP::*get)() const;
            void (axHyperControlP::*set)(uint);
        } kinds[] = {
            {"Link...", &axHyperControlP::HyperlinkColor, &axHyperControlP::SetHyperlinkColor},
            {"Visited...", &axHyperControlP::HyperlinkClickedColor,
             &axHyperControlP::SetHyperlinkClickedColor},
            {"Fore...", &axHyperControlP::ForeColor, &axHyperControlP::SetForeColor},
            {"Back...", &axHyperControlP::BackColor, &axHyperControlP::SetBackColor}};
        for (const auto& k : kinds) {
            auto* b = new QPushButton(QString::fromLatin1(k.text));
            // The member pointers are copied into the lambda because the table is a local that is
            // gone by the time a button is clicked.
            connect(b, &QPushButton::clicked, this, [this, get = k.get, set = k.set] {
                // Asked once, outside the loop, so a single choice goes to all ticked links.
                const uint c = PickColour(this, (home_->*get)());
                for (axHyperControlP* h : Selected()) (h->*set)(c);
            });
            colours->addWidget(b);
        }
        v->addLayout(colours);
        auto* bad = new QPushButton(QStringLiteral("Set LabelPosition 5 (refused)"));
        // Goes through Try so that the setter's error appears as a message box.
        connect(bad, &QPushButton::clicked, this,
                [this] { Try(this, [&] { home_->SetLabelPosition(5); }); });
        v->addWidget(bad);
        failNavigation_ = new QCheckBox(QStringLiteral("Navigation fails"));
        v->addWidget(failNavigation_);
        return box;
    }

    QGroupBox* SettingsBox() {
        auto* box = new QGroupBox(QStringLiteral("Form settings: ") + settingsFile_);
        auto* h = new QHBoxLayout(box);
        auto* save = new QPushButton(QStringLiteral("&Save"));
        connect(save, &QPushButton::clicked, this, [this] {
            Try(this, [&] {
                // The folder may be missing on a first save, and QSettings files need a place to
                // go. The result is not tested here, since SaveSettings throws when the file
                // cannot be written.
                QDir().mkpath(QFileInfo(settingsFile_).absolutePath());
                form_->SaveSettings(settingsFile_);
                // Reached only when the save did not throw, so this line in the log means the file
                // was written.
                Log(QStringLiteral("saved to ") + settingsFile_);
            });
        });
        auto* load = new QPushButton(QStringLiteral("&Load"));
        connect(load, &QPushButton::clicked, this, [this] { Load(); });
        h->addWidget(save);
        h->addWidget(load);
        return box;
    }

    QList<axHyperControlP*> Selected() const {
        QList<axHyperControlP*> sel;
        if (selHome_->isChecked()) sel << home_;
        if (selHelp_->isChecked()) sel << help_;
        return sel;
    }

    // Problems come back as one message per control rather than as an exception, so they are
    // logged, indented, and the rest of the load still counts. The signals of the editors are
    // blocked while they are refilled; otherwise toggled would send the values back to the control
    // as if the user had changed them.
    void Load() {
        const QStringList problems = form_->LoadSettings(settingsFile_);
        Log(QStringLiteral("loaded from ") + settingsFile_);
        for (const QString& p : problems) Log(QStringLiteral("  ") + p);
        // The editors show what was loaded.
        const QSignalBlocker b1(icon_), b2(centre_), b3(opaque_), b4(caption_);
        // findData gives -1 for a number that is not in the list; max turns that into entry 0, so
        // the box shows 101.
        icon_->setCurrentIndex(std::max(0, icon_->findData(note_->StatusIcon())));
        centre_->setChecked(note_->VerticallyCenterIcon());
        opaque_->setChecked(note_->BackStyle() != 0);
        caption_->setText(note_->Caption());
    }

    void Log(const QString& line) {
        log_->addItem(line);
        log_->scrollToBottom();
    }

    // Turns signals into log lines. It needs the controls to have been added already, because the
    // links' object names are used as prefixes.
    void Connect() {
        connect(form_, &kw::HostForm::ControlPropertyChanged, this,
                [this](const QString& c, const QString& p) {
                    // Passing both strings in one arg call replaces them in a single pass, so a
                    // percent sign in a name is not taken for a placeholder.
                    Log(QStringLiteral("%1: %2 changed").arg(c, p));
                });
        // Builds a slot for one control and one event. Both controls' press and release signals
        // carry button, shift state, x and y, so the same slot fits all of them. The name is
        // captured by value because the slot outlives this call; the event text is a literal and
        // lasts anyway.
        auto mouse = [this](const QString& who, const char* what) {
            return [this, who, what](int b, int s, float x, float y) {
                Log(QStringLiteral("%1.%2(%3, %4, %5, %6)")
                        .arg(who, QLatin1String(what))
                        .arg(b)
                        .arg(s)
                        .arg(x)
                        .arg(y));
            };
        };
        connect(note_, &axStatusMsg::Click, this, [this] { Log(QStringLiteral("lblNote.Click")); });
        connect(note_, &axStatusMsg::DblClick, this,
                [this] { Log(QStringLiteral("lblNote.DblClick")); });
        connect(note_, &axStatusMsg::MouseDown, this,
                mouse(QStringLiteral("lblNote"), "MouseDown"));
        connect(note_, &axStatusMsg::MouseUp, this, mouse(QStringLiteral("lblNote"), "MouseUp"));
        for (axHyperControlP* h : {home_, help_}) {
            // Copied into each lambda, so the loop variable's end does not matter.
            const QString n = h->objectName();
            connect(h, &axHyperControlP::Click, this,
                    [this, n] { Log(n + QStringLiteral(".Click")); });
            connect(h, &axHyperControlP::ClickLabel, this,
                    [this, n] { Log(n + QStringLiteral(".ClickLabel")); });
            connect(h, &axHyperControlP::Launched, this,
                    [this, n] { Log(n + QStringLiteral(".Launched")); });
            connect(h, &axHyperControlP::MouseDown, this, mouse(n, "MouseDown"));
            connect(h, &axHyperControlP::MouseUp, this, mouse(n, "MouseUp"));
        }
    }

    QString settingsFile_;
    // Held without ownership: adding the form to the layout makes it a child of this window, and
    // Qt deletes it along with the window.
    kw::HostForm* form_;
    axStatusMsg* note_;
    axHyperControlP* home_;
    axHyperControlP* help_;
    // These stay null until the box functions and the constructor create the widgets, so Load and
    // Log must not run earlier.
    QComboBox* icon_ = nullptr;
    QCheckBox* centre_ = nullptr;
    QCheckBox* opaque_ = nullptr;
    QLineEdit* caption_ = nullptr;
    QCheckBox* selHome_ = nullptr;
    QCheckBox* selHelp_ = nullptr;
    QCheckBox* failNavigation_ = nullptr;
    QListWidget* log_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before any widget is made and before the parser processes its arguments.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvo-widgets-demo"));
    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("The KelvoWidgets controls on a form, with their property page."));
    cli.addHelpOption();
    QCommandLineOption settings(QStringLiteral("settings"),
                                QStringLiteral("The form's settings file (INI)."),
                                QStringLiteral("FILE"), DefaultSettingsFile());
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Render the window to a PNG file and quit."),
                            QStringLiteral("PNG"));
    cli.addOption(settings);
    cli.addOption(shot);
    // Ends the program itself for --help and for unknown options, so the window is built only
    // after valid arguments.
    cli.process(app);

    DemoWindow w(cli.value(settings));
    w.show();
    // The event loop is never entered in this mode. Pending events are handled once so that the
    // shown window is laid out before it is rendered. The exit code is 0 when the image was saved
    // and 1 when not; the image format follows from the file name's suffix.
    if (cli.isSet(shot)) {
        QApplication::processEvents();
        return w.grab().save(cli.value(shot)) ? 0 : 1;
    }
    return QApplication::exec();
}
