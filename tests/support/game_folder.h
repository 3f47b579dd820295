// The tests' game folder (the kit's), pictures made to order and the replay session, parsed.
#pragma once

#include "music/null_device.h"
#include "tests/kit/cp932.h"
#include "tests/kit/game_folder.h"
#include "tests/kit/json.h"
#include "tools/replay/replay_session.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

namespace dorokan::test {

// A solid picture of one colour.
QImage solid(QColor color, int w = 64, int h = 64);

// JPEG files made to order: a picture encoded (progressive: in ten scans), the same with its last
// scan repeated, with another size claimed in its frame header, or cut short inside its data
// (keeping that fraction of what follows its first scan's header).
QByteArray jpegOf(const QImage& image, bool progressive = false);
QByteArray withLastScanRepeated(const QByteArray& jpeg, int times);
QByteArray claimingSize(QByteArray jpeg, int w, int h);
QByteArray cutShort(const QByteArray& jpeg, double keptOfData);

// A PNG of the picture with a text chunk whose checksum is wrong: libpng skips the chunk, says so
// through Qt's messages ("libpng warning: tEXt: CRC error") and decodes the rest whole.
QByteArray pngWithABrokenTextChunk(const QImage& image);

// What a test hands a window it makes itself: the virtual clock, random numbers it gives and no
// sound, on a screen with no window frame, as the replay tool's; the message box is the test's.
struct SilentServices {
    FrmServices with(MessageBox& box, const QString& folder)
    {
        return FrmServices{.clock = clock,
                           .random = random,
                           .messageBox = box,
                           .sound = silence,
                           .programFolder = folder,
                           .countFrame = false};
    }
    VirtualClock clock;
    ScriptedRandom random{true};
    NullSoundDevice silence;
};

// The replay tool's session on a folder, with its state lines parsed.
class Replay {
public:
    // With a scale, the screen and the frame are in device pixels, as the replay tool's --scale.
    explicit Replay(const QString& folder, QSize screen = {1920, 1080}, double dpi = 96.0,
                    std::optional<QMargins> frame = std::nullopt, std::optional<double> scale = std::nullopt);
    // Starts the game; returns the first state.
    QJsonObject start();
    // Applies one event line (it must be valid); returns the state after it.
    QJsonObject apply(const QString& event);
    // Applies several lines separated by newlines; returns the state after the last.
    QJsonObject run(const QString& events);
    ReplaySession& session() { return *m_session; }
    Frm& frm() { return m_session->frm(); }

private:
    std::unique_ptr<ReplaySession> m_session;
};

} // namespace dorokan::test
