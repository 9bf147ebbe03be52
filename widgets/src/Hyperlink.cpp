/*
 * Lets the user edit the properties of the selected hyperlink controls on one page.
 * SelectionChanged fills the boxes from the first live control, edits then raise the changed flag,
 * and ApplyChanges writes the boxes back to the controls that still exist. The filling_ flag tells
 * the page's own writes from the user's, so loading a selection doesn't count as an edit. URL and
 * caption take part only while exactly one control is selected; the other settings go to the whole
 * selection.
 */
#include "kelvo/widgets/Hyperlink.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include "ControlObjects.h"
#include "kelvo/platform/Error.h"
#include "kelvo/widgets/axHyperControlP.h"

namespace kelvo::widgets {

namespace {

// A fixed ratio for this page's own layout; the control itself asks its site for the ratio.
constexpr double kTwipsPerPixel = 15.0;

// Adding 0.5 before the cast rounds the non-negative measures used here to the nearest pixel: 1030
// twips are 68.67 and become 69.
QRect Twips(int left, int top, int width, int height) {
    auto px = [](int t) { return static_cast<int>(t / kTwipsPerPixel + 0.5); };
    return QRect(px(left), px(top), px(width), px(height));
}

// The parent owns the new widget and deletes it, so the page keeps plain pointers.
template <class W>
W* Make(QWidget* parent, const char* name, const QRect& r) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(r);
    return w;
}

// Changes one role in a copy of the palette, so the box keeps its other colours.
void SetBoxBackground(QLineEdit* box, uint32_t colour) {
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, ColorFromValue(colour));
    box->setPalette(pal);
}

}  // namespace

Hyperlink::Hyperlink(QWidget* parent) : QWidget(parent) {
    // Paired with ControlDestroyed in the destructor, once for each page.
    detail::ControlCreated();
    setObjectName(QStringLiteral("Hyperlink"));
    setWindowTitle(PageCaption());
    resize(Twips(0, 0, 5925, 3495).size());

    chkEnabled_ = Make<QCheckBox>(this, "chkEnabled", Twips(240, 240, 1500, 285));
    chkEnabled_->setText(QStringLiteral("&Enabled"));
    chkHyperlinkUnderlined_ =
        Make<QCheckBox>(this, "chkHyperlinkUnderlined", Twips(3120, 240, 2340, 285));
    chkHyperlinkUnderlined_->setText(QStringLiteral("H&yperlinkUnderlined"));

    lblCaption_ = Make<QLabel>(this, "lblCaption", Twips(90, 750, 2700, 240));
    lblCaption_->setText(QStringLiteral("&Caption:"));
    txtCaption_ = Make<QLineEdit>(this, "txtCaption", Twips(90, 1030, 2700, 330));
    lblURL_ = Make<QLabel>(this, "lblURL", Twips(90, 1400, 2700, 240));
    lblURL_->setText(QStringLiteral("&URL:"));
    txtURL_ = Make<QLineEdit>(this, "txtURL", Twips(90, 1680, 2700, 330));
    lblFontName_ = Make<QLabel>(this, "lblFontName", Twips(90, 2050, 2700, 240));
    lblFontName_->setText(QStringLiteral("Font&Name:"));
    txtFontName_ = Make<QLineEdit>(this, "txtFontName", Twips(120, 2330, 2700, 330));
    lblFontSize_ = Make<QLabel>(this, "lblFontSize", Twips(90, 2700, 2700, 240));
    lblFontSize_->setText(QStringLiteral("Font&Size:"));
    txtFontSize_ = Make<QLineEdit>(this, "txtFontSize", Twips(90, 2985, 2700, 330));
    // A label's access key moves the focus to the box it names.
    lblCaption_->setBuddy(txtCaption_);
    lblURL_->setBuddy(txtURL_);
    lblFontName_->setBuddy(txtFontName_);
    lblFontSize_->setBuddy(txtFontSize_);

    fraPosition_ = Make<QGroupBox>(this, "fraPosition", Twips(3120, 960, 2655, 2295));
    fraPosition_->setTitle(QStringLiteral("LabelPosition"));
    // The index is the value that ApplyChanges hands to SetLabelPosition, so the order of these
    // texts must follow that property's values.
    static const char* const kOptionText[5] = {"&Hidden", "Abo&ve", "&Below", "&Left", "&Right"};
    for (int i = 0; i < 5; ++i) {
        // Sharing the group box as parent makes the buttons exclude one another. They stand 360
        // twips apart: i = 2 gives a top of 1080, or 72 pixels.
        auto* o = Make<QRadioButton>(fraPosition_, "optLabelPosition",
                                     Twips(360, 360 + 360 * i, 1215, 255));
        o->setText(QString::fromLatin1(kOptionText[i]));
        o->setProperty("Index", i);
        optLabelPosition_[i] = o;
        connect(o, &QRadioButton::clicked, this, [this, i] {
            chosenPosition_ = i;
            Edited();
        });
    }

    // textChanged also fires when SelectionChanged sets the text, which is why Edited tests
    // filling_. The check boxes use clicked, which setChecked doesn't emit.
    connect(txtURL_, &QLineEdit::textChanged, this, &Hyperlink::Edited);
    connect(txtCaption_, &QLineEdit::textChanged, this, &Hyperlink::Edited);
    connect(txtFontName_, &QLineEdit::textChanged, this, &Hyperlink::Edited);
    connect(txtFontSize_, &QLineEdit::textChanged, this, &Hyperlink::Edited);
    connect(chkEnabled_, &QCheckBox::clicked, this, &Hyperlink::Edited);
    connect(chkHyperlinkUnderlined_, &QCheckBox::clicked, this, &Hyperlink::Edited);

    // The frame and the labels take no focus; they close the order as
    // TabOrder() lists them, and only the focusable ones are chained.
    const QList<QWidget*> order = TabOrder().mid(0, 11);
    // Eleven widgets make ten links, each starting where the one before ended.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
    // Nothing is selected yet, so the URL and caption boxes start disabled.
    SetSingleBoxes(false);
}

