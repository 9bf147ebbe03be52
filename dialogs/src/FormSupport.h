#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QWidget;
class QListWidget;

namespace kelvo::dialogs {

// Fonts of the forms. A family this desktop lacks ("MS Sans Serif",
// "Arial", "Marlett") is replaced by the desktop's default sans-serif.
inline constexpr char kDialogFontFamily[] = "MS Sans Serif";
inline constexpr qreal kDialogFontSize = 8.25;
bool HasFontFamily(const QString& family);
QFont ResolveFont(const QString& family, qreal pointSize, bool bold = false,
                  bool underline = false);
// The font the forms use for every control unless a control names its own.
QFont DialogFont();

// Colours of the symbols, as RGB.
inline const QColor kBlue(0, 0, 255);
inline const QColor kGreen(0, 128, 0);
inline const QColor kDarkRed(128, 0, 0);

// The synchronization icon (two arrows chasing each other round a circle),
// drawn at `size` pixels square.
QPixmap SynchIconPixmap(int size = 32);
QIcon SynchIcon();

// A label that shows one glyph of the Marlett symbol font: the letter in
// Marlett where the font is installed, otherwise an equivalent drawn symbol.
// text() stays the Marlett letter either way.
class GlyphLabel : public QLabel {
  public:
    enum class Glyph { CheckMark, Cross, SizeGrip };
    GlyphLabel(Glyph glyph, qreal pointSize, QWidget* parent);
    Glyph Kind() const { return glyph_; }
    // True when the symbol is drawn rather than set in Marlett.
    bool Drawn() const { return drawn_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The size grip resizes its window when dragged: through the window
    // system where it offers that, otherwise by following the pointer.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Glyph glyph_;
    qreal pointSize_;
    bool drawn_;
    bool dragging_ = false;
    QPoint pressAt_;
    QSize sizeAtPress_;
};

// The application's mouse pointer as one value, like a screen-wide pointer
// property: a shape, or nullopt for the default arrow. It rides on Qt's
// override cursor stack and never pops an override it did not push.
std::optional<Qt::CursorShape> ScreenPointer();
void SetScreenPointer(std::optional<Qt::CursorShape> shape);

// A dialog laid out in twips (1/1440 inch), converted to pixels at the
// screen's logical DPI. Every placed control keeps its twip rectangle in the
// dynamic property "twipRect", so that incremental layouts never accumulate
// pixel rounding.
class TwipForm : public QDialog {
  public:
    explicit TwipForm(QWidget* parent = nullptr);

    int PxX(int twips) const;
    int PxY(int twips) const;
    int TwipsX(int px) const;
    int TwipsY(int px) const;

    // Places a control at a rectangle given in twips and remembers it.
    void Place(QWidget* control, int left, int top, int width, int height);
    void Place(QWidget* control, const QRect& twips);
    static QRect TwipRect(const QWidget* control);

    // Client area and outer (frame) size and position, in twips.
    QSize ClientSizeTwips() const;
    void SetClientSizeTwips(int width, int height);
    QSize OuterSizeTwips() const;
    QPoint PositionTwips() const;
    void MoveTwips(int left, int top);
    // Top = screen height / 2 - window height / 2, likewise for Left.
    void CentreOnScreen();

    // Makes a label's or a button's text fit its width where the font that
    // stands in for the designed one is wider: first a condensed face of
    // the same family, then a smaller size (not below 6.5 pt).
    static void FitText(QWidget* control);

  private:
    int Dpi(bool x) const;
};

// The rows of one list as the user sees them (tests and pictures).
struct ShownRow {
    QString text;  // as shown: relative to the view's folder, host form
    bool ticked;
    QString path;     // the row's whole path in engine form
    QString toolTip;  // the whole path in host form
};
std::vector<ShownRow> RowsOfList(const QListWidget* list);

}  // namespace kelvo::dialogs
