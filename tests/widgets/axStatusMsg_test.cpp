/*
 * Exercises a message control, an icon beside a word-wrapped text, through its setters, its two
 * child widgets and the signals it raises. A shared fixture hands each test a control that has a
 * site, has its initial properties and is visible, and the site's change list records what the
 * test then alters. Geometry tests change icon, centring or size and compare where the children
 * land. Event tests send mouse and key input to the surface or to a child and count the signals.
 * Settings tests pass a bag through writing and then reading, with a second control showing what
 * survives.
 */
#include "kelvo/widgets/axStatusMsg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "WidgetTestSupport.h"
#include "kelvo/platform/Error.h"

using kelvo::widgets::axStatusMsg;
namespace kw = kelvo::widgets;

namespace {

// The site is declared before the control, so it is destroyed after it and the control's pointer
// to it stays valid. Clearing the change list last drops what set-up recorded, so tests see only
// their own changes.
struct StatusMsgFixture : ::testing::Test {
    kvtest::TestSite site;
    axStatusMsg ctl;
    StatusMsgFixture() {
        ctl.SetSite(&site);
        ctl.InitProperties();
        ctl.show();  // a hidden widget hears of its resizes only when shown
        site.changes.clear();
    }
};

using StatusMsgTest = StatusMsgFixture;

TEST_F(StatusMsgTest, NewControlShowsSmallInformationIconTopLeftAndTextFromPixel20) {
    EXPECT_EQ(ctl.StatusIcon(), 123);
    EXPECT_FALSE(ctl.VerticallyCenterIcon());
    EXPECT_EQ(ctl.size(), QSize(211, 48));
    EXPECT_EQ(ctl.imgStatus()->geometry(), QRect(0, 0, 32, 32));
    // The text starts at 20 although the icon widget reaches to 32. The 12 shared pixels show no
    // clash because a small icon paints only its top left 16 by 16.
    EXPECT_EQ(ctl.lblStatus()->geometry(), QRect(20, 0, 211 - 20, 48));
    EXPECT_TRUE(ctl.lblStatus()->wordWrap());
    EXPECT_EQ(ctl.imgStatus()->objectName(), "imgStatus");
    EXPECT_EQ(ctl.lblStatus()->objectName(), "lblStatus");
}

// One row of input (icon, centre, height) with the expected icon top and text edge.
struct LayoutCase {
    int icon;
    bool centre;
    int height;
    int iconTop;
    int textLeft;
};

// The parameter interface is added beside the fixture because TestWithParam would bring in a
// second Test base.
class StatusMsgLayout : public StatusMsgFixture,
                        public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(StatusMsgLayout, PlacesIconAndText) {
    const LayoutCase c = GetParam();
    // The resize comes first, so each setter has to rerun the layout itself; no later resize would
    // do it.
    ctl.resize(300, c.height);
    ctl.SetStatusIcon(c.icon);
    ctl.SetVerticallyCenterIcon(c.centre);
    EXPECT_EQ(ctl.imgStatus()->pos(), QPoint(0, c.iconTop));
    EXPECT_EQ(ctl.imgStatus()->size(), QSize(32, 32));
    EXPECT_EQ(ctl.lblStatus()->geometry(), QRect(c.textLeft, 0, 300 - c.textLeft, c.height));
}

// Icons below 120 fill 32 pixels and those above 120 fill 16, and centring uses the painted size.
// Height 48 gives 48/2 - 16 = 8 for icon 101 but 48/2 - 8 = 16 for 121. The text edge follows the
// icon's size alone: 36 for large, 20 for small.
INSTANTIATE_TEST_SUITE_P(
    Icons, StatusMsgLayout,
    ::testing::Values(LayoutCase{123, false, 48, 0, 20}, LayoutCase{101, true, 48, 8, 36},
                      LayoutCase{121, true, 48, 16, 20}, LayoutCase{104, false, 48, 0, 36},
                      LayoutCase{124, true, 80, 32, 20}, LayoutCase{102, true, 100, 34, 36}));

TEST_F(StatusMsgTest, ResizeRerunsTheLayout) {
    ctl.SetVerticallyCenterIcon(true);
    ctl.resize(150, 100);
    // 50 - 8 = 42: half the height less half of the 16 painted pixels, not half of the 32 pixel
    // widget.
    EXPECT_EQ(ctl.imgStatus()->y(), 100 / 2 - 32 / 4);
    EXPECT_EQ(ctl.lblStatus()->geometry(), QRect(20, 0, 130, 100));
}

// 20 - 36 would be -16, so the width has to stop at zero while the text edge stays at 36.
TEST_F(StatusMsgTest, ControlNarrowerThanTheTextEdgeGivesTheTextNoWidth) {
    ctl.SetStatusIcon(101);
    ctl.resize(20, 48);
    EXPECT_EQ(ctl.lblStatus()->x(), 36);
    EXPECT_EQ(ctl.lblStatus()->width(), 0);
}

TEST_F(StatusMsgTest, EveryIconIs32By32AndSmallOnesOnlyFillTheirTopLeftQuarter) {
    for (int id : {101, 102, 103, 104, 121, 122, 123, 124}) {
        SCOPED_TRACE(id);
        const QImage img = axStatusMsg::IconImage(id).convertToFormat(QImage::Format_ARGB32);
        // A wrong size ends the whole test here, before the loops below read pixels outside the
        // image.
        ASSERT_EQ(img.size(), QSize(32, 32));
        bool outside = false, inside = false;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool opaque = qAlpha(img.pixel(x, y)) != 0;
                if (x < 16 && y < 16)
                    inside |= opaque;
                else
                    outside |= opaque;
            }
        EXPECT_TRUE(inside);
        // A large icon must paint something beyond the quarter, a small one nothing at all.
        EXPECT_EQ(outside, id < 120);
    }
}

