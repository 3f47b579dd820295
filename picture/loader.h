// Decoding a picture file, by its content, at no more than the size it can ever be shown at.
#pragma once

#include "core/expected.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace dorokan {

// Pictures whose header claims more pixels than this are refused rather than allocated.
inline constexpr qint64 kMaxPicturePixels = 128LL * 1024 * 1024;

// A progressive or multi-scan JPEG keeps every coefficient of the picture while it decodes, and
// each scan walks them all again: one that needs more memory than this, or has more scans, is
// refused (a real photograph has about ten scans and needs a few tens of MiB at most).
inline constexpr long kMaxJpegMemory = 64L * 1024 * 1024;
inline constexpr int kMaxJpegScans = 100;

// A picture larger than limit in either direction is decoded at a reduced size that fits it
// (a JPEG is decoded at a reduced scale straight away). An empty limit decodes at full size.
// A picture that decodes only in part (a file cut short, corrupt data) still comes out, with the
// decoder's reason in warning; one of which nothing decodes is a failure.
Expected<QImage> loadPictureFile(int fd, QSize limit, QString* warning = nullptr);
Expected<QImage> loadPictureData(const QByteArray& bytes, QSize limit, QString* warning = nullptr);

// Qt's own decoders (a PNG under a .jpg name) speak only through Qt's message handler. The first
// such decode puts one handler in front of the program's, once and for good: it keeps a decode's
// messages on its own thread as the picture's warning and passes every other message on. Code
// that puts in a handler of its own for a while and then puts the old one back (a test's log
// capture) calls this first, so that the one it puts back is this one.
void installDecodeMessageHandler();

} // namespace dorokan
