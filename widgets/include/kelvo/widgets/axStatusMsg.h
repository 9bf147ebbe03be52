#pragma once

#include <QWidget>

#include "kelvo/widgets/ControlSite.h"

class QLabel;

namespace kelvo::widgets {

// A message text with a status icon at its left (programmatic identifier
// "KelvoWidgets.axStatusMsg"). It lays itself out in pixels. Parts:
// imgStatus (the icon, 32 x 32; a small icon fills only its top-left
// 16 x 16) and lblStatus (the word-wrapped text).
class KELVOWIDGETS_API axStatusMsg : public QWidget, public HostedControl {
    Q_OBJECT
    Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(uint ForeColor READ ForeColor WRITE SetForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(int BackStyle READ BackStyle WRITE SetBackStyle)
    Q_PROPERTY(int StatusIcon READ StatusIcon WRITE SetStatusIcon)
    Q_PROPERTY(bool VerticallyCenterIcon READ VerticallyCenterIcon WRITE SetVerticallyCenterIcon)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

  public:
    enum axStatusMsgIconEnum {
        StatusMsg_Critical_Large = 101,
        StatusMsg_Exclamation_Large = 102,
        StatusMsg_Information_Large = 103,
        StatusMsg_Question_Large = 104,
        StatusMsg_Critical_Small = 121,
        StatusMsg_Exclamation_Small = 122,
        StatusMsg_Information_Small = 123,
        StatusMsg_Question_Small = 124,
    };
    Q_ENUM(axStatusMsgIconEnum)

    // Design size in pixels.
    static constexpr int kDesignWidth = 211;
    static constexpr int kDesignHeight = 48;

    explicit axStatusMsg(QWidget* parent = nullptr);
    ~axStatusMsg() override;

    uint BackColor() const { return backColor_; }
    void SetBackColor(uint v);
    uint ForeColor() const { return foreColor_; }
    void SetForeColor(uint v);
    bool Enabled() const;
    void SetEnabled(bool v);
    QFont Font() const;
    void SetFont(const QFont& f);
    int BackStyle() const { return backStyle_; }
    void SetBackStyle(int v);
    int StatusIcon() const { return statusIcon_; }
    // Loads the icon of that identifier; an identifier that is no icon
    // throws kelvo::Error 326 (resource not found) after storing the value,
    // keeping the old picture and layout.
    void SetStatusIcon(int v);
    bool VerticallyCenterIcon() const { return verticallyCenterIcon_; }
    void SetVerticallyCenterIcon(bool v);
    QString Caption() const;
    void SetCaption(const QString& s);

    QLabel* imgStatus() const { return imgStatus_; }
    QLabel* lblStatus() const { return lblStatus_; }

    // HostedControl
    QWidget* AsWidget() override { return this; }
    void SetSite(ControlSite* site) override;
    void InitProperties() override;
    void ReadProperties(PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) override;

    // The icon image of an identifier, or a null image when it is none.
    static QImage IconImage(int id);

  signals:
    void Click();
    void DblClick();
    void KeyDown(int KeyCode, int Shift);
    void KeyPress(int KeyAscii);
    void KeyUp(int KeyCode, int Shift);
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    ControlSite& Site() const;
    void Changed(const char* name);
    void Layout();
    void ApplySurfaceColours();

    ControlSite* site_ = nullptr;
    QLabel* imgStatus_;
    QLabel* lblStatus_;
    uint backColor_ = kSysButtonFace;
    uint foreColor_ = kSysButtonText;
    int backStyle_ = 1;
    int statusIcon_ = 0;
    bool verticallyCenterIcon_ = false;
    bool fontSet_ = false;
    bool pressed_ = false;
};

}  // namespace kelvo::widgets
