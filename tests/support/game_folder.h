// A throw-away game folder for tests: scripts written in code page 932, pictures, music.
#pragma once

#include "music/null_device.h"
#include "tests/kit/cp932.h"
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

class GameFolder {
public:
    GameFolder();
    QString path() const { return m_dir.path(); }
    // Writes txt/NAME.dat: the UTF-8 text converted to code page 932, lines joined with CR LF
    // unless the text already holds its own line ends.
    void script(const QString& name, const QString& text);
    // Writes txt/NAME.dat with exactly these bytes.
    void scriptBytes(const QString& name, const std::string& bytes);
    // Writes img/NAME.jpg (JPEG unless another format is named).
    void picture(const QString& name, const QImage& image, const char* format = "JPEG");
    void pictureBytes(const QString& name, const std::string& bytes);
    // Writes bgm.wav: 16-bit mono PCM of the given length.
    void music(int milliseconds, int rate = 8000);
    void file(const QString& relativePath, const std::string& bytes);
    // Puts a named pipe, or a symbolic link to target, at the path (replacing what is there).
    void fifo(const QString& relativePath);
    void link(const QString& relativePath, const QString& target);

private:
    QTemporaryDir m_dir;
};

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
    explicit Replay(const QString& folder, QSize screen = {1920, 1080}, double dpi = 96.0,
                    std::optional<QMargins> frame = std::nullopt);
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
