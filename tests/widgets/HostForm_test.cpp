/*
 * Checks how a form looks after its controls: it gives them font and name, saves their properties
 * to an INI file, loads them back, passes on navigation and reports changes. Most tests start from
 * Form, which holds one note and two links. The settings tests work on a file in a TempDir, and
 * Keys looks into that file separately, so that what was written is tested apart from what the
 * form reads back.
 */
#include "kelvo/widgets/HostForm.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include "TempDir.h"
#include "kelvo/platform/Error.h"
#include "kelvo/widgets/Hyperlink.h"
#include "kelvo/widgets/axHyperControlP.h"
#include "kelvo/widgets/axStatusMsg.h"

namespace kw = kelvo::widgets;
using kw::axHyperControlP;
using kw::axStatusMsg;
using kw::HostForm;

namespace {

// A form with one control of each kind, as a host program builds it.
struct Form {
    // AddControl makes the form the Qt parent of the controls, so they are deleted with it and
    // these plain pointers must not be used after that.
    HostForm form;
    axStatusMsg* note = new axStatusMsg;
    axHyperControlP* link = new axHyperControlP;
    axHyperControlP* help = new axHyperControlP;
    // With isNew true the controls start from their design values; false is for controls that
    // LoadSettings is about to fill. The form's font is set before the first control is added, so
    // that the controls pick it up.
    explicit Form(bool isNew = true) {
        form.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        form.AddControl(note, QStringLiteral("lblNote"), isNew);
        form.AddControl(link, QStringLiteral("hlHome"), isNew);
        form.AddControl(help, QStringLiteral("hlHelp"), isNew);
    }
};

// Opens the file afresh and lists the keys directly under the group. A group that was never
// written gives an empty list.
QStringList Keys(const QString& file, const QString& group) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(group);
    return s.childKeys();
}

TEST(HostFormTest, GivesControlsItsFontAndTheirNames) {
    Form f;
    EXPECT_EQ(f.link->Caption(), "hlHome");
    EXPECT_EQ(f.link->FontName(), "DejaVu Sans");
    EXPECT_EQ(f.note->Font(), f.form.font());
    EXPECT_EQ(f.form.FindControl("lblNote"), f.note);
    EXPECT_EQ(f.note->parentWidget(), &f.form);
}

TEST(HostFormTest, NewControlsSaveOnlyWhatDiffersFromDefaults) {
    kvtest::TempDir dir;
    const QString file = QString::fromStdString(dir.Native("form.ini"));
    Form f;
    f.form.SaveSettings(file);
    // The note has nothing that differs from its defaults, and unlike the links it does not write
    // a font either.
    EXPECT_TRUE(Keys(file, "lblNote").isEmpty());
    // Font always; the surface's button text is not the default black; the
    // design text "lblHyperlink" is not the default "Hyperlink"; the caption
    // is the instance name and so not written.
    EXPECT_EQ(Keys(file, "hlHome"),
              QStringList({"Font", "FontName", "FontSize", "ForeColor", "URL"}));
}

// Saves from one form and loads into a second one, so that no value can survive merely by staying
// in memory.
TEST(HostFormTest, SettingsRoundTripThroughTheFile) {
    kvtest::TempDir dir;
    const QString file = QString::fromStdString(dir.Native("form.ini"));
    {
        Form f;
        f.note->SetCaption(QStringLiteral("Folders marked for deletion, = and ; included"));
        f.note->SetStatusIcon(102);
        f.note->SetVerticallyCenterIcon(true);
        f.note->SetBackColor(0x00C0FFu);
        f.link->SetURL(QStringLiteral("https://example.org/a b"));
        f.link->SetLabelPosition(axHyperControlP::hlLeft);
        f.link->SetHyperlinkClickedColor(kw::kSysButtonText);
        f.link->SetFontSize(11.25);
        f.link->SetEnabled(false);
        QFont bold(QStringLiteral("DejaVu Serif"), 12);
        bold.setBold(true);
        f.link->SetFont(bold);
        // The font set above brings its own size of 12, so the size is set once more. After
        // loading, 11.25 must win over the 12.
        f.link->SetFontSize(11.25);
        EXPECT_TRUE(f.form.Dirty());
        f.form.SaveSettings(file);
        // Saving clears the flag that the edits above have set.
        EXPECT_FALSE(f.form.Dirty());
        EXPECT_EQ(Keys(file, "lblNote"),
                  QStringList({"BackColor", "Caption", "StatusIcon", "VerticallyCenterIcon"}));
    }
    Form g(false);
    // LoadSettings returns a list of problems; an empty list means that each value was accepted.
    EXPECT_TRUE(g.form.LoadSettings(file).isEmpty());
    EXPECT_EQ(g.note->Caption(), "Folders marked for deletion, = and ; included");
    EXPECT_EQ(g.note->StatusIcon(), 102);
    EXPECT_TRUE(g.note->VerticallyCenterIcon());
    EXPECT_EQ(g.note->BackColor(), 0x00C0FFu);
    // No font was saved for the note, so it takes the one of its new form.
    EXPECT_EQ(g.note->Font(), g.form.font());
    EXPECT_EQ(g.link->URL(), "https://example.org/a b");
    // The test never sets this property itself; it is true here with only the address loaded.
    EXPECT_TRUE(g.link->LinkActive());
    EXPECT_EQ(g.link->LabelPosition(), axHyperControlP::hlLeft);
    EXPECT_EQ(g.link->HyperlinkClickedColor(), kw::kSysButtonText);
    EXPECT_DOUBLE_EQ(g.link->FontSize(), 11.25);
    EXPECT_TRUE(g.link->Font().bold());
    EXPECT_EQ(g.link->FontName(), "DejaVu Serif");
    EXPECT_FALSE(g.link->Enabled());
    EXPECT_EQ(g.link->Caption(), "hlHome");
    EXPECT_EQ(g.link->ForeColor(), kw::kSysButtonText);
    // Filling the controls from the file does not count as an edit.
    EXPECT_FALSE(g.form.Dirty());
}

