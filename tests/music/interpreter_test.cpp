// The command-string interpreter: every form it takes and every error, on both sound devices.
#include "core/clock.h"
#include "music/mci.h"
#include "music/null_device.h"
#include "music/simulated_device.h"
#include "tests/music/disk_audio.h"
#include "tests/music/test_waves.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dorokan {
namespace {

// Runs a table of command strings through MciIInterpreter on a simulated device and on SDL's disk
// driver, expecting the same codes and replies from both. The fixture makes the wave files and the
// device once per test; expand then puts their real paths into the commands. Each row gets a new
// interpreter but shares the device, so the loop closes the device after every row. Two further
// tests cover a path outside ASCII, a null command and a device without sound.
enum class DeviceKind { Simulated, Sdl };

const char* nameOf(DeviceKind kind)
{
    return kind == DeviceKind::Simulated ? "Simulated" : "Sdl";
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of DeviceKind;
// failures then show the name instead of a number.
void PrintTo(DeviceKind kind, std::ostream* out)
{
    *out << nameOf(kind);
}

// One case of the table: the commands that set the scene, the command under test, and the code and
// reply expected from it.
struct Row {
    std::vector<const char*> before; // sent first, each must succeed
    const char* command;
    // The length the interpreter is told, not the size of the buffer, which is 16 bytes in every
    // row; a row must not ask for more than that.
    std::uint32_t replyLength;
    std::uint32_t code;
    // What the reply buffer holds up to its NUL; nullptr when it must still be all blanks.
    const char* reply;
};

// The placeholder stays in the text until expand fills it in, because the folder is a new one for
// each test.
const char* const openWave = "open \"$WAVE\" alias MIDI";

// Rows do not build on each other, so their order is free; a row that needs an open or playing
// wave says so in its first field.
const std::vector<Row> rows = {
    // open
    {{}, openWave, 0, MciOk, nullptr},
    {{openWave}, openWave, 0, MciAlreadyOpen, nullptr},
    {{}, "open \"$MISSING\" alias MIDI", 0, MciCannotOpen, nullptr},
    {{}, "open \"$NOTWAVE\" alias MIDI", 0, MciCannotOpen, nullptr},
    {{}, "open \"\" alias MIDI", 0, MciCannotOpen, nullptr},
    {{}, "open \"$DIR/a\"b.wav\" alias MIDI", 0, MciBadForm, nullptr},
    {{}, "open \"$DIR/a\" b.wav\" alias MIDI", 0, MciBadForm, nullptr},
    {{}, "open $WAVE alias MIDI", 0, MciBadForm, nullptr},
    {{}, "open \"$WAVE alias MIDI", 0, MciBadForm, nullptr},
    {{}, "open \"$WAVE\"alias MIDI", 0, MciBadForm, nullptr},
    {{}, "open \"$WAVE\" MIDI", 0, MciBadForm, nullptr},
    {{}, "open \"$WAVE\" alias", 0, MciBadForm, nullptr},
    {{}, "open \"$WAVE\" alias MIDI notify", 0, MciBadForm, nullptr},
    {{}, "open \"$WAVE\" alias \"MIDI\"", 0, MciBadForm, nullptr},
    // close
    {{openWave}, "close MIDI notify", 0, MciOk, nullptr},
    {{}, "close MIDI notify", 0, MciUnknownAlias, nullptr},
    {{openWave}, "close OTHER notify", 0, MciUnknownAlias, nullptr},
    {{openWave}, "close MIDI", 0, MciBadForm, nullptr},
    // play
    {{openWave}, "play MIDI notify", 0, MciOk, nullptr},
    {{openWave}, "play MIDI from 0", 0, MciOk, nullptr},
    {{}, "play MIDI notify", 0, MciUnknownAlias, nullptr},
    {{openWave}, "play MIDI from 1", 0, MciBadForm, nullptr},
    {{openWave}, "play MIDI", 0, MciBadForm, nullptr},
    // seek
    {{openWave}, "seek MIDI to start", 0, MciOk, nullptr},
    {{openWave}, "seek MIDI to end", 0, MciBadForm, nullptr},
    {{}, "seek MIDI to start", 0, MciUnknownAlias, nullptr},
    // status, and the mode each command leaves behind
    {{openWave}, "status MIDI mode", 15, MciOk, "stopped"},
    {{openWave, "play MIDI notify"}, "status MIDI mode", 15, MciOk, "playing"},
    {{openWave, "play MIDI notify", "seek MIDI to start"}, "status MIDI mode", 15, MciOk, "stopped"},
    {{openWave, "play MIDI from 0"}, "status MIDI mode", 15, MciOk, "playing"},
    {{openWave, "play MIDI notify", "close MIDI notify"}, "status MIDI mode", 15, MciUnknownAlias, nullptr},
    {{openWave, "close MIDI notify", openWave}, "status MIDI mode", 15, MciOk, "stopped"},
    {{}, "status MIDI mode", 15, MciUnknownAlias, nullptr},
    {{openWave}, "status MIDI", 15, MciBadForm, nullptr},
    {{openWave}, "status MI\"DI mode", 15, MciBadForm, nullptr},
    // the reply is cut to fit, NUL included
    {{openWave}, "status MIDI mode", 8, MciOk, "stopped"},
    {{openWave}, "status MIDI mode", 4, MciOk, "sto"},
    {{openWave}, "status MIDI mode", 1, MciOk, ""},
    {{openWave}, "status MIDI mode", 0, MciOk, nullptr},
    // words are matched without regard to case, and blanks may repeat
    {{openWave}, "STATUS midi Mode", 15, MciOk, "stopped"},
    {{openWave}, "  status\tMIDI   mode  ", 15, MciOk, "stopped"},
    // what is none of ours
    {{openWave}, "stop MIDI", 0, MciUnknownCommand, nullptr},
    {{openWave}, "", 0, MciUnknownCommand, nullptr},
    {{openWave}, "   ", 0, MciUnknownCommand, nullptr},
    {{openWave}, "\"status\" MIDI mode", 0, MciUnknownCommand, nullptr},
    {{openWave}, "\xff\xfe\x80 MIDI mode", 0, MciUnknownCommand, nullptr},
    {{openWave}, "\"", 0, MciUnknownCommand, nullptr},
};

class InterpreterTest : public testing::TestWithParam<DeviceKind> {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests may use m_device
    // without checking it for null.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Five seconds at 8 kHz: far longer than any row takes, so "playing" stays playing.
        const test::WaveFormat format{test::WavePcm, 1, 8000, 8};
        // One channel of 8 bits makes a frame one byte, so the single byte repeated 40000 times
        // lasts 40000 / 8000 = 5 seconds.
        ASSERT_TRUE(test::writeFile(m_dir.filePath(QStringLiteral("bgm.wav")),
                                    test::waveFile(format, test::repeatedFrames("\xc0", 5 * 8000))));
        // This file exists but holds no wave, so its rows reach a different failure from those of
        // $MISSING, which is never created.
        ASSERT_TRUE(test::writeFile(m_dir.filePath(QStringLiteral("notwave.wav")), "not a wave at all"));
        if (GetParam() == DeviceKind::Simulated) {
            m_device = std::make_unique<SimulatedDevice>(m_clock);
        } else {
            auto made = test::openDiskDevice(m_dir.filePath(QStringLiteral("out.raw")), 1);
            ASSERT_TRUE(made) << made.error().toStdString();
            m_device = std::move(*made);
        }
    }

    std::string expand(const char* command) const
    {
        QString text = QString::fromUtf8(command);
        // No placeholder contains another ("$NOTWAVE" has no "$WAVE" in it), so the replacements
        // may run in any order.
        text.replace(QStringLiteral("$WAVE"), m_dir.filePath(QStringLiteral("bgm.wav")));
        text.replace(QStringLiteral("$NOTWAVE"), m_dir.filePath(QStringLiteral("notwave.wav")));
        text.replace(QStringLiteral("$MISSING"), m_dir.filePath(QStringLiteral("missing.wav")));
        text.replace(QStringLiteral("$DIR"), m_dir.path());
        return text.toStdString();
    }

    QTemporaryDir m_dir;
    VirtualClock m_clock;
    // Declared last so that it is destroyed first, while the clock it was given and the folder its
    // output file lies in still exist.
    std::unique_ptr<SoundDevice> m_device;
};

TEST_P(InterpreterTest, AnswersEveryFormAndError)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "before " << row.before.size() << ", command: " << row.command
                                        << ", reply length " << row.replyLength);
        // A new interpreter knows no alias, so an alias opened by one row cannot answer for the
        // next.
        MciInterpreter mci(*m_device);
        for (const char* before : row.before)
            ASSERT_EQ(mciSendString(mci, expand(before).c_str(), nullptr, 0), MciOk) << before;

        char reply[16];
        // Blanks leave no NUL in the buffer, so a NUL found later was written by the call, and an
        // untouched buffer can be told from an empty reply.
        std::memset(reply, ' ', sizeof reply);
        EXPECT_EQ(mciSendString(mci, expand(row.command).c_str(), reply, row.replyLength), row.code);
        if (row.reply == nullptr) {
            // All 16 bytes are compared, so a single byte written on an error or with length 0
            // fails the row.
            EXPECT_EQ(std::string(reply, sizeof reply), std::string(sizeof reply, ' '));
        } else {
            // strnlen returns the length itself when it finds no NUL. With length 4 the reply
            // "sto" gives 3, which passes. This must be fatal, as the next line reads up to a NUL
            // and could run past the buffer.
            ASSERT_LT(strnlen(reply, row.replyLength), row.replyLength) << "no NUL within the length";
            EXPECT_EQ(std::string(reply), row.reply);
        }
        // Runs even where the row closed the wave or never opened one, so that the next row finds
        // the device with nothing open.
        m_device->close();
    }
}

