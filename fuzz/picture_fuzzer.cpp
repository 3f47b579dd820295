// Fuzzes the picture loader with any bytes, then paints what it decoded as the picture area does.
#include "fuzz/fuzz_support.h"
#include "picture/loader.h"

#include <QGuiApplication>
#include <QPainter>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dorokan::fuzz::application<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Integers are taken from the input's end, so the picture's own bytes stay at the front,
    // header first.
    const QSize limit(in.ConsumeIntegralInRange(0, 2048), in.ConsumeIntegralInRange(0, 2048));
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    QString warning;
    const auto picture = dorokan::loadPictureData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), limit, &warning);
    if (!picture)
        return 0;
    dorokan::fuzz::require(!picture->isNull());
    // isEmpty() holds when either side is 0, so a limit of 0 by 600 leaves the size unchecked.
    if (!limit.isEmpty())
        dorokan::fuzz::require(picture->width() <= limit.width() && picture->height() <= limit.height());
    QImage area(48, 24, QImage::Format_RGB32);
    // Declared after area, so it is destroyed first: a painter must end before the image it paints
    // on goes.
    QPainter painter(&area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area.rect(), *picture);
    return 0;
}
