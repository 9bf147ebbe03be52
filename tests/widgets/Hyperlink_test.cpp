/*
 * Drives the property page for hyperlink controls as a user would: it selects controls, edits
 * boxes, clicks options and applies. The fixture's Make supplies the controls, SelectionChanged
 * fills the page from them, and ApplyChanges writes the page back. TestSite gives the controls
 * their ambient font and records the names of changed properties, which shows the order of the
 * writes. Edits are kept on the page until ApplyChanges runs, and the changed flag tells whether
 * there are any.
 */
#include "kelvo/widgets/Hyperlink.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "WidgetTestSupport.h"
#include "kelvo/platform/Error.h"
#include "kelvo/widgets/axHyperControlP.h"

using kelvo::widgets::axHyperControlP;
using kelvo::widgets::Hyperlink;
namespace kw = kelvo::widgets;

namespace {

// Members are destroyed in reverse order: first the page, then the controls it was shown, and last
// the site the controls report to. Keep this order when adding members.
struct PageFixture : ::testing::Test {
    kvtest::TestSite site;
    std::vector<std::unique_ptr<axHyperControlP>> controls;
    Hyperlink page;

    PageFixture() { page.show(); }
    // Controls with distinct settings: URL, caption, position.
    QList<axHyperControlP*> Make(int n) {
        QList<axHyperControlP*> out;
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<axHyperControlP>();
            // The site comes before InitProperties, because the starting font name is taken from
            // the site's ambient font.
            c->SetSite(&site);
            c->InitProperties();
            c->SetURL(QStringLiteral("https://example.org/%1").arg(i));
            c->SetCaption(QStringLiteral("Caption %1").arg(i));
            // Five controls cover the five positions; the one with index 4 gets hlRight.
            c->SetLabelPosition(i % 5);
            out << c.get();
            // The fixture owns the controls and the returned list only points to them. Moving the
            // owner leaves the control at its address, so the pointers stay good until controls is
            // cleared.
            controls.push_back(std::move(c));
        }
        return out;
    }
};

using PageTest = PageFixture;

TEST_F(PageTest, ControlsCarryTheirCaptionsAccessKeysAndPlaces) {
    // What one control of the page must look like. The rectangle is in pixels at 96 per inch,
    // where a pixel is 15 twips: 240 twips make 16.
    struct Item {
        QWidget* w;
        const char* name;
        QString text;
        QRect px;  // twips / 15
    };
    const Item items[] = {
        {page.chkEnabled(), "chkEnabled", page.chkEnabled()->text(), {16, 16, 100, 19}},
        {page.chkHyperlinkUnderlined(),
         "chkHyperlinkUnderlined",
         page.chkHyperlinkUnderlined()->text(),
         {208, 16, 156, 19}},
        {page.lblCaption(), "lblCaption", page.lblCaption()->text(), {6, 50, 180, 16}},
        {page.txtCaption(), "txtCaption", "", {6, 69, 180, 22}},
        {page.lblURL(), "lblURL", page.lblURL()->text(), {6, 93, 180, 16}},
        {page.txtURL(), "txtURL", "", {6, 112, 180, 22}},
        {page.lblFontName(), "lblFontName", page.lblFontName()->text(), {6, 137, 180, 16}},
        {page.txtFontName(), "txtFontName", "", {8, 155, 180, 22}},
        {page.lblFontSize(), "lblFontSize", page.lblFontSize()->text(), {6, 180, 180, 16}},
        {page.txtFontSize(), "txtFontSize", "", {6, 199, 180, 22}},
        {page.fraPosition(), "fraPosition", page.fraPosition()->title(), {208, 64, 177, 153}},
    };
    // Runs parallel to items, so both lists must keep the same order. Text boxes have no caption
    // and are given "" in both.
    const char* texts[] = {"&Enabled",     "H&yperlinkUnderlined",
                           "&Caption:",    "",
                           "&URL:",        "",
                           "Font&Name:",   "",
                           "Font&Size:",   "",
                           "LabelPosition"};
    for (size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(items[i].name);
        EXPECT_EQ(items[i].w->objectName(), items[i].name);
        EXPECT_EQ(items[i].text, texts[i]);
        EXPECT_EQ(items[i].w->geometry(), items[i].px);
    }
    const char* options[] = {"&Hidden", "Abo&ve", "&Below", "&Left", "&Right"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(page.optLabelPosition(i)->text(), options[i]);
        EXPECT_EQ(page.optLabelPosition(i)->parentWidget(), page.fraPosition());
        EXPECT_EQ(page.optLabelPosition(i)->property("Index").toInt(), i);
        // The place is relative to the frame, with one option every 24 pixels: index 2 sits at 24
        // + 48 = 72.
        EXPECT_EQ(page.optLabelPosition(i)->geometry(), QRect(24, 24 + 24 * i, 81, 17));
    }
    EXPECT_EQ(page.size(), QSize(395, 233));
    // A label's access key leads to its box.
    EXPECT_EQ(page.lblURL()->buddy(), page.txtURL());
    EXPECT_EQ(page.lblCaption()->buddy(), page.txtCaption());
    EXPECT_EQ(page.lblFontName()->buddy(), page.txtFontName());
    EXPECT_EQ(page.lblFontSize()->buddy(), page.txtFontSize());
}

