// A 4000 x 3000 JPEG through the picture line and the layout pass, against libjpeg-turbo's own
// full-size decode and one plain stretched draw of the decoded picture.
#include "bench/support/bench_game.h"
#include "tests/kit/cp932.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <random>

#include <jpeglib.h>

namespace {

using dorokan::Frm;
using dorokan::VirtualClock;
using dorokan::bench::BenchGame;
using dorokan::test::GameFolder;
using dorokan::test::toCp932;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photograph-like picture: a sky gradient under a few hundred shapes, with a fine grain over
// all of it, so the JPEG holds detail everywhere and its decode costs what a photograph's does.
// The seed is fixed, so every run decodes the same file.
QImage drawLargePicture()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(20, 30, 80));
    sky.setColorAt(1, QColor(200, 160, 120));
    p.fillRect(image.rect(), sky);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kWidth), y(0, kHeight), r(20, 400), c(0, 255);
    for (int i = 0; i < 300; ++i) {
        p.setPen(QColor(c(random), c(random), c(random)));
        p.setBrush(QColor(c(random), c(random), c(random), 160));
        const int radius = r(random);
        p.drawEllipse(QPoint(x(random), y(random)), radius, radius / 2 + 2);
    }
    p.end();
    std::uint32_t grain = 12345;
    for (int row = 0; row < kHeight; ++row) {
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < kWidth; ++col) {
            grain = grain * 1664525u + 1013904223u;
            const int d = int(grain >> 28) - 8;
            const QRgb v = px[col];
            px[col] = qRgb(std::clamp(qRed(v) + d, 0, 255), std::clamp(qGreen(v) + d, 0, 255),
                           std::clamp(qBlue(v) + d, 0, 255));
        }
    }
    return image;
}

// One folder for all the benchmarks here: the picture and an opening script that shows it.
struct PictureFolder {
    GameFolder folder;
    bool ready = false;
    PictureFolder()
    {
        ready = drawLargePicture().save(folder.picturePath(QStringLiteral("big")), "JPEG", 90);
        folder.script(QStringLiteral("opn"), QStringLiteral("-big\n町はずれの丘に、古い牢屋がある。\n"));
    }
};

PictureFolder& pictureFolder()
{
    static PictureFolder folder;
    return folder;
}

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back here.
struct JpegError {
    jpeg_error_mgr mgr{};
    std::jmp_buf back{};
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file decoded at full size with libjpeg-turbo's own API, straight into the pixel
// layout Qt paints from (32-bit, blue first in memory).
bool decodeFullSize(const char* path, QImage& out)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return false;
    jpeg_decompress_struct info{};
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegFail;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    if (out.width() != int(info.output_width) || out.height() != int(info.output_height))
        out = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void BM_LibjpegFullDecode(benchmark::State& state)
{
    PictureFolder& pf = pictureFolder();
    if (!pf.ready)
        return state.SkipWithError("cannot write the picture");
    const QByteArray path = QFile::encodeName(pf.folder.picturePath(QStringLiteral("big")));
    QImage out;
    for (auto _ : state) {
        if (!decodeFullSize(path.constData(), out))
            return state.SkipWithError("libjpeg cannot decode the picture");
        benchmark::DoNotOptimize(out.constBits());
    }
    state.counters["width"] = out.width();
    state.counters["height"] = out.height();
}
BENCHMARK(BM_LibjpegFullDecode)->Unit(benchmark::kMillisecond);

// A picture line as the reader runs it: the file decoded at no more than the screen's size and
// painted stretched over the picture area.
void BM_PictureLine(benchmark::State& state)
{
    PictureFolder& pf = pictureFolder();
    if (!pf.ready)
        return state.SkipWithError("cannot write the picture");
    VirtualClock clock;
    BenchGame game(pf.folder.path(), clock);
    Frm& frm = game.frm();
    frm.start();
    // Decoded pictures are kept per file and modification time: a new time each round makes every
    // round decode, as the first showing of a picture does. The area is looked at, so it is painted.
    const QByteArray path = QFile::encodeName(pf.folder.picturePath(QStringLiteral("big")));
    long round = 0;
    for (auto _ : state) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, ++round}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
        frm.PicShow(QStringLiteral("big"));
        benchmark::DoNotOptimize(frm.pictureImage().constBits());
    }
    if (frm.snapshot().picture.painted != QStringLiteral("big"))
        return state.SkipWithError("the picture was not painted");
    state.counters["decodedWidth"] = frm.snapshot().picture.E.picture.width();
    state.counters["decodedHeight"] = frm.snapshot().picture.E.picture.height();
}
BENCHMARK(BM_PictureLine)->Unit(benchmark::kMillisecond);

