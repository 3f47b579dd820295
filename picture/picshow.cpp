// The picture display: loading a named picture into the holder and painting it stretched.
#include "app/frm.h"
#include "picture/loader.h"

namespace dorokan {

void Frm::PicShow(const QString& name)
{
    Pic.Cls();
    m_painted.clear();
    if (!name.isEmpty()) {
        // A failed load ends here and reaches the caller: the area stays blank and the holder
        // keeps the picture it had.
        const auto path = fileInFolder(DirImg, name, QStringLiteral(".jpg"));
        if (!path)
            throw RuntimeError("file not found");
        // The picture can never be shown larger than the screen, so it is decoded no larger.
        const QSize limit = (QSizeF(ctx.screen.size) * ctx.screen.dpr).toSize();
        auto picture = loadPicture(*path, limit);
        if (!picture)
            throw RuntimeError(picture.error().toStdString());
        E.picture = std::move(*picture);
        E.name = name;
    }
    if (E.picture.isNull())
        return;
    Pic.paintPicture(E.picture, QRect(QPoint(0, 0), Pic.clientSizePx()));
    m_painted = E.name;
    Pic.setVisible(true);
}

} // namespace dorokan