// TabOrder lists 16 widgets: six switches and boxes, five options, and then the frame and four
// labels, which Tab does not stop at.
TEST_F(PageTest, TabGoesThroughSwitchesBoxesAndOptionsInOrder) {
    const QStringList expected = {"chkEnabled",  "chkHyperlinkUnderlined",
                                  "txtCaption",  "txtURL",
                                  "txtFontName", "txtFontSize"};
    QStringList names;
    for (QWidget* w : page.TabOrder()) names << w->objectName();
    EXPECT_EQ(names.mid(0, 6), expected);
    // The five options share one object name; their Index property tells them apart.
    EXPECT_EQ(names.mid(6, 5), QStringList(5, "optLabelPosition"));
    EXPECT_EQ(names.mid(11),
              QStringList({"fraPosition", "lblCaption", "lblURL", "lblFontName", "lblFontSize"}));
    // Tab moves through the focusable ones in that order.
    page.SelectionChanged(Make(1));
    QList<QWidget*> chain;
    // Follows Qt's own focus chain once around from the first switch and keeps the widgets that
    // accept Tab. The chain is a ring, so the loop ends on coming back to the start or after 11
    // hits.
    QWidget* w = page.chkEnabled();
    do {
        if (w->focusPolicy() & Qt::TabFocus) chain << w;
        w = w->nextInFocusChain();
    } while (w != page.chkEnabled() && chain.size() < 11);
    EXPECT_EQ(chain, page.TabOrder().mid(0, 11));
}

// Uses the last of five controls, so that its address, caption and position differ from those of
// the first and a page that always read the first would be noticed.
TEST_F(PageTest, OneSelectedControlFillsEveryBox) {
    auto sel = Make(5);
    sel[4]->SetHyperlinkUnderlined(false);
    sel[4]->SetEnabled(false);
    sel[4]->SetFontSize(12.5);
    page.SelectionChanged({sel[4]});
    EXPECT_EQ(page.txtURL()->text(), "https://example.org/4");
    EXPECT_EQ(page.txtCaption()->text(), "Caption 4");
    EXPECT_TRUE(page.txtURL()->isEnabled());
    EXPECT_EQ(page.txtURL()->palette().color(QPalette::Base), QColor(255, 255, 255));
    EXPECT_FALSE(page.chkEnabled()->isChecked());
    EXPECT_FALSE(page.chkHyperlinkUnderlined()->isChecked());
    EXPECT_EQ(page.txtFontSize()->text(), "12.5");
    EXPECT_EQ(page.txtFontName()->text(), site.ambient.family());
    EXPECT_TRUE(page.optLabelPosition(axHyperControlP::hlRight)->isChecked());  // "&Right"
    EXPECT_EQ(page.ChosenPosition(), 4);
    // Filling the boxes from a selection changes their text too, but must not count as an edit.
    EXPECT_FALSE(page.Changed());
}