// One step through many lines of one kind and a text line: 100,000 picture lines of one picture
// (decoded once, the area cleared and painted once for the step), or 1,000,000 clearing lines.
void manyLines(benchmark::State& state, const char* line, int count)
{
    PictureFolder& pf = pictureFolder();
    if (!pf.ready)
        return state.SkipWithError("cannot write the picture");
    std::string script;
    for (int i = 0; i < count; ++i)
        script += std::string(line) + "\r\n";
    script += toCp932(QStringLiteral("町はずれの丘に、古い牢屋がある。")) + "\r\n";
    pf.folder.scriptBytes(QStringLiteral("many"), script);
    VirtualClock clock;
    BenchGame game(pf.folder.path(), clock);
    Frm& frm = game.frm();
    frm.start();
    for (auto _ : state) {
        frm.SayOpen(QStringLiteral("many"));
        // The window's one paint for the step.
        benchmark::DoNotOptimize(frm.pictureImage().constBits());
    }
    if (game.messages() != 0 || !frm.snapshot().text.contains(QStringLiteral("古い牢屋")))
        return state.SkipWithError("the step did not reach the text line");
    state.counters["lines"] = count;
}

void BM_ManyPictureLines(benchmark::State& state)
{
    manyLines(state, "-big", 100'000);
}
BENCHMARK(BM_ManyPictureLines)->Unit(benchmark::kMillisecond);

void BM_ManyClearingLines(benchmark::State& state)
{
    manyLines(state, "-", 1'000'000);
}
BENCHMARK(BM_ManyClearingLines)->Unit(benchmark::kMillisecond);

// The Resize handler's layout pass with the picture held. The file is removed before the pass, so
// a pass that decoded would fail and leave the area blank; the holder's image must stay the same.
void BM_LayoutPass(benchmark::State& state)
{
    PictureFolder& pf = pictureFolder();
    if (!pf.ready)
        return state.SkipWithError("cannot write the picture");
    // A folder of its own, since its picture file is removed.
    GameFolder folder;
    if (!QFile::copy(pf.folder.picturePath(QStringLiteral("big")), folder.picturePath(QStringLiteral("big"))))
        return state.SkipWithError("cannot copy the picture");
    folder.script(QStringLiteral("opn"), QStringLiteral("-big\n町はずれの丘に、古い牢屋がある。\n"));
    VirtualClock clock;
    BenchGame game(folder.path(), clock);
    Frm& frm = game.frm();
    frm.start();
    const qint64 held = frm.snapshot().picture.E.picture.cacheKey();
    QFile::remove(folder.picturePath(QStringLiteral("big")));
    for (auto _ : state) {
        frm.Form_Resize();
        benchmark::DoNotOptimize(frm.pictureImage().constBits());
    }
    const bool painted = frm.snapshot().picture.painted == QStringLiteral("big");
    const bool decoded = frm.snapshot().picture.E.picture.cacheKey() != held;
    if (!painted || decoded)
        return state.SkipWithError("the layout pass decoded the picture or did not paint it");
    state.counters["decodes"] = decoded ? 1 : 0;
    state.counters["picWidth"] = frm.pictureImage().size().width();
    state.counters["picHeight"] = frm.pictureImage().size().height();
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMillisecond);

// The baseline for the layout pass: the decoded picture drawn stretched, smoothly filtered, into
// an image of the picture area's size.
void BM_StretchedDraw(benchmark::State& state)
{
    PictureFolder& pf = pictureFolder();
    if (!pf.ready)
        return state.SkipWithError("cannot write the picture");
    VirtualClock clock;
    BenchGame game(pf.folder.path(), clock);
    Frm& frm = game.frm();
    frm.start();
    const QImage picture = frm.snapshot().picture.E.picture;
    QImage target(frm.pictureImage().size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(target.rect()), picture, QRectF(picture.rect()));
    }
    state.counters["picWidth"] = target.width();
    state.counters["picHeight"] = target.height();
}
BENCHMARK(BM_StretchedDraw)->Unit(benchmark::kMillisecond);

} // namespace
