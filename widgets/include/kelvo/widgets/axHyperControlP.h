#pragma once

#include <QRectF>
#include <QWidget>

#include "kelvo/widgets/ControlSite.h"

class QLabel;

namespace kelvo::widgets {

// An address shown as a clickable hyperlink with a caption placed above,
// below, left or right of it, or hidden (programmatic identifier
// "KelvoWidgets.axHyperControlP"). The control lays itself out in twips and
// places its parts at the pixel positions those twips give (TwipsPerPixel of
// its site). Parts: lblHLLabel (the caption) and lblHyperlink (the link).
//
// The text is a link only while it contains "//"; clicking an active link
// asks the container to navigate, and after a successful navigation the link
// takes HyperlinkClickedColor and Launched is raised.
//
// Standard dispatch identities of the members (kept for hosts that address
// members by identity): Caption -518, URL -517 (text), Enabled -514,
// Font -512, About -552, Refresh -550.
class KELVOWIDGETS_API axHyperControlP : public QWidget, public HostedControl {
    Q_OBJECT
    Q_CLASSINFO("DispId.Caption", "-518")
    Q_CLASSINFO("DispId.URL", "-517")
    Q_CLASSINFO("DispId.Enabled", "-514")
    Q_CLASSINFO("DispId.Font", "-512")
    Q_CLASSINFO("DispId.About", "-552")
    Q_CLASSINFO("DispId.Refresh", "-550")
    Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(uint ForeColor READ ForeColor WRITE SetForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(int LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(uint HyperlinkColor READ HyperlinkColor WRITE SetHyperlinkColor)
    Q_PROPERTY(uint HyperlinkClickedColor READ HyperlinkClickedColor WRITE SetHyperlinkClickedColor)
    Q_PROPERTY(bool HyperlinkUnderlined READ HyperlinkUnderlined WRITE SetHyperlinkUnderlined)

  public:
    enum HLLabelPosition { hlHidden = 0, hlAbove = 1, hlBelow = 2, hlLeft = 3, hlRight = 4 };
    Q_ENUM(HLLabelPosition)

    static constexpr int DISPID_CAPTION = -518;
    static constexpr int DISPID_TEXT = -517;
    static constexpr int DISPID_ENABLED = -514;
    static constexpr int DISPID_FONT = -512;
    static constexpr int DISPID_ABOUTBOX = -552;
    static constexpr int DISPID_REFRESH = -550;

    // Design size in twips.
    static constexpr double kDesignWidth = 4080;
    static constexpr double kDesignHeight = 1140;

    explicit axHyperControlP(QWidget* parent = nullptr);
    ~axHyperControlP() override;

    uint BackColor() const { return backColor_; }
    void SetBackColor(uint v);
    uint ForeColor() const { return foreColor_; }
    void SetForeColor(uint v);
    bool Enabled() const;
    void SetEnabled(bool v);
    QString Caption() const;
    void SetCaption(const QString& s);
    QFont Font() const;
    void SetFont(const QFont& f);
    QString FontName() const;
    void SetFontName(const QString& s);
    double FontSize() const;
    void SetFontSize(double points);
    QString URL() const;
    void SetURL(const QString& s);
    int LabelPosition() const { return labelPosition_; }
    // Outside 0-4: kelvo::Error 380 (invalid property value), nothing changed.
    void SetLabelPosition(int v);
    uint HyperlinkColor() const { return hyperlinkColor_; }
    void SetHyperlinkColor(uint v);
    uint HyperlinkClickedColor() const { return hyperlinkClickedColor_; }
    void SetHyperlinkClickedColor(uint v);
    bool HyperlinkUnderlined() const { return hyperlinkUnderlined_; }
    void SetHyperlinkUnderlined(bool v);

    Q_INVOKABLE void About();    // does nothing
    Q_INVOKABLE void Refresh();  // repaints the control surface

    // Read-only state.
    bool LinkActive() const { return linkActive_; }
    bool Visited() const { return visited_; }
    bool Tracking() const { return tracking_; }
    // The parts' rectangles and the control's size in twips.
    QRectF LabelRectTwips() const { return labelRect_; }
    QRectF LinkRectTwips() const { return linkRect_; }
    double WidthTwips() const;
    double HeightTwips() const;
    // Resizes the control to a size given in twips.
    void ResizeTwips(double width, double height);

    QLabel* lblHLLabel() const { return lblHLLabel_; }
    QLabel* lblHyperlink() const { return lblHyperlink_; }

    // HostedControl
    QWidget* AsWidget() override { return this; }
    void SetSite(ControlSite* site) override;
    void InitProperties() override;
    void ReadProperties(PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) override;

    // The hand-shaped pointer shown while hovering an active link.
    static QCursor HandCursor();

  signals:
    void Click();
    void DblClick();
    void Change();
    void ClickLabel();
    void DblClickLabel();
    void ChangeLabel();
    void Launched();
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    ControlSite& Site() const;
    void Changed(const char* name);
    void ShowLink(const QString& address);
    void Layout();
    void PlaceParts();
    void SetLinkText(const QString& s);
    void SetLabelText(const QString& s);
    void ApplyColours();
    void StartTracking();
    void StopTracking();
    void Launch();
    // Raises a mouse event at a position in pixels of `from` (a part or the surface).
    void RaiseMouse(int kind, const QMouseEvent* e, const QWidget* from);

    ControlSite* site_ = nullptr;
    QLabel* lblHLLabel_;
    QLabel* lblHyperlink_;
    QRectF labelRect_;  // twips
    QRectF linkRect_;   // twips
    double widthTwips_ = 0;
    double heightTwips_ = 0;
    int labelPosition_ = hlAbove;
    uint backColor_ = kSysButtonFace;
    uint foreColor_ = 0;
    uint hyperlinkColor_ = 0xFF0000u;
    uint hyperlinkClickedColor_ = 0xFF00FFu;
    bool hyperlinkUnderlined_ = true;
    bool linkActive_ = false;
    bool visited_ = false;
    bool tracking_ = false;
    bool linkPressed_ = false;
    bool labelPressed_ = false;
    bool surfacePressed_ = false;
    bool placing_ = false;
};

}  // namespace kelvo::widgets