TEST_F(PageTest, EditsSetTheChangedFlag) {
    page.SelectionChanged(Make(1));
    QSignalSpy spy(&page, &Hyperlink::ChangedChanged);
    page.txtFontName()->setText(QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(page.Changed());
    // The signal is sent once, when the flag goes from false to true.
    EXPECT_EQ(spy.count(), 1);
    page.ApplyChanges();
    EXPECT_FALSE(page.Changed());
    QTest::mouseClick(page.chkEnabled(), Qt::LeftButton);
    EXPECT_TRUE(page.Changed());
    // Lowers the flag by hand, so that the next click has to raise it on its own.
    page.SetChanged(false);
    QTest::mouseClick(page.optLabelPosition(2), Qt::LeftButton);
    EXPECT_TRUE(page.Changed());
    EXPECT_EQ(page.ChosenPosition(), 2);
}

TEST_F(PageTest, ApplyToOneControlWritesEverything) {
    auto sel = Make(1);
    page.SelectionChanged(sel);
    page.txtURL()->setText(QStringLiteral("https://kelvo.example/"));
    page.txtCaption()->setText(QStringLiteral("Home page"));
    page.txtFontSize()->setText(QStringLiteral("14"));
    page.txtFontName()->setText(QStringLiteral("DejaVu Serif"));
    page.chkHyperlinkUnderlined()->setChecked(false);
    QTest::mouseClick(page.optLabelPosition(3), Qt::LeftButton);
    // Drops the names recorded while Make set up the control, leaving only the writes of
    // ApplyChanges.
    site.changes.clear();
    page.ApplyChanges();
    // The order is part of the check, as it decides what is already written if a value fails.
    // Enabled appears although the test never touched it, so properties are written whether they
    // were edited or not.
    EXPECT_EQ(site.changes, QStringList({"URL", "Caption", "HyperlinkUnderlined", "FontSize",
                                         "FontName", "Enabled", "LabelPosition"}));
    EXPECT_EQ(sel[0]->URL(), "https://kelvo.example/");
    EXPECT_EQ(sel[0]->Caption(), "Home page");
    EXPECT_DOUBLE_EQ(sel[0]->FontSize(), 14);
    EXPECT_EQ(sel[0]->FontName(), "DejaVu Serif");
    EXPECT_FALSE(sel[0]->HyperlinkUnderlined());
    EXPECT_EQ(sel[0]->LabelPosition(), axHyperControlP::hlLeft);
}

// With two controls selected, address and caption are emptied, disabled and left out when
// applying. The other properties show the first control's values and go to both.
TEST_F(PageTest, SeveralControlsLeaveAddressAndCaptionAlone) {
    auto sel = Make(2);
    page.SelectionChanged(sel);
    EXPECT_TRUE(page.txtURL()->text().isEmpty());
    EXPECT_TRUE(page.txtCaption()->text().isEmpty());
    EXPECT_FALSE(page.txtURL()->isEnabled());
    EXPECT_FALSE(page.txtCaption()->isEnabled());
    EXPECT_EQ(page.txtCaption()->palette().color(QPalette::Base),
              kw::ColorFromValue(kw::kSysButtonFace));
    EXPECT_TRUE(page.optLabelPosition(0)->isChecked());  // the first control's
    // Nothing was edited, yet applying still writes: the second control's position goes from 1 to
    // 0.
    page.ApplyChanges();
    EXPECT_EQ(sel[0]->URL(), "https://example.org/0");
    EXPECT_EQ(sel[1]->URL(), "https://example.org/1");
    EXPECT_EQ(sel[1]->Caption(), "Caption 1");
    EXPECT_EQ(sel[1]->LabelPosition(), 0);  // took the first control's position
    // Back to one control: the boxes come back.
    page.SelectionChanged({sel[1]});
    // The boxes must not stay disabled from the earlier selection of two.
    EXPECT_TRUE(page.txtURL()->isEnabled());
    EXPECT_EQ(page.txtURL()->text(), "https://example.org/1");
}

TEST_F(PageTest, FontSizeAppliedToThreeControls) {
    auto sel = Make(3);
    page.SelectionChanged(sel);
    page.txtFontSize()->setText(QStringLiteral("12"));
    page.ApplyChanges();
    // Each selected control gets the size, not just the first, whose values the page shows.
    for (auto* c : sel) EXPECT_DOUBLE_EQ(c->FontSize(), 12);
}

// The writes go control by control in a fixed order, with underlining before the font size and the
// font name after it. The bad size therefore leaves the first control half written and the others
// as they were.
TEST_F(PageTest, FontSizeThatIsNoNumberStopsApplyAtTheFirstControl) {
    // An empty box is refused just like a word; it does not mean zero or "leave as it is".
    for (const char* bad : {"twelve", ""}) {
        SCOPED_TRACE(bad);
        auto sel = Make(3);
        page.SelectionChanged(sel);
        page.chkHyperlinkUnderlined()->setChecked(false);
        page.txtFontName()->setText(QStringLiteral("DejaVu Serif"));
        page.txtFontSize()->setText(QString::fromLatin1(bad));
        try {
            // Has to throw; if it returns, the next line records the failure.
            page.ApplyChanges();
            ADD_FAILURE() << "applied";
        } catch (const kelvo::Error& e) {
            EXPECT_EQ(e.Number(), kelvo::err::kTypeMismatch);
        }
        EXPECT_FALSE(sel[0]->HyperlinkUnderlined());  // written before the failure
        EXPECT_NE(sel[0]->FontName(), "DejaVu Serif");
        EXPECT_TRUE(sel[1]->HyperlinkUnderlined());  // never reached
        // The flag stays up because ApplyChanges did not reach its end, so the edits still count
        // as not applied.
        EXPECT_TRUE(page.Changed());
        // Deletes this round's controls, after which sel points to nothing usable; the next round
        // makes its own three.
        controls.clear();
    }
}

}  // namespace
