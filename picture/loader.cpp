// Picture decoding: JPEG through libjpeg-turbo with limits on its work, the rest through Qt.
#include "picture/loader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <unistd.h>

namespace dorokan {

namespace {

// What the picture is fitted to: the full size, shrunk to lie within limit, or invalid when it
// already does (or there is no limit).
QSize fittedSize(QSize full, QSize limit)
{
    if (!limit.isValid() || limit.isEmpty() || (full.width() <= limit.width() && full.height() <= limit.height()))
        return {};
    return full.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage fitted(QImage image, QSize limit)
{
    const QSize to = fittedSize(image.size(), limit);
    if (!to.isValid() || to == image.size())
        return image;
    return image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool looksLikeJpeg(const unsigned char* head, qint64 size)
{
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// decode. Warnings (corrupt or missing data) come through emit_message; the first is kept as the
// reason, with whether anything of the picture had been decoded before it.
struct JpegErrors {
    jpeg_error_mgr mgr{};
    std::jmp_buf back{};
    char failure[JMSG_LENGTH_MAX] = {};
    char warning[JMSG_LENGTH_MAX] = {};
    bool warned = false;
    bool warnedBeforeAnyRow = false;
};

JpegErrors& errorsOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegErrors*>(info->err);
}

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    JpegErrors& errors = errorsOf(info);
    (*info->err->format_message)(info, errors.failure);
    std::longjmp(errors.back, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages only
    JpegErrors& errors = errorsOf(info);
    ++info->err->num_warnings;
    if (errors.warned)
        return;
    errors.warned = true;
    (*info->err->format_message)(info, errors.warning);
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    // Inside the first row of blocks of the first scan, or before any scan: nothing decoded yet.
    errors.warnedBeforeAnyRow = d->input_scan_number <= 1 && d->input_iMCU_row == 0;
}

// libjpeg-turbo's own advice against progressive JPEGs with a huge number of scans: a progress
// monitor that stops the decode once the scans go past a limit.
void jpegProgress(j_common_ptr info)
{
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans) {
        JpegErrors& errors = errorsOf(info);
        std::snprintf(errors.failure, sizeof errors.failure, "more than %d scans", kMaxJpegScans);
        std::longjmp(errors.back, 1);
    }
}

// The memory the decoder keeps for a picture that it must read whole before its first row comes
// out: every component's blocks of 64 coefficients of 2 bytes.
long coefficientBytes(const jpeg_decompress_struct& info)
{
    long bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        const long across =
            (long(comp.width_in_blocks) + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
        const long down =
            (long(comp.height_in_blocks) + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
        bytes += across * down * long(sizeof(JBLOCK));
    }
    return bytes;
}

struct JpegResult {
    QImage image;
    bool ok = false;
};

// The decode itself, in a function of its own with nothing to destroy on its stack: a longjmp out
// of libjpeg skips destructors. The image is allocated before the jump can land past it.
void decodeJpeg(jpeg_decompress_struct& info, QSize limit, QImage& out, QString& failure, FailureKind& kind)
{
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegProgress;
    info.progress = &progress;
    info.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_read_header(&info, TRUE);
    const QSize full(int(info.image_width), int(info.image_height));
    if (qint64(full.width()) * full.height() > kMaxPicturePixels) {
        kind = FailureKind::TooManyPixels;
        failure = QStringLiteral("picture too large: %1 x %2").arg(full.width()).arg(full.height());
        return;
    }
    if (jpeg_has_multiple_scans(&info) && coefficientBytes(info) > kMaxJpegMemory) {
        kind = FailureKind::TooManyPixels;
        failure = QStringLiteral("a %1 x %2 picture in several scans needs %3 MiB to decode, more than %4 MiB")
                      .arg(full.width())
                      .arg(full.height())
                      .arg(coefficientBytes(info) / (1024 * 1024))
                      .arg(kMaxJpegMemory / (1024 * 1024));
        return;
    }
    // libjpeg-turbo decodes at 1/2, 1/4 and 1/8 on its fast paths (at the other M/8 scales it is
    // slower than at 1/2): the smallest of those that still covers the fitted size, the rest is
    // scaled smoothly afterwards.
    const QSize to = fittedSize(full, limit);
    info.scale_num = 1;
    info.scale_denom = 1;
    if (to.isValid()) {
        for (unsigned denom = 2; denom <= 8; denom *= 2) {
            if (int((full.width() + denom - 1) / denom) < to.width()
                || int((full.height() + denom - 1) / denom) < to.height())
                break;
            info.scale_denom = denom;
        }
    }
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = gray   ? JCS_GRAYSCALE
                           : cmyk ? JCS_CMYK
                                  : (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB);
    jpeg_calc_output_dimensions(&info);
    out = QImage(int(info.output_width), int(info.output_height),
                 gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (out.isNull()) {
        failure = QStringLiteral("no memory for a %1 x %2 picture").arg(info.output_width).arg(info.output_height);
        return;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        uchar* line = out.scanLine(int(info.output_scanline));
        JSAMPROW row = line;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (cmyk) {
            // Adobe's CMYK, as JPEG files hold it, is stored inverted: each channel times K.
            auto* px = reinterpret_cast<QRgb*>(line);
            for (int x = int(info.output_width) - 1; x >= 0; --x) {
                const uchar* in = line + 4 * x;
                const int k = in[3];
                px[x] = qRgb(in[0] * k / 255, in[1] * k / 255, in[2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
}

Expected<QImage> jpeg(void (*source)(j_decompress_ptr, void*), void* from, QSize limit, QString* warning)
{
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFailed;
    errors.mgr.emit_message = jpegMessage;
    QImage image;
    QString failure;
    FailureKind kind = FailureKind::Damaged;
    if (setjmp(errors.back) == 0) {
        jpeg_create_decompress(&info);
        source(&info, from);
        decodeJpeg(info, limit, image, failure, kind);
    } else if (failure.isEmpty()) {
        failure = QString::fromLocal8Bit(errors.failure);
    }
    jpeg_destroy_decompress(&info);
    if (!failure.isEmpty() && kind == FailureKind::TooManyPixels)
        return fail(kind, failure);
    if (!failure.isEmpty())
        return fail(FailureKind::Damaged, QStringLiteral("not a readable picture: %1").arg(failure));
    if (errors.warned && errors.warnedBeforeAnyRow)
        return fail(FailureKind::Damaged, QStringLiteral("not a readable picture: %1, before any of the picture")
                                              .arg(QString::fromLocal8Bit(errors.warning)));
    if (errors.warned && warning) {
        *warning = QString::fromLocal8Bit(errors.warning);
        if (errors.mgr.num_warnings > 1)
            *warning += QStringLiteral(" (and %1 more)").arg(errors.mgr.num_warnings - 1);
    }
    return fitted(std::move(image), limit);
}

// Qt's own decoders (libpng's warnings, for one) speak only through Qt's messages, and Qt offers
// no hook of a reader's own. One handler, put in front of whatever handler the program has once
// and for good, keeps the first message of a decode on the decoding thread as the picture's
// warning and passes every other message on, so that a message of another thread (the sound
// thread's) is never taken for the picture's, and nothing is swapped while a decode runs.
thread_local QString* t_decodeMessages = nullptr;
std::atomic<QtMessageHandler> g_nextHandler{nullptr};

void keepDecodeMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (t_decodeMessages != nullptr && type != QtFatalMsg) {
        if (t_decodeMessages->isEmpty())
            *t_decodeMessages = text;
        return;
    }
    if (const QtMessageHandler next = g_nextHandler.load()) {
        next(type, context, text);
    } else {
        // Another thread's message in the moment between the install and its answer: written as
        // Qt's own handler writes it.
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    }
}

// Keeps the messages of this thread's decode while it lives.
class DecodeMessages {
public:
    DecodeMessages()
    {
        installDecodeMessageHandler();
        t_decodeMessages = &m_text;
    }
    ~DecodeMessages() { t_decodeMessages = nullptr; }
    DecodeMessages(const DecodeMessages&) = delete;
    DecodeMessages& operator=(const DecodeMessages&) = delete;
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

Expected<QImage> otherFormat(QIODevice& device, QSize limit, QString* warning)
{
    const DecodeMessages messages;
    QImageReader reader(&device);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return fail(FailureKind::Damaged, QStringLiteral("not a readable picture: %1").arg(reader.errorString()));
    if (qint64(full.width()) * full.height() > kMaxPicturePixels)
        return fail(FailureKind::TooManyPixels,
                    QStringLiteral("picture too large: %1 x %2").arg(full.width()).arg(full.height()));
    const QSize to = fittedSize(full, limit);
    if (to.isValid())
        reader.setScaledSize(to);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return fail(FailureKind::Damaged, QStringLiteral("not a readable picture: %1").arg(reader.errorString()));
    if (warning && !messages.text().isEmpty())
        *warning = messages.text();
    // A GIF's reader reports the size of its first frame, yet the picture comes out at the size of
    // the GIF's whole screen; what came out is fitted too, so the limit holds whatever was reported.
    return fitted(std::move(image), limit);
}

void memorySource(j_decompress_ptr info, void* from)
{
    const auto* bytes = static_cast<const QByteArray*>(from);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes->constData()),
                 static_cast<unsigned long>(bytes->size()));
}

void fileSource(j_decompress_ptr info, void* from)
{
    jpeg_stdio_src(info, static_cast<std::FILE*>(from));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

void installDecodeMessageHandler()
{
    static const bool installed = [] {
        g_nextHandler = qInstallMessageHandler(keepDecodeMessage);
        return true;
    }();
    (void)installed;
}

Expected<QImage> loadPictureData(const QByteArray& bytes, QSize limit, QString* warning)
{
    if (looksLikeJpeg(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()))
        return jpeg(memorySource, const_cast<QByteArray*>(&bytes), limit, warning);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return otherFormat(buffer, limit, warning);
}

Expected<QImage> loadPictureFile(int fd, QSize limit, QString* warning)
{
    // The format comes from the bytes, so a PNG saved under a ".jpg" name shows too.
    unsigned char head[3] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (looksLikeJpeg(head, got)) {
        const int own = ::dup(fd);
        const std::unique_ptr<std::FILE, FileCloser> file(own >= 0 ? ::fdopen(own, "rb") : nullptr);
        if (!file) {
            if (own >= 0)
                ::close(own);
            return fail(FailureKind::Unreadable, QStringLiteral("cannot be read"));
        }
        return jpeg(fileSource, file.get(), limit, warning);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return fail(FailureKind::Unreadable, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    return otherFormat(file, limit, warning);
}

} // namespace dorokan
