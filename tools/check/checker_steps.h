// The checker's walk through a game folder: its steps, and what it has found and seen so far.
#pragma once

#include "tools/check/checker.h"
#include "tools/check/page_fit.h"

#include "app/frm.h"
#include "core/clock.h"
#include "game/game_scripts.h"
#include "music/null_device.h"
#include "music/wave_header.h"
#include "picture/picture_cache.h"
#include "story/page.h"
#include "tools/replay/scripted_random.h"

#include <QDir>
#include <QFileInfo>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace dorokan::checking {

enum class ScriptState { Readable, Missing, Unreadable, Empty };

// Whether a folder of the game folder (txt/ or img/) really lies inside it, links resolved.
bool staysInside(const QString& folder, const QString& gameFolder);

class Checker {
public:
    explicit Checker(const QString& folder);

    std::vector<Finding> run();

private:
    void add(Severity severity, const QString& file, int line, const QString& message);

    // A folder of the game folder as the game finds it: its own spelling, or the one folder that
    // matches it when case is ignored.
    QString folderLookedUp(const QString& dir) const;

    // The file the game opens for path, looked up as the game looks names up. One that matches only
    // when case is ignored is told at the line that names it (what names it, in words), or with no
    // file given, at the file found.
    QString lookedUp(const QString& path, const QString& file, int line, const QString& what);

    // Why path is not found when several files match it once case is ignored, in words that follow
    // its name; empty when it is not so.
    QString ambiguity(const QString& path) const;

    QString relative(const QString& path) const;

    // Opened the way the reader opens a script: a file it cannot read and an empty file are both
    // "not found" to the player.
    ScriptState stateOf(const QString& path);

    // What keeps a script from being read, in words that follow its name.
    QString stateText(const QString& path, ScriptState state) const;

    void openedByTheGame(const GameScript& script);

    // Reads the script and then, depth first, every script it opens that was not read before.
    void follow(const QString& first);

    // Checks each line the game can act on; returns the scripts the ">ive" lines open.
    std::vector<QString> readScript(const QString& path);

    // The message text as the reader builds it, by the reader's own page model: each text line
    // adds itself below the ones before, until a page end, an empty line or the end of the script
    // clears it.
    struct ShownPage {
        explicit ShownPage(const QString& file) : file(file) { model.startScript(); }
        QString file;
        Page model;
        QString text;
        int firstLine = 0;
    };

    void textLine(ShownPage& page, int lineNo, const QString& line, const QString& nextLine);

    // The text is at its tallest just before it is cleared: that is when it must fit, under every
    // window manager's frame. Told once, for the smallest message area it does not fit.
    void pageCleared(ShownPage& page);

    // The game's own window, whose message label measures the pages, as it starts on the smallest
    // common screen inside a window manager's frame, laid out by the game's own code, on a folder
    // with no story so that nothing plays.
    const Frm& messageArea(std::size_t frame);

    // Text editors save UTF-8 by habit. Its Japanese comes out in code page 932 as other characters
    // or as U+FFFD, and some of it ("これ" as "縺薙ｌ") is valid code page 932 that no byte check
    // catches; so a file that decodes as UTF-8 and is not plain ASCII, or that begins with the UTF-8
    // byte-order mark, is reported as a whole, with the command that converts it.
    bool savedAsUtf8(const QString& path, const QString& file);

    void invalidBytes(const QString& file, int line, const std::vector<int>& columns);

    // A text line that the reader would take for a command if it were lower case or began in the
    // first character: asked of the reader's own rules, on the line so corrected.
    void checkLooksLikeCommand(const QString& file, int line, const QString& text);

    // ">game" and ">rek" end the page before them, as commands do, but nothing acts on them: the
    // line is shown as text.
    void checkNotACommand(const QString& file, int line, const QString& text);

    // The opening script as the game finds it, which a new game opens.
    QString openingScript() const;

    // Scripts whose ">ive" (or ">end") comes before any line is shown, and open one another so:
    // the game opens them within one step, deeper each time, until it stops at its limit with its
    // own message. So it stops, too, on a chain of that many scripts that only ends further on.
    void checkLoops();

    // ">ive" and ">img" skip their fifth character, so anything there but a space is lost.
    void checkNameStart(const QString& file, int line, const QString& text, const QString& name);

    // The script a ">ive" line opens, when it can be read; otherwise the finding for the line.
    std::optional<QString> scriptOpened(const QString& file, int line, const QString& text, const QString& name);

    void checkPicture(const QString& file, int line, const QString& name);

    // Opened as the music's simulated device opens it: the same header reading the game relies on.
    void checkMusic();

    // The game loops the sound the file holds: cut short, or a pass so short that it starts over
    // several times a second, it is heard as a tone with a click at each start.
    void checkMusicLength(const QString& file, const WaveHeader& header);

    // What the sound device does to the wave on its way to the sound server, which the author
    // would hear otherwise than they meant.
    void checkMusicSamples(const QString& path, const QString& file);

    // Qt would read a qt.conf beside a program and load plugins from the program's folder; the
    // game does neither (its Qt comes from the system only), so whatever such a file in the game
    // folder was meant to do does not happen, and the author is told.
    void checkCodeInFolder();

    // "libx.so", "libx.so.1", "libx.so.1.2".
    static bool isSharedLibraryName(const QString& name);

    // The files of dir that the game could open (their suffix in any case) and nothing reached.
    QStringList unreached(const QString& dir, const QString& suffix, const std::set<QString>& reached) const;

    void notes(const QStringList& stray, const std::set<QString>& reachedByStray, const char* message,
               const char* strayMessage);

    struct MeasuringWindow {
        class QuietMessageBox final : public MessageBox {
        public:
            void show(const QString&) override {}
        };
        VirtualClock clock;
        ScriptedRandom random{true};
        QuietMessageBox messages;
        NullSoundDevice silence;
        QTemporaryDir noStory;
        std::unique_ptr<Frm> frm;
    };

    QString m_folder;
    QString m_dirTxt;
    QString m_dirImg;
    std::vector<Finding> m_findings;
    std::map<QString, ScriptState> m_scriptStates;
    std::map<QString, QString> m_scriptWhy;
    PictureCache m_pictures;
    std::set<QString> m_readScripts;
    struct SilentOpen {
        QString target;
        int line = 0;
        QString text; // what the line does, in words: "\">ive a\" opens txt/a.dat"
    };
    // By script: the ">ive" line that opens another before any line is shown.
    std::map<QString, SilentOpen> m_silentOpens;
    std::set<QString> m_reachedScripts;
    std::set<QString> m_reachedPictures;
    std::array<std::unique_ptr<MeasuringWindow>, std::size(kPageFitFrames)> m_windows;
};

} // namespace dorokan::checking
