// The picture display: loading a named picture into the holder and painting it stretched.
#include "picture/picshow.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/runtime_error.h"
#include "picture/loader.h"

#include <utility>

namespace dorokan {

PictureDisplay::PictureDisplay(const ScreenInfo& screen, PictureTies ties) : m_screen(screen), m_ties(std::move(ties))
{
}

void PictureDisplay::blank()
{
    m_ties.erase();
    m_painted.clear();
}

void PictureDisplay::PicShow(const QString& name)
{
    blank();
    if (!name.isEmpty()) {
        // A failed load ends here and reaches the caller: the area stays blank and the holder
        // keeps the picture it had.
        const auto path = fileInFolder(m_dirImg, name, QStringLiteral(".jpg"));
        if (!path) {
            qCDebug(lcPicture) << "no picture" << name << "- the name reaches outside the picture folder";
            throw RuntimeError("file not found");
        }
        // The picture can never be shown larger than the screen, so it is decoded no larger.
        const QSize limit = (QSizeF(m_screen.size) * (m_screen.dpr / m_screen.scale)).toSize();
        // The holder lets go of its pixels while the next picture decodes, so that the two are
        // never held at once; a picture that fails brings the held one back from the cache.
        auto picture = m_pictures.load(*path, m_dirApp, m_dirImg, limit, [this] { E.picture = QImage(); });
        if (!picture) {
            if (E.picture.isNull() && !E.name.isEmpty()) {
                if (auto held = m_pictures.decodeAgain())
                    E.picture = held->image;
            }
            qCDebug(lcPicture) << "cannot show" << *path << "-" << picture.error();
            throw RuntimeError(picture.error().toStdString());
        }
        E.picture = picture->image;
        E.name = name;
    }
    if (E.picture.isNull())
        return;
    m_ties.paint(E.picture, QRect(QPoint(0, 0), m_ties.areaSize()));
    m_painted = E.name;
}

} // namespace dorokan