// Of the damaged values only StatusIcon=999 is reported. LabelPosition=7 quietly gives way to
// hlAbove and the empty font is passed over, so the list has exactly one entry, and the values
// after the bad ones are still read.
TEST(HostFormTest, DamagedValuesAreReportedAndTheRestStillLoads) {
    kvtest::TempDir dir;
    // QSettings splits an unquoted value at its commas into a list. The weight 700 in the last
    // line makes the font bold, which can be seen below only if the parts are put together again.
    dir.Write("form.ini",
              "[lblNote]\nStatusIcon=999\nCaption=still read\n"
              "[hlHome]\nLabelPosition=7\nURL=https://x.example/\nFont=\n"
              "[hlHelp]\nFont=DejaVu Serif,13,-1,5,700,0,0,0,0,0,0,0,0,0,0,1\n");
    Form f(false);
    const QStringList problems =
        f.form.LoadSettings(QString::fromStdString(dir.Native("form.ini")));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith("lblNote")) << problems[0].toStdString();
    EXPECT_EQ(f.note->Caption(), "still read");
    EXPECT_EQ(f.link->URL(), "https://x.example/");
    EXPECT_EQ(f.link->LabelPosition(), axHyperControlP::hlAbove);
    // Written by hand, without quotes; its name and size then give way to
    // FontName and FontSize, read after it (at their defaults here).
    EXPECT_TRUE(f.help->Font().bold());
    EXPECT_EQ(f.help->FontName(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(f.help->FontSize(), 8.25);
}

// Qt reports a child of a disabled parent as disabled. The controls must answer with their own
// setting instead, or saving would write Enabled for each of them.
TEST(HostFormTest, DisabledFormDoesNotDisableTheSavedControls) {
    kvtest::TempDir dir;
    const QString file = QString::fromStdString(dir.Native("form.ini"));
    Form f;
    f.form.setEnabled(false);
    EXPECT_TRUE(f.note->Enabled());
    EXPECT_TRUE(f.link->Enabled());
    f.form.SaveSettings(file);
    EXPECT_FALSE(Keys(file, "lblNote").contains("Enabled"));
    EXPECT_FALSE(Keys(file, "hlHome").contains("Enabled"));
}

TEST(HostFormTest, UnwritableFileIsAnError) {
    Form f;
    // No folder can be created below /proc, even by root, so the save fails whoever runs the test.
    EXPECT_THROW(f.form.SaveSettings(QStringLiteral("/proc/kelvo-no/form.ini")), kelvo::Error);
}

TEST(HostFormTest, NavigationGoesThroughTheForm) {
    Form f;
    QStringList opened;
    f.form.SetNavigator([&](const QString& u) {
        opened << u;
        return true;
    });
    EXPECT_TRUE(f.form.NavigateToUrl(QStringLiteral("https://example.org/"), {}, {}));
    EXPECT_EQ(opened, QStringList({"https://example.org/"}));
    // The spy is connected only now, so the changes made while the form was built are not counted.
    QSignalSpy changed(&f.form, &HostForm::ControlPropertyChanged);
    f.link->SetURL(QStringLiteral("x"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "hlHome");
    EXPECT_EQ(changed[0][1].toString(), "URL");
}

// Typing raises the page's changed flag, which enables the button; applying writes to the control
// and lowers the flag again.
TEST(HostFormTest, PropertySheetEnablesApplyWithTheChangedFlag) {
    Form f;
    kw::PropertyPageDialog sheet({f.link});
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    sheet.Page()->txtCaption()->setText(QStringLiteral("Visit"));
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    EXPECT_TRUE(sheet.Apply());
    EXPECT_EQ(f.link->Caption(), "Visit");
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
}

}  // namespace
