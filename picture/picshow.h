// The picture display: loading a named picture into the holder E and painting it stretched.
#pragma once

#include "core/services.h"
#include "picture/picture_cache.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace dorokan {

// What the display asks of the picture area Pic.
struct PictureTies {
    // Cls: erases the area to its background.
    std::function<void()> erase;
    // The area's inside in pixels.
    std::function<QSize()> areaSize;
    // PaintPicture: the whole picture stretched over target, then the area is shown.
    std::function<void(const QImage&, QRect)> paint;
};

// The hidden holder of the last picture loaded.
struct PictureHolder {
    QImage picture;
    QString name;
};

// What the replay tool and the tests see of the display.
struct PictureState {
    QString painted; // the picture painted on the area now, "" when blank
    PictureHolder E;
};

class PictureDisplay {
public:
    PictureDisplay(const ScreenInfo& screen, PictureTies ties);

    // The game folder and its picture folder, of Load.
    void setFolders(const QString& dirApp, const QString& dirImg)
    {
        m_dirApp = dirApp;
        m_dirImg = dirImg;
    }

    // Loads the named picture into the holder and paints it; with an empty name, paints the held
    // one again. A picture that cannot be loaded raises RuntimeError, leaving the area blank.
    void PicShow(const QString& name);
    // A "-" line with no name: the area is blanked and the holder keeps its picture.
    void blank();

    PictureState state() const { return PictureState{m_painted, E}; }

private:
    ScreenInfo m_screen;
    PictureTies m_ties;
    QString m_dirApp;
    QString m_dirImg;
    PictureCache m_pictures;
    PictureHolder E;
    QString m_painted;
};

} // namespace dorokan