TEST_F(StatusMsgTest, UnknownIconFailsWithResourceNotFoundAndKeepsPictureAndLayout) {
    ctl.SetStatusIcon(101);
    ctl.SetVerticallyCenterIcon(true);
    // The two setters above have recorded their changes; the list must be empty to show that the
    // failing call adds none.
    site.changes.clear();
    // The cache key identifies a pixmap's contents, so an equal key afterwards means the picture
    // was not replaced.
    const qint64 before = ctl.imgStatus()->pixmap().cacheKey();
    try {
        ctl.SetStatusIcon(105);
        FAIL() << "no error";
    } catch (const kelvo::Error& e) {
        EXPECT_EQ(e.Number(), kw::kResourceNotFound);
        EXPECT_NE(e.Description().find("105"), std::string::npos);
    }
    EXPECT_EQ(ctl.StatusIcon(), 105);  // stored before the load failed
    EXPECT_EQ(ctl.imgStatus()->pixmap().cacheKey(), before);
    // 8 and 36 are the values of the centred large icon at height 48, left from icon 101.
    EXPECT_EQ(ctl.imgStatus()->y(), 8);
    EXPECT_EQ(ctl.lblStatus()->x(), 36);
    EXPECT_TRUE(site.changes.isEmpty());
}

// The label keeps a palette colour of its own, so it does not inherit the surface's foreground.
// Colour values hold red in the low byte, hence 0x0000FF against QColor(255, 0, 0).
TEST_F(StatusMsgTest, ForeColorColoursTheSurfaceButNotTheMessageText) {
    const QColor textBefore = ctl.lblStatus()->palette().color(QPalette::WindowText);
    ctl.SetForeColor(0x0000FF);  // red
    EXPECT_EQ(ctl.ForeColor(), 0x0000FFu);
    EXPECT_EQ(ctl.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(ctl.lblStatus()->palette().color(QPalette::WindowText), textBefore);
    EXPECT_EQ(textBefore, kw::ColorFromValue(kw::kSysButtonText));
}

TEST_F(StatusMsgTest, BackColorIsTheSurfacesAndBackStyleReachesTheLabel) {
    ctl.SetBackColor(0x00FF00);
    EXPECT_EQ(ctl.palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(ctl.lblStatus()->palette().color(QPalette::Window),
              kw::ColorFromValue(kw::kSysButtonFace));
    // A new control is opaque, so the label fills its background until style 0 switches off both
    // fills.
    EXPECT_TRUE(ctl.lblStatus()->autoFillBackground());
    ctl.SetBackStyle(0);
    EXPECT_FALSE(ctl.autoFillBackground());
    EXPECT_FALSE(ctl.lblStatus()->autoFillBackground());
}

// The list must match the call order exactly, with one entry for each setter. The assignment by
// name comes after that comparison, so it cannot disturb it.
TEST_F(StatusMsgTest, EveryPropertyReadsBackAndMarksItselfChanged) {
    QFont f(QStringLiteral("DejaVu Serif"), 14);
    ctl.SetBackColor(1);
    ctl.SetForeColor(2);
    ctl.SetEnabled(false);
    ctl.SetFont(f);
    ctl.SetBackStyle(0);
    ctl.SetStatusIcon(122);
    ctl.SetVerticallyCenterIcon(true);
    ctl.SetCaption(QStringLiteral("Note"));
    EXPECT_EQ(site.changes, QStringList({"BackColor", "ForeColor", "Enabled", "Font", "BackStyle",
                                         "StatusIcon", "VerticallyCenterIcon", "Caption"}));
    EXPECT_EQ(ctl.BackColor(), 1u);
    EXPECT_EQ(ctl.ForeColor(), 2u);
    EXPECT_FALSE(ctl.Enabled());
    EXPECT_EQ(ctl.Font().family(), f.family());
    EXPECT_EQ(ctl.lblStatus()->font().pointSize(), 14);
    EXPECT_EQ(ctl.BackStyle(), 0);
    EXPECT_EQ(ctl.StatusIcon(), 122);
    EXPECT_TRUE(ctl.VerticallyCenterIcon());
    EXPECT_EQ(ctl.lblStatus()->text(), "Note");
    // The same properties by their names, as a caller without the header sets them.
    EXPECT_TRUE(ctl.setProperty("Caption", QStringLiteral("By name")));
    EXPECT_EQ(ctl.property("Caption").toString(), "By name");
    EXPECT_EQ(ctl.property("StatusIcon").toInt(), 122);
}

TEST_F(StatusMsgTest, EventsComeFromTheSurfaceOnly) {
    ctl.resize(211, 48);
    ctl.show();
    QSignalSpy click(&ctl, &axStatusMsg::Click);
    QSignalSpy down(&ctl, &axStatusMsg::MouseDown);
    QSignalSpy up(&ctl, &axStatusMsg::MouseUp);
    QSignalSpy dbl(&ctl, &axStatusMsg::DblClick);

    // Qt offers a mouse event that a child ignores to its parent, so a count of zero shows that
    // the children keep their clicks.
    QTest::mouseClick(ctl.lblStatus(), Qt::LeftButton, {}, QPoint(50, 10));  // on the text
    QTest::mouseClick(ctl.imgStatus(), Qt::LeftButton, {}, QPoint(5, 5));    // on the icon
    EXPECT_EQ(click.count(), 0);
    EXPECT_EQ(down.count(), 0);

    // (5, 40) lies below the icon, which covers rows 0 to 31, and left of the text, which starts
    // at 20.
    QTest::mouseClick(&ctl, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 40));  // free surface
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down[0][0].toInt(), 2);  // right button
    EXPECT_EQ(down[0][1].toInt(), 1);  // shift
    EXPECT_FLOAT_EQ(down[0][2].toFloat(), 5);
    EXPECT_FLOAT_EQ(down[0][3].toFloat(), 40);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(click.count(), 1);

    QTest::mouseDClick(&ctl, Qt::LeftButton, {}, QPoint(5, 40));
    EXPECT_EQ(dbl.count(), 1);

    // Moves without a button: over the text they stay there, over the surface they are raised.
    QSignalSpy move(&ctl, &axStatusMsg::MouseMove);
    // Sending the event directly delivers it before the call returns, so the count can be read at
    // once and the real cursor plays no part.
    auto moveOver = [](QWidget* w, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    moveOver(ctl.lblStatus(), QPoint(10, 10));
    EXPECT_EQ(move.count(), 0);
    // Qt delivers moves with no button held only to widgets with mouse tracking, so this also
    // shows that the surface has it on.
    moveOver(&ctl, QPoint(6, 41));
    ASSERT_EQ(move.count(), 1);
    EXPECT_EQ(move[0][0].toInt(), 0);
    EXPECT_FLOAT_EQ(move[0][2].toFloat(), 6);
}

TEST_F(StatusMsgTest, KeysRaiseKeyDownKeyPressAndKeyUp) {
    ctl.show();
    QSignalSpy kd(&ctl, &axStatusMsg::KeyDown);
    QSignalSpy kp(&ctl, &axStatusMsg::KeyPress);
    QSignalSpy ku(&ctl, &axStatusMsg::KeyUp);
    QTest::keyClick(&ctl, Qt::Key_A, Qt::ShiftModifier);  // Shift down, A, A up, Shift up
    ASSERT_EQ(kd.count(), 2);
    EXPECT_EQ(kd[0][0].toInt(), 16);
    EXPECT_EQ(kd[1][0].toInt(), 65);
    EXPECT_EQ(kd[1][1].toInt(), 1);
    EXPECT_EQ(ku.count(), 2);
    // The shifted A above may have left a character here; the counts below start from zero.
    kp.clear();
    QTest::keyClick(&ctl, 'a');
    EXPECT_EQ(kd.last()[0].toInt(), 65);  // the key's code, upper case
    ASSERT_EQ(kp.count(), 1);
    EXPECT_EQ(kp[0][0].toInt(), 'a');  // the character typed
    QTest::keyClick(&ctl, Qt::Key_F5);
    EXPECT_EQ(kd.last()[0].toInt(), 116);
    EXPECT_EQ(kp.count(), 1);  // no character
}

TEST_F(StatusMsgTest, SettingsAreWrittenInOrderWithoutDefaultsAndReadBack) {
    // The bag lists each name it is offered in writes, but keeps in stored only values that differ
    // from their default.
    kvtest::RecordingBag bag;
    ctl.WriteProperties(bag);
    const QStringList order = {"BackColor",
                               "ForeColor",
                               "Enabled",
                               "Font",
                               "BackStyle",
                               "StatusIcon",
                               "VerticallyCenterIcon",
                               "Caption"};
    EXPECT_EQ(bag.writes, order);
    EXPECT_TRUE(bag.stored.isEmpty()) << "a new control has only defaults";

    ctl.SetCaption(QStringLiteral("Saved"));
    ctl.SetStatusIcon(102);
    ctl.WriteProperties(bag);
    // Stored names come back alphabetically, unlike the order in which they were written.
    EXPECT_EQ(bag.stored.keys(), QStringList({"Caption", "StatusIcon"}));

    kvtest::TestSite site2;
    axStatusMsg other;
    other.SetSite(&site2);
    // This control never had InitProperties, so reading alone must supply each default, such as
    // the font from its own site.
    other.ReadProperties(bag);
    EXPECT_EQ(bag.reads, order);
    EXPECT_EQ(other.Caption(), "Saved");
    EXPECT_EQ(other.StatusIcon(), 102);
    EXPECT_EQ(other.lblStatus()->x(), 36);  // the icon was loaded and laid out
    EXPECT_EQ(other.Font(), site2.ambient);
    EXPECT_EQ(other.BackColor(), kw::kSysButtonFace);
}

// 7 is no icon, and Caption is read after StatusIcon. The error therefore has to be held back
// until the remaining settings are in.
TEST_F(StatusMsgTest, DamagedIconSettingStillLetsTheOtherSettingsLoad) {
    kvtest::RecordingBag bag;
    bag.stored = {{"StatusIcon", 7}, {"Caption", QStringLiteral("after the icon")}};
    axStatusMsg other;
    other.SetSite(&site);
    EXPECT_THROW(other.ReadProperties(bag), kelvo::Error);
    EXPECT_EQ(other.Caption(), "after the icon");
}

}  // namespace
