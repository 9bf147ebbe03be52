// Renders each control in its main states and the property page to PNG
// files under <build>/screenshots, for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "kelvo/widgets/HostForm.h"
#include "kelvo/widgets/Hyperlink.h"
#include "kelvo/widgets/axHyperControlP.h"
#include "kelvo/widgets/axStatusMsg.h"

namespace kw = kelvo::widgets;
using kw::axHyperControlP;
using kw::axStatusMsg;

namespace {

QString Folder() {
    const QString dir = QStringLiteral(KV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// The name comes without folder or extension, and an existing picture of that name is overwritten.
// The widget is shown first so that the grab is of a visible, laid-out widget. An ASSERT in a
// helper returns from the helper alone: a failed save marks the test as failed, but the caller
// goes on with its next picture.
void Save(QWidget* w, const QString& name) {
    w->show();
    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    const QString file = Folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
}

TEST(Screenshots, StatusMessageStates) {
    kw::HostForm form;
    form.resize(480, 420);
    const struct {
        int icon;
        bool centre;
        const char* text;
    } states[] = {
        {101, false, "Critical: the folder could not be removed."},
        {102, true, "Exclamation, centred: 3 folders will be deleted on both sides."},
        {103, false, "Information (large): the library was saved."},
        {104, true, "Question, centred: synchronize the renamed folder?"},
        {121, false, "Small critical icon."},
        {122, true, "Small exclamation icon, centred."},
        {123, false,
         "Small information icon (the default) with a longer text that wraps at "
         "word boundaries."},
        {124, true, "Small question icon, centred."},
    };
    // Each row is 48 pixels high with a gap of 4, so y grows by 52. Eight states take it from 4 to
    // 420, which becomes the form's final height; the width of 308 is the 300 of a control plus 4
    // on either side.
    int y = 4;
    int n = 0;
    for (const auto& s : states) {
        auto* c = new axStatusMsg;
        form.AddControl(c, QStringLiteral("lblNote%1").arg(++n));
        c->setGeometry(4, y, 300, 48);
        c->SetStatusIcon(s.icon);
        c->SetVerticallyCenterIcon(s.centre);
        c->SetCaption(QString::fromUtf8(s.text));
        y += 52;
    }
    form.resize(308, y);
    Save(&form, QStringLiteral("axStatusMsg_states"));

    // This one stands alone without a form, so its initial properties are set by a direct call
    // before anything else is changed.
    axStatusMsg single;
    single.InitProperties();
    single.SetCaption(QStringLiteral("Folders marked for deletion are removed on both sides."));
    Save(&single, QStringLiteral("axStatusMsg_default"));
    // Colour numbers carry red in the lowest byte: 0x0000FF is pure red and 0xC0FFFF a pale
    // yellow.
    single.SetForeColor(0x0000FF);
    single.SetBackColor(0xC0FFFF);
    Save(&single, QStringLiteral("axStatusMsg_forecolor_red_text_unchanged"));
}

TEST(Screenshots, StatusIconsMagnified) {
    // Nine cells of 136 pixels: eight icons and the hand, each drawn at 128 by 128 with 8 pixels
    // between neighbours. The sheet is therefore 1224 pixels wide, and another picture needs a
    // larger factor here.
    QImage sheet(9 * 136, 136, QImage::Format_ARGB32);
    sheet.fill(QColor(192, 192, 192));
    QPainter p(&sheet);
    int x = 4;
    for (int id : {101, 102, 103, 104, 121, 122, 123, 124}) {
        p.drawImage(QRect(x, 4, 128, 128), axStatusMsg::IconImage(id));
        p.setPen(Qt::black);
        // A one-pixel pen draws a rectangle one pixel larger than its size, so 129 gives an
        // outline just outside the picture. For x = 4 the picture covers 4 to 131 and the frame
        // runs along 3 and 132.
        p.drawRect(QRect(x - 1, 3, 129, 129));
        x += 136;
    }
    // The hand shown while the pointer is over an active link.
    p.drawPixmap(QRect(x, 4, 128, 128), axHyperControlP::HandCursor().pixmap());
    p.drawRect(QRect(x - 1, 3, 129, 129));
    // Painting has to be finished before the image under the painter is written to disk.
    p.end();
    ASSERT_TRUE(sheet.save(Folder() + QStringLiteral("/axStatusMsg_icons_x4.png")));
}

TEST(Screenshots, HyperlinkStates) {
    kw::HostForm form;
    // Every navigation is reported as successful without opening anything, so the click below can
    // turn a link into a visited one.
    form.SetNavigator([](const QString&) { return true; });
    int y = 4, n = 0;
    // Puts one control under the previous one and returns it for further changes. y and n are
    // captured by reference and carry the running position and the name counter from call to call.
    // Captions above or below get twice the height of the other layouts, because there the two
    // parts share it.
    auto add = [&](const QString& url, int pos, const QString& caption) {
        auto* c = new axHyperControlP;
        form.AddControl(c, QStringLiteral("hlLink%1").arg(++n));
        c->move(4, y);
        c->ResizeTwips(
            4080, pos == axHyperControlP::hlAbove || pos == axHyperControlP::hlBelow ? 900 : 450);
        c->SetLabelPosition(pos);
        c->SetCaption(caption);
        // A null string means that the URL is left as the new control has it; an empty but
        // non-null string would be set.
        if (!url.isNull()) c->SetURL(url);
        y += c->height() + 8;
        return c;
    };
    add(QString(), 1, QStringLiteral("New control (design text, not a link)"));
    add(QStringLiteral("Hyperlink"), 1, QStringLiteral("Default URL: plain text"));
    add(QStringLiteral("https://example.org/"), 1, QStringLiteral("Above: active link"));
    auto* visited = add(QStringLiteral("https://example.org/visited"), 1,
                        QStringLiteral("Above: visited link"));
    add(QStringLiteral("https://example.org/below"), 2, QStringLiteral("Below"));
    add(QStringLiteral("https://example.org/left"), 3, QStringLiteral("Left:"));
    add(QStringLiteral("https://example.org/right"), 4, QStringLiteral(":Right"));
    add(QStringLiteral("https://example.org/hidden"), 0, QStringLiteral("Hidden caption"));
    auto* plain = add(QStringLiteral("https://example.org/plain"), 1,
                      QStringLiteral("Not underlined, disabled"));
    plain->SetHyperlinkUnderlined(false);
    plain->SetEnabled(false);
    form.resize(280, y);
    form.show();
    // A real click launches the visited one.
    visited->SetURL(visited->URL());
    // The move comes before the release because it makes the link start tracking the pointer. For
    // a move no button is named; for a release the button is named as the cause but is no longer
    // among those held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(visited->lblHyperlink(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(visited->lblHyperlink(), &release);
    // Without this check a click that did nothing would still give a picture, with the link in its
    // unvisited colour.
    ASSERT_TRUE(visited->Visited());
    Save(&form, QStringLiteral("axHyperControlP_states"));
}

TEST(Screenshots, PropertyPage) {
    kw::HostForm form;
    auto* a = new axHyperControlP;
    auto* b = new axHyperControlP;
    form.AddControl(a, QStringLiteral("hlHome"));
    form.AddControl(b, QStringLiteral("hlHelp"));
    a->SetURL(QStringLiteral("https://example.org/"));
    a->SetCaption(QStringLiteral("Home page"));
    // Only the first control is changed, so the page for both has to show a selection whose URL,
    // caption and position differ.
    a->SetLabelPosition(axHyperControlP::hlRight);
    {
        // The inner block destroys the first page before a second one is opened on the same
        // control.
        kw::PropertyPageDialog one({a});
        Save(&one, QStringLiteral("Hyperlink_page_one_control"));
    }
    kw::PropertyPageDialog two({a, b});
    Save(&two, QStringLiteral("Hyperlink_page_two_controls"));
}

}  // namespace
