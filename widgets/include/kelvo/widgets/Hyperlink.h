#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "kelvo/widgets/ControlSite.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kelvo::widgets {

class axHyperControlP;

// The design-time property page of axHyperControlP. The host tells it the
// selected controls (SelectionChanged), reads its changed flag (Changed and
// the ChangedChanged signal) to enable its apply command, and asks it to
// write its values back (ApplyChanges). Positions are in twips at 15 twips
// per pixel; the page is 5925 x 3495 twips.
class KELVOWIDGETS_API Hyperlink : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Changed READ Changed WRITE SetChanged NOTIFY ChangedChanged)

  public:
    explicit Hyperlink(QWidget* parent = nullptr);
    ~Hyperlink() override;

    // The page's caption in the host's page list.
    static QString PageCaption() { return QStringLiteral("Hyperlink"); }

    // The host changed the selection: fills the page from the controls
    // (in selection order) and clears the changed flag.
    void SelectionChanged(const QList<axHyperControlP*>& controls);
    // The selected controls still alive, in selection order.
    QList<axHyperControlP*> SelectedControls() const;

    // Writes the page into the selected controls. A font size that is no
    // number fails with kelvo::Error 13 (type mismatch) at that point; what
    // was assigned before stays. The changed flag is cleared after a
    // complete apply.
    void ApplyChanges();

    bool Changed() const { return changed_; }
    void SetChanged(bool v);
    int ChosenPosition() const { return chosenPosition_; }

    QCheckBox* chkEnabled() const { return chkEnabled_; }
    QCheckBox* chkHyperlinkUnderlined() const { return chkHyperlinkUnderlined_; }
    QLabel* lblCaption() const { return lblCaption_; }
    QLineEdit* txtCaption() const { return txtCaption_; }
    QLabel* lblURL() const { return lblURL_; }
    QLineEdit* txtURL() const { return txtURL_; }
    QLabel* lblFontName() const { return lblFontName_; }
    QLineEdit* txtFontName() const { return txtFontName_; }
    QLabel* lblFontSize() const { return lblFontSize_; }
    QLineEdit* txtFontSize() const { return txtFontSize_; }
    QGroupBox* fraPosition() const { return fraPosition_; }
    QRadioButton* optLabelPosition(int index) const { return optLabelPosition_[index]; }

    // The widgets in the page's tab order.
    QList<QWidget*> TabOrder() const;

  signals:
    void ChangedChanged(bool changed);

  private:
    void Edited();
    void SetSingleBoxes(bool single);

    QList<QPointer<axHyperControlP>> selected_;  // a control may go while selected
    bool changed_ = false;
    bool filling_ = false;
    int chosenPosition_ = 1;

    QCheckBox* chkEnabled_;
    QCheckBox* chkHyperlinkUnderlined_;
    QLabel* lblCaption_;
    QLineEdit* txtCaption_;
    QLabel* lblURL_;
    QLineEdit* txtURL_;
    QLabel* lblFontName_;
    QLineEdit* txtFontName_;
    QLabel* lblFontSize_;
    QLineEdit* txtFontSize_;
    QGroupBox* fraPosition_;
    QRadioButton* optLabelPosition_[5];
};

}  // namespace kelvo::widgets
