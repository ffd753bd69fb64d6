#pragma once
// The program's one icon in the notification area.

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

namespace quillon {

// What the tray component needs of the window that owns it: its indexed collection of pictures.
class TrayImageOwner
{
public:
    virtual ~TrayImageOwner() = default;
    // The picture of member `index` of the window's image collection; throws std::out_of_range
    // for a member the collection lacks.
    virtual QIcon Image1(quint8 index) const = 0;
};

// Adds the icon, changes its image and tooltip when asked, removes it when destroyed, and turns
// the icon's mouse activity into the RightClick event. Each change carries only its own part: a
// new image keeps the tooltip, a new tooltip keeps the image.
class clsSysTray final : public QObject
{
    Q_OBJECT
public:
    // The right button pressed on the icon, as it reaches MouseMove: the button-down code 516 in
    // the owner's twips at 15 per pixel.
    static constexpr qint32 RightButtonDownTwips = 516 * 15;
    static constexpr int TooltipLimit = 127;

    explicit clsSysTray(QObject* parent = nullptr);
    ~clsSysTray() override; // removes the icon

    bool Init(const TrayImageOwner& pfrm, const QString& pstrTooltip);
    void MouseMove(qint16 Button, qint32 X, const TrayImageOwner& pfrm);
    void SetIcon(const TrayImageOwner& pfrm, quint8 I);
    void TooltipText(const QString& pstrTooltip);
    QString TooltipText() const;

    // Takes the icon out of the notification area now, before the program ends.
    void Remove();

    // For callers that need the platform object (its geometry, its current icon).
    const QSystemTrayIcon* icon() const;

signals:
    void RightClick();
    // The icon's own mouse activity, as the X in twips that MouseMove expects. The owner hands it
    // back to MouseMove from its event handler, as it does with its own mouse events.
    void mouseActivity(qint32 xTwips);

private:
    void RefreshIcon();

    std::unique_ptr<QSystemTrayIcon> icon_;
    QIcon image_;
    QString tooltip_;
};

} // namespace quillon
