/*
 * Drives the hyperlink control through a scripted container and checks what it shows, which
 * signals it raises and what it asks the container to do. The fixture joins a site and a control,
 * sets the initial properties and shows the control; mouse events then go straight to its two
 * labels, while signal spies and the site's lists record the outcome. Tests that need the site set
 * up differently, or the changes made during initialization, build their own pair. Sizes are
 * mostly in twips, at 15 to the pixel unless a test changes the site.
 */
#include "kelvo/widgets/axHyperControlP.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "WidgetTestSupport.h"
#include "kelvo/platform/Error.h"

using kelvo::widgets::axHyperControlP;
namespace kw = kelvo::widgets;

namespace {

// The control is expected to colour its labels through the WindowText role of the palette, so a
// colour set in another way would not be seen here.
QColor TextColour(const QLabel* l) {
    return l->palette().color(QPalette::WindowText);
}

// The pointer moving over `w` with no button down (sent straight to the
// widget: a window-system move at an unchanged position would be dropped).
void MoveOver(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The site is declared before the control and is therefore destroyed after it, so the control's
// pointer to it stays valid for the control's whole life.
struct HyperFixture : ::testing::Test {
    kvtest::TestSite site;
    axHyperControlP ctl;
    HyperFixture() {
        // The site must be set before the initial properties, which take the caption and the font
        // from it. Showing the control lets the tests ask whether a label is visible, since a
        // child of a hidden parent never is. Clearing the changes last leaves each test with only
        // those it causes.
        ctl.SetSite(&site);
        ctl.InitProperties();
        ctl.show();
        site.changes.clear();
    }
    // Moves the pointer onto the link and releases a click there.
    void ClickLink() {
        // On an active link this move starts the tracking before the button events arrive. On
        // plain text it does not, and the same click then comes out as the Click signal.
        MoveOver(ctl.lblHyperlink(), QPoint(3, 3));
        QTest::mouseClick(ctl.lblHyperlink(), Qt::LeftButton, {}, QPoint(3, 3));
    }
};

using HyperTest = HyperFixture;

TEST_F(HyperTest, NewControlTakesInstanceNameAmbientFontAndShowsItsDesignLink) {
    EXPECT_EQ(ctl.Caption(), site.name);
    EXPECT_EQ(ctl.FontName(), site.ambient.family());
    EXPECT_DOUBLE_EQ(ctl.FontSize(), 10);
    EXPECT_EQ(ctl.BackColor(), kw::kSysButtonFace);
    EXPECT_EQ(ctl.ForeColor(), kw::kSysButtonText);
    EXPECT_EQ(ctl.LabelPosition(), axHyperControlP::hlAbove);
    EXPECT_TRUE(ctl.Enabled());
    EXPECT_EQ(ctl.HyperlinkColor(), 0xFF0000u);
    EXPECT_EQ(ctl.HyperlinkClickedColor(), 0xFF00FFu);
    EXPECT_TRUE(ctl.HyperlinkUnderlined());
    // The initial address has no double slash, so a new control shows it as plain text and the
    // link is not active.
    EXPECT_EQ(ctl.URL(), "lblHyperlink");
    EXPECT_FALSE(ctl.LinkActive());
    EXPECT_EQ(ctl.lblHLLabel()->objectName(), "lblHLLabel");
    EXPECT_EQ(ctl.lblHyperlink()->objectName(), "lblHyperlink");
    EXPECT_DOUBLE_EQ(ctl.WidthTwips(), 4080);
    EXPECT_DOUBLE_EQ(ctl.HeightTwips(), 1140);
}

// Uses its own site because the fixture clears the changes. The whole list is compared, so a
// property added, dropped or moved in InitProperties fails here; URL is not among those announced.
TEST(HyperInit, InitialPropertiesRunInTheirOrder) {
    kvtest::TestSite site;
    axHyperControlP ctl;
    ctl.SetSite(&site);
    ctl.InitProperties();
    EXPECT_EQ(site.changes, QStringList({"Caption", "Font", "FontName", "FontSize", "BackColor",
                                         "ForeColor", "LabelPosition", "Enabled", "HyperlinkColor",
                                         "HyperlinkClickedColor", "HyperlinkUnderlined"}));
}

// One address with the expected result: shown is the text after trimming, active tells whether it
// counts as a link, and underline is the font expected on the label. The underline needs both an
// active link and the switch turned on.
struct LinkCase {
    const char* url;
    bool underlined;  // HyperlinkUnderlined
    const char* shown;
    bool active;
    bool underline;
};

class HyperShowLink : public HyperFixture, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(HyperShowLink, ShowsTheTrimmedAddressAsLinkOnlyWithDoubleSlash) {
    const LinkCase c = GetParam();
    // Green differs from the link's blue and from the initial text colour, so the check can tell
    // which of the two colours the label took.
    ctl.SetForeColor(0x00FF00);
    ctl.SetHyperlinkUnderlined(c.underlined);
    ctl.SetURL(QString::fromUtf8(c.url));
    EXPECT_EQ(ctl.URL(), QString::fromUtf8(c.shown));
    EXPECT_EQ(ctl.LinkActive(), c.active);
    EXPECT_EQ(ctl.lblHyperlink()->font().underline(), c.underline);
    EXPECT_EQ(TextColour(ctl.lblHyperlink()), c.active ? QColor(0, 0, 255) : QColor(0, 255, 0));
    // The untrimmed address is the caption's tooltip.
    EXPECT_EQ(ctl.lblHLLabel()->toolTip(), QString::fromUtf8(c.url));
}

// A double slash anywhere makes a link: "//share" is one without any scheme, "http:/one-slash" is
// not. Trimming removes spaces only, so the last case loses its trailing space and keeps its
// leading tab.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HyperShowLink,
    ::testing::Values(LinkCase{"Hyperlink", true, "Hyperlink", false, false},
                      LinkCase{"  https://example.org/  ", true, "https://example.org/", true,
                               true},
                      LinkCase{"https://example.org/", false, "https://example.org/", true, false},
                      LinkCase{"//share", true, "//share", true, true},
                      LinkCase{"http:/one-slash", true, "http:/one-slash", false, false},
                      LinkCase{"\tfile://x ", true, "\tfile://x", true, true}));

TEST_F(HyperTest, ChangeEventsFollowTheTextsOfTheLabels) {
    QSignalSpy change(&ctl, &axHyperControlP::Change);
    QSignalSpy changeLabel(&ctl, &axHyperControlP::ChangeLabel);
    ctl.SetURL(QStringLiteral("https://a.example/"));
    // The comparison is made on the trimmed text, so this call changes the tooltip at most and
    // raises no second Change.
    ctl.SetURL(QStringLiteral(" https://a.example/ "));  // same text once trimmed
    ctl.SetCaption(QStringLiteral("Home"));
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(changeLabel.count(), 1);
}

TEST_F(HyperTest, SuccessfulLaunchShowsClickedColourRaisesLaunchedOnceAndRestoresPointer) {
    ctl.SetURL(QStringLiteral("https://example.org/"));
    QSignalSpy launched(&ctl, &axHyperControlP::Launched);
    QSignalSpy click(&ctl, &axHyperControlP::Click);
    std::optional<Qt::CursorShape> during;
    // The site calls this from within the navigation, the only moment at which the waiting pointer
    // can be observed. If no override cursor is set, during stays empty and the comparison below
    // fails.
    site.duringNavigation = [&] {
        if (QGuiApplication::overrideCursor()) during = QGuiApplication::overrideCursor()->shape();
    };
    MoveOver(ctl.lblHyperlink(), QPoint(3, 3));
    EXPECT_TRUE(ctl.Tracking());
    EXPECT_EQ(ctl.lblHyperlink()->cursor().shape(), Qt::BitmapCursor);  // the hand
    QTest::mouseClick(ctl.lblHyperlink(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(site.navigated, QStringList({"https://example.org/"}));
    EXPECT_EQ(during, Qt::WaitCursor);
    // Null means that Qt's stack of override cursors is empty, so each cursor set for the launch
    // has been taken off again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(launched.count(), 1);
    EXPECT_TRUE(ctl.Visited());
    // Tracking ends with the launch although the pointer is still over the link.
    EXPECT_FALSE(ctl.Tracking());
    EXPECT_EQ(TextColour(ctl.lblHyperlink()), QColor(255, 0, 255));
    EXPECT_EQ(click.count(), 0);  // the link held the mouse
}

TEST_F(HyperTest, FailedLaunchChangesNothingAndRestoresPointer) {
    ctl.SetURL(QStringLiteral("https://example.org/"));
    site.navigationSucceeds = false;
    QSignalSpy launched(&ctl, &axHyperControlP::Launched);
    ClickLink();
    // The launch was tried once; only its result keeps the control from raising Launched and
    // taking the clicked colour. The pointer must be restored on this path as well.
    EXPECT_EQ(site.navigated.size(), 1);
    EXPECT_EQ(launched.count(), 0);
    EXPECT_FALSE(ctl.Visited());
    EXPECT_EQ(TextColour(ctl.lblHyperlink()), QColor(0, 0, 255));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(HyperTest, VisitedStaysForTheSameAddressAndClearsForAnother) {
    ctl.SetURL(QStringLiteral("https://example.org/"));
    ClickLink();
    ASSERT_TRUE(ctl.Visited());
    // The spaces make this a different string but the same trimmed address, so the visited state
    // is kept. The clicked colour is applied at once to a link already visited, and 0x00FFFF has
    // red and green in its two low bytes, hence yellow.
    ctl.SetURL(QStringLiteral("   https://example.org/ "));
    EXPECT_TRUE(ctl.Visited());
    EXPECT_EQ(TextColour(ctl.lblHyperlink()), QColor(255, 0, 255));
    ctl.SetHyperlinkClickedColor(0x00FFFF);  // yellow
    EXPECT_EQ(TextColour(ctl.lblHyperlink()), QColor(255, 255, 0));
    ctl.SetURL(QStringLiteral("https://example.com/"));
    EXPECT_FALSE(ctl.Visited());
    EXPECT_EQ(TextColour(ctl.lblHyperlink()), QColor(0, 0, 255));
}

TEST_F(HyperTest, PlainTextClickRaisesClickAndLaunchesNothing) {
    ctl.SetURL(QStringLiteral("Hyperlink"));
    QSignalSpy click(&ctl, &axHyperControlP::Click);
    QSignalSpy moves(&ctl, &axHyperControlP::MouseMove);
    ClickLink();
    EXPECT_FALSE(ctl.Tracking());
    EXPECT_GE(moves.count(), 1);  // not a link: moves are raised
    EXPECT_EQ(click.count(), 1);
    EXPECT_TRUE(site.navigated.isEmpty());
}

TEST_F(HyperTest, LeavingTheLinkEndsTrackingWithoutLaunch) {
    ctl.SetURL(QStringLiteral("https://example.org/"));
    QSignalSpy moves(&ctl, &axHyperControlP::MouseMove);
    MoveOver(ctl.lblHyperlink(), QPoint(3, 3));
    ASSERT_TRUE(ctl.Tracking());
    EXPECT_EQ(moves.count(), 0);  // tracking instead of MouseMove
    // The pointer can leave in two ways, and both must end the tracking: a move delivered to the
    // label with a position outside it, as here, and a Leave event, as below.
    MoveOver(ctl.lblHyperlink(), QPoint(-5, -5));
    EXPECT_FALSE(ctl.Tracking());
    EXPECT_EQ(ctl.lblHyperlink()->cursor().shape(), Qt::ArrowCursor);
    MoveOver(ctl.lblHyperlink(), QPoint(4, 4));
    ASSERT_TRUE(ctl.Tracking());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ctl.lblHyperlink(), &leave);
    EXPECT_FALSE(ctl.Tracking());
    EXPECT_TRUE(site.navigated.isEmpty());
}

TEST_F(HyperTest, LabelPositionOutsideZeroToFourIsRefusedWith380) {
    ctl.SetLabelPosition(axHyperControlP::hlLeft);
    // Setting the valid position was itself reported as a change. The list is emptied so that the
    // final check covers the refused values alone.
    site.changes.clear();
    // Both rectangles are kept for comparison: a refused value must leave the position, the layout
    // and the container's record as they were, so the range has to be checked before anything is
    // assigned.
    const QRectF label = ctl.LabelRectTwips(), link = ctl.LinkRectTwips();
    for (int bad : {5, -1, 100}) {
        try {
            ctl.SetLabelPosition(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const kelvo::Error& e) {
            EXPECT_EQ(e.Number(), 380);
        }
    }
    EXPECT_EQ(ctl.LabelPosition(), axHyperControlP::hlLeft);
    EXPECT_EQ(ctl.LabelRectTwips(), label);
    EXPECT_EQ(ctl.LinkRectTwips(), link);
    EXPECT_TRUE(site.changes.isEmpty());
    // By name too: the setter's error reaches the caller.
    EXPECT_THROW(ctl.setProperty("LabelPosition", 5), kelvo::Error);
}

// A position and a control size with the rectangles expected for caption and link. QRectF takes
// left, top, width and height, not the right and bottom edges.
struct PlaceCase {
    int position;
    double width, height;
    QRectF label, link;  // twips
};

class HyperLayout : public HyperFixture, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(HyperLayout, PlacesCaptionAndLinkInTwips) {
    const PlaceCase c = GetParam();
    // The size is set before the position because the side-by-side and hidden layouts take over
    // the heights that the resize gave the parts.
    ctl.ResizeTwips(c.width, c.height);
    ctl.SetLabelPosition(c.position);
    EXPECT_EQ(ctl.LabelRectTwips(), c.label);
    EXPECT_EQ(ctl.LinkRectTwips(), c.link);
    EXPECT_EQ(ctl.lblHLLabel()->isVisible(), c.position != axHyperControlP::hlHidden);
}

// The resize lays the parts out above each other first (label 0,0,W,570,
// link 0,570,W,570); side by side and hidden keep those heights.
INSTANTIATE_TEST_SUITE_P(
    Positions, HyperLayout,
    ::testing::Values(PlaceCase{1, 4000, 1140, {0, 0, 4000, 570}, {0, 570, 4000, 570}},
                      PlaceCase{2, 4000, 1140, {0, 570, 4000, 570}, {0, 0, 4000, 570}},
                      PlaceCase{3, 4000, 1140, {0, 0, 1400, 570}, {1600, 0, 2600, 570}},
                      PlaceCase{4, 4000, 1140, {2800, 0, 1400, 570}, {0, 0, 2600, 570}},
                      PlaceCase{0, 4000, 1140, {0, 0, 4000, 570}, {0, 0, 4000, 570}},
                      PlaceCase{1, 6000, 901, {0, 0, 6000, 450.5}, {0, 450.5, 6000, 450.5}}));

// The same shares in pixels: of 400, the caption takes 140, the gap 20 and the link 260, so the
// link runs from 160 to 420. QRect::right() is the last pixel inside the rectangle, hence the 1
// added to reach the edge.
TEST_F(HyperTest, SideBySidePartsOverhangTheRightEdgeInPixels) {
    ctl.ResizeTwips(6000, 600);  // 400 x 40 pixels at 15 twips per pixel
    ctl.SetLabelPosition(axHyperControlP::hlLeft);
    EXPECT_EQ(ctl.size(), QSize(400, 40));
    EXPECT_EQ(ctl.lblHLLabel()->geometry(), QRect(0, 0, 140, 20));
    EXPECT_EQ(ctl.lblHyperlink()->geometry(), QRect(160, 0, 260, 20));
    EXPECT_EQ(ctl.lblHyperlink()->geometry().right() + 1, 420);  // 5 % past the edge
    ctl.SetLabelPosition(axHyperControlP::hlRight);
    EXPECT_EQ(ctl.lblHyperlink()->geometry(), QRect(0, 0, 260, 20));
    EXPECT_EQ(ctl.lblHLLabel()->geometry().left(), 260 + 20);
}

TEST_F(HyperTest, HiddenCaptionKeepsTheLinkHeight) {
    ctl.SetLabelPosition(axHyperControlP::hlAbove);
    // The height is taken while the caption is still above the link, when each has half of the
    // control. Once the caption is hidden a resize changes only the width, so at 3000 twips high
    // the link keeps h and does not grow to 1500.
    const double h = ctl.LinkRectTwips().height();
    ctl.SetLabelPosition(axHyperControlP::hlHidden);
    EXPECT_FALSE(ctl.lblHLLabel()->isVisible());
    EXPECT_EQ(ctl.LinkRectTwips(), QRectF(0, 0, ctl.WidthTwips(), h));
    ctl.ResizeTwips(3000, 3000);
    EXPECT_EQ(ctl.LinkRectTwips(), QRectF(0, 0, 3000, h));
}

TEST(HyperPixels, ContainerWithOtherTwipsPerPixelPlacesPartsByIt) {
    kvtest::TestSite site;
    // Set before the control meets the site, so initialization already works with it. At 12 twips
    // per pixel 6000 by 1200 twips are 500 by 100 pixels, where 15 would give 400 by 80.
    site.twipsPerPixel = 12;  // 120 dots per inch
    axHyperControlP ctl;
    ctl.SetSite(&site);
    ctl.InitProperties();
    ctl.show();
    ctl.ResizeTwips(6000, 1200);
    EXPECT_EQ(ctl.size(), QSize(500, 100));
    EXPECT_EQ(ctl.lblHLLabel()->geometry(), QRect(0, 0, 500, 50));
    EXPECT_EQ(ctl.lblHyperlink()->geometry(), QRect(0, 50, 500, 50));
    ctl.resize(250, 100);  // resized in pixels: the twips follow
    // The conversion also runs the other way: 250 pixels times 12 are 3000 twips.
    EXPECT_DOUBLE_EQ(ctl.WidthTwips(), 3000);
}

// A press at a pixel position within one part, and the coordinates MouseDown must report, measured
// from the control's corner in the container's unit.
struct MouseCase {
    kw::ScaleUnit unit;
    int part;  // 0 surface, 1 caption, 2 link
    QPoint at;
    float x, y;
};

class HyperMouse : public HyperFixture, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(HyperMouse, PositionsAreInContainerUnitsRoundedDown) {
    const MouseCase c = GetParam();
    site.unit = c.unit;
    ctl.ResizeTwips(4000, 1150);  // caption 0..575, link from 575 (38.33 pixels)
    ctl.SetLabelPosition(axHyperControlP::hlAbove);
    // Text without a double slash keeps the link label from tracking the pointer, so a press on it
    // is raised as MouseDown.
    ctl.SetURL(QStringLiteral("plain text"));
    QSignalSpy down(&ctl, &axHyperControlP::MouseDown);
    QWidget* target = c.part == 0   ? static_cast<QWidget*>(&ctl)
                      : c.part == 1 ? ctl.lblHLLabel()
                                    : ctl.lblHyperlink();
    QTest::mousePress(target, Qt::LeftButton, Qt::ControlModifier, c.at);
    ASSERT_EQ(down.count(), 1);
    // The signal carries the button, the modifier keys and then x and y: 1 stands for the left
    // button and 2 for Control.
    EXPECT_EQ(down[0][0].toInt(), 1);
    EXPECT_EQ(down[0][1].toInt(), 2);
    EXPECT_FLOAT_EQ(down[0][2].toFloat(), c.x);
    EXPECT_FLOAT_EQ(down[0][3].toFloat(), c.y);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::ControlModifier, c.at);
}

// The label's own offset is added before converting. A press at (2, 1) on the link is 30 twips
// across and 575 + 15 = 590 down; in pixels 590 / 15 is 39.33, reported as 39. The caption starts
// at the corner, so (3, 4) gives 45 and 60 twips.
INSTANTIATE_TEST_SUITE_P(Units, HyperMouse,
                         ::testing::Values(MouseCase{kw::ScaleUnit::Twips, 1, {3, 4}, 45, 60},
                                           MouseCase{kw::ScaleUnit::Twips, 2, {2, 1}, 30, 590},
                                           MouseCase{kw::ScaleUnit::Pixels, 2, {2, 1}, 2, 39},
                                           MouseCase{kw::ScaleUnit::Pixels, 1, {3, 4}, 3, 4}));

TEST_F(HyperTest, CaptionClicksRaiseTheLabelEvents) {
    QSignalSpy clickLabel(&ctl, &axHyperControlP::ClickLabel);
    QSignalSpy dblLabel(&ctl, &axHyperControlP::DblClickLabel);
    QSignalSpy click(&ctl, &axHyperControlP::Click);
    QTest::mouseClick(ctl.lblHLLabel(), Qt::LeftButton, {}, QPoint(2, 2));
    // The double click adds a DblClickLabel but no second ClickLabel. Neither event reaches Click,
    // which is kept for the surface and the plain link text.
    QTest::mouseDClick(ctl.lblHLLabel(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clickLabel.count(), 1);
    EXPECT_EQ(dblLabel.count(), 1);
    EXPECT_EQ(click.count(), 0);
}

TEST_F(HyperTest, FontGoesWholeToCaptionAndByNameAndSizeToLink) {
    QFont f(QStringLiteral("DejaVu Serif"), 12);
    // Bold is the attribute that separates the two paths: the control's font keeps it, while the
    // link takes only family and size and keeps its own underline.
    f.setBold(true);
    ctl.SetURL(QStringLiteral("https://example.org/"));
    ctl.SetFont(f);
    EXPECT_TRUE(ctl.Font().bold());
    EXPECT_EQ(ctl.lblHyperlink()->font().family(), "DejaVu Serif");
    EXPECT_EQ(ctl.lblHyperlink()->font().pointSize(), 12);
    EXPECT_FALSE(ctl.lblHyperlink()->font().bold());
    EXPECT_TRUE(ctl.lblHyperlink()->font().underline());
    ctl.SetFontName(QStringLiteral("DejaVu Sans Mono"));
    ctl.SetFontSize(7.5);
    EXPECT_EQ(ctl.lblHyperlink()->font().family(), "DejaVu Sans Mono");
    // A fractional size must survive, so it is read with pointSizeF; pointSize would give a whole
    // number.
    EXPECT_DOUBLE_EQ(ctl.lblHyperlink()->font().pointSizeF(), 7.5);
    EXPECT_DOUBLE_EQ(ctl.FontSize(), 7.5);
}

TEST_F(HyperTest, AboutDoesNothingAndRefreshRepaints) {
    const QString url = ctl.URL(), caption = ctl.Caption();
    ctl.About();
    ctl.Refresh();
    EXPECT_TRUE(site.changes.isEmpty());
    EXPECT_EQ(ctl.URL(), url);
    EXPECT_EQ(ctl.Caption(), caption);
    // Calling by name succeeds only if the method is known to Qt's meta-object system, which is
    // how a caller without the class header reaches it. The class info is looked up by name in the
    // same way; a missing entry would give an empty text and fail the comparison.
    EXPECT_TRUE(QMetaObject::invokeMethod(&ctl, "About"));
    EXPECT_EQ(
        QString::fromLatin1(
            ctl.metaObject()->classInfo(ctl.metaObject()->indexOfClassInfo("DispId.URL")).value()),
        "-517");
}

TEST_F(HyperTest, SettingsOrderDefaultsAndSkippedFailures) {
    // One list serves for saving and for loading, since both must go through the properties in the
    // same order.
    const QStringList order = {"BackColor",
                               "ForeColor",
                               "Enabled",
                               "Caption",
                               "Font",
                               "FontName",
                               "FontSize",
                               "URL",
                               "LabelPosition",
                               "HyperlinkColor",
                               "HyperlinkClickedColor",
                               "HyperlinkUnderlined"};
    kvtest::RecordingBag bag;
    ctl.SetURL(QStringLiteral("https://example.org/"));
    ctl.SetLabelPosition(axHyperControlP::hlRight);
    ctl.WriteProperties(bag);
    EXPECT_EQ(bag.writes, order);
    // The caption is the instance name and the colours and switches are at
    // their defaults; ForeColor is the surface's button text, not black.
    EXPECT_EQ(bag.stored.keys(),
              QStringList({"Font", "FontName", "FontSize", "ForeColor", "LabelPosition", "URL"}));

    bag.stored.insert("LabelPosition", 9);  // refused: skipped
    bag.stored.insert("HyperlinkColor", 0x00FF00u);
    // Reading the caption now throws. The control must catch this for each property separately:
    // the full list of reads and the URL that still arrives show that one failure does not stop
    // those after it.
    bag.failOnRead << "Caption";
    kvtest::TestSite site2;
    // This control is not given InitProperties; loading takes its place. A refused position
    // therefore leaves the value it was built with, not the one saved by the first control.
    axHyperControlP other;
    other.SetSite(&site2);
    other.ReadProperties(bag);
    EXPECT_EQ(bag.reads, order);
    EXPECT_EQ(other.URL(), "https://example.org/");
    EXPECT_TRUE(other.LinkActive());
    EXPECT_EQ(other.LabelPosition(), axHyperControlP::hlAbove);  // its own, untouched
    EXPECT_EQ(other.HyperlinkColor(), 0x00FF00u);
    EXPECT_EQ(other.ForeColor(), kw::kSysButtonText);
    EXPECT_EQ(other.FontName(), site.ambient.family());
}

}  // namespace