TEST_P(InterpreterTest, APathTravelsAsUtf8)
{
    const QString path = m_dir.filePath(QStringLiteral("音楽.wav"));
    ASSERT_TRUE(QFile::copy(m_dir.filePath(QStringLiteral("bgm.wav")), path));
    共用関数::Module music(*m_device);
    共用関数::BgmOpen(music, path);
    // The answer "stopped" proves that the open succeeded: after a refused open the reply is an
    // empty string, as the next test shows.
    EXPECT_EQ(currentModeReply(music.mci), QStringLiteral("stopped"));
}

TEST_P(InterpreterTest, NoTextOrNoDeviceIsAnErrorNotACrash)
{
    MciInterpreter mci(*m_device);
    EXPECT_EQ(mciSendString(mci, nullptr, nullptr, 0), MciUnknownCommand);
    // Without sound the open is refused, and nothing after it finds a wave to act on.
    NullSoundDevice nothing;
    MciInterpreter none(nothing);
    EXPECT_EQ(mciSendString(none, expand(openWave).c_str(), nullptr, 0), MciCannotOpen);
    EXPECT_EQ(currentModeReply(none), QString());
    // The alias is taken only by an open that succeeds, so this fails as an unknown alias and not
    // as a device error.
    EXPECT_EQ(mciSendString(none, "play MIDI from 0", nullptr, 0), MciUnknownAlias);
    EXPECT_EQ(none.openMode(), std::string_view());
    // With nothing open there is no time to report, and -1 keeps that apart from a wait of 0 ms.
    EXPECT_EQ(none.playingQuietMs(), -1);
}

// The names become part of the test names, so nameOf must return a different one for each kind,
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(BothDevices, InterpreterTest, testing::Values(DeviceKind::Simulated, DeviceKind::Sdl),
                         [](const testing::TestParamInfo<DeviceKind>& info) { return nameOf(info.param); });

} // namespace
} // namespace dorokan