Hyperlink::~Hyperlink() {
    detail::ControlDestroyed();
}

// The first eleven entries must stay the focusable ones, because the constructor cuts the list
// there.
QList<QWidget*> Hyperlink::TabOrder() const {
    return {chkEnabled_,          chkHyperlinkUnderlined_,
            txtCaption_,          txtURL_,
            txtFontName_,         txtFontSize_,
            optLabelPosition_[0], optLabelPosition_[1],
            optLabelPosition_[2], optLabelPosition_[3],
            optLabelPosition_[4], fraPosition_,
            lblCaption_,          lblURL_,
            lblFontName_,         lblFontSize_};
}

// Signals only a real change, so a run of keystrokes emits once.
void Hyperlink::SetChanged(bool v) {
    if (changed_ == v) return;
    changed_ = v;
    emit ChangedChanged(v);
}

void Hyperlink::Edited() {
    if (!filling_) SetChanged(true);
}

void Hyperlink::SetSingleBoxes(bool single) {
    for (QLineEdit* box : {txtURL_, txtCaption_}) {
        box->setEnabled(single);
        SetBoxBackground(box, single ? 0xFFFFFFu : kSysButtonFace);
    }
}

// A QPointer turns null when its control is destroyed, so controls that went away since the
// selection drop out here.
QList<axHyperControlP*> Hyperlink::SelectedControls() const {
    QList<axHyperControlP*> out;
    for (const QPointer<axHyperControlP>& c : selected_)
        if (c) out << c.data();
    return out;
}

void Hyperlink::SelectionChanged(const QList<axHyperControlP*>& controls) {
    selected_.clear();
    for (axHyperControlP* c : controls) selected_ << QPointer<axHyperControlP>(c);
    const QList<axHyperControlP*> sel = SelectedControls();
    // Must be set before the first box is filled and cleared after the last, or the text boxes
    // would report the fill as an edit.
    filling_ = true;
    const bool single = sel.size() == 1;
    if (single) {
        txtURL_->setText(sel.front()->URL());
        txtCaption_->setText(sel.front()->Caption());
    } else {
        txtURL_->clear();
        txtCaption_->clear();
    }
    SetSingleBoxes(single);
    // With an empty selection these shared fields keep what they showed before. With several
    // controls they show the first one's values.
    if (!sel.isEmpty()) {
        axHyperControlP* first = sel.front();
        chkEnabled_->setChecked(first->Enabled());
        chkHyperlinkUnderlined_->setChecked(first->HyperlinkUnderlined());
        txtFontSize_->setText(QString::number(first->FontSize()));
        txtFontName_->setText(first->FontName());
        const int pos = first->LabelPosition();
        // The range test guards the array of five buttons.
        if (pos >= 0 && pos < 5) optLabelPosition_[pos]->setChecked(true);
        chosenPosition_ = pos;
    }
    filling_ = false;
    // A new selection starts with nothing to apply, and edits not yet applied to the old one are
    // dropped.
    SetChanged(false);
}

void Hyperlink::ApplyChanges() {
    const QList<axHyperControlP*> sel = SelectedControls();
    if (sel.size() == 1) {
        sel.front()->SetURL(txtURL_->text());
        sel.front()->SetCaption(txtCaption_->text());
    }
    // Each control gets the same values, so a mixed selection becomes uniform in these properties.
    for (axHyperControlP* c : sel) {
        c->SetHyperlinkUnderlined(chkHyperlinkUnderlined_->isChecked());
        // The number as the user's locale writes it, or with a point.
        bool ok = false;
        const QString text = txtFontSize_->text().trimmed();
        double size = QLocale::system().toDouble(text, &ok);
        if (!ok) size = text.toDouble(&ok);
        // Empty text fails both conversions and ends here as well. The changed flag then stays
        // set, since the last line isn't reached.
        if (!ok) throw Error(err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
        c->SetFontSize(size);
        c->SetFontName(txtFontName_->text());
        c->SetEnabled(chkEnabled_->isChecked());
        c->SetLabelPosition(chosenPosition_);
    }
    SetChanged(false);
}

}  // namespace kelvo::widgets
