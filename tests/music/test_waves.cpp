// The waves the game must read or refuse, built byte by byte.
#include "tests/music/test_waves.h"

namespace dorokan::test {

namespace {

// The extensible header, naming its format by a GUID.
QByteArray extensibleBody(std::uint16_t channels, std::uint16_t bits, const QByteArray& guid)
{
    // The block alignment is one whole frame: 1 channel of 16 bits gives 2 bytes.
    QByteArray out = fmtBody(0xfffe, channels, 8000, static_cast<std::uint16_t>(channels * bits / 8), bits);
    // The extension's size: 2 bytes of valid bits, 4 of channel mask and the 16 of the GUID, so
    // guid must be exactly 16 bytes long. The mask of 0 assigns no speaker positions.
    put16(out, 22);
    put16(out, bits);
    put32(out, 0);
    return out + guid;
}

// Callers pick the length to suit the block they declare: 1800 bytes are 100 blocks of 18 for the
// 9-channel row.
QByteArray sound(int bytes)
{
    return QByteArray(bytes, '\x10');
}

// Each chunk is a bare 8-byte header, so 10,000 of them add only 80,000 bytes. With fmt and data
// around them the file holds 10,002 chunks, just past the limit.
QByteArray manyChunks(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += chunk("junk", {});
    return out;
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its rows, as the music test in bad_inputs_test.cpp does in its lambdas.
const std::vector<RefusedWave>& refusedWaves()
{
    const QByteArray pcm16 = chunk("fmt ", fmtBody(1, 1, 8000, 2, 16));
    // Counting bytes make the field order visible in the expected message: the first three fields
    // are little-endian, so 01 02 03 04 prints as 04030201 and 05 06 as 0605, while the last eight
    // bytes print in file order.
    const QByteArray unknownGuid("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16);
    // Several rows sit right at a limit, and the reason tells which check refused them: 255
    // channels pass the header's limit and fail later as source channels, while 256 already exceed
    // it. Likewise 1,000,001 Hz is one above the highest rate played, and 0x80000000 is one above
    // 2^31 - 1.
    static const std::vector<RefusedWave> waves = {
        {"0 bits", riff(chunk("fmt ", fmtBody(1, 1, 8000, 2, 0)) + chunk("data", sound(800))),
         "Invalid bits per sample"},
        {"12 bits", riff(chunk("fmt ", fmtBody(1, 1, 8000, 2, 12)) + chunk("data", sound(800))),
         "12-bit PCM format not supported"},
        {"64-bit float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 8, 64)) + chunk("data", sound(800))),
         "64-bit IEEE floating-point format not supported"},
        {"an odd block alignment", riff(chunk("fmt ", fmtBody(1, 2, 8000, 3, 16)) + chunk("data", sound(900))),
         "Unsupported block alignment"},
        {"9 channels", riff(chunk("fmt ", fmtBody(1, 9, 8000, 18, 16)) + chunk("data", sound(1800))),
         "Invalid source channels"},
        {"255 channels", riff(chunk("fmt ", fmtBody(1, 255, 8000, 255, 8)) + chunk("data", sound(2550))),
         "Invalid source channels"},
        {"250 channels in blocks of one sample",
         riff(chunk("fmt ", fmtBody(1, 250, 8000, 2, 16)) + chunk("data", sound(1000))), "Invalid source channels"},
        {"256 channels", riff(chunk("fmt ", fmtBody(1, 256, 8000, 256, 8)) + chunk("data", sound(2560))),
         "Number of channels exceeds limit of 255"},
        {"fmt after data", riff(chunk("data", sound(800)) + pcm16), "fmt chunk after data chunk in WAVE file"},
        {"an unknown format GUID", riff(chunk("fmt ", extensibleBody(1, 16, unknownGuid)) + chunk("data", sound(800))),
         "Unknown WAVE format GUID: 04030201-0605-0807-090a0b0c0d0e0f10"},
        {"an unknown format tag", riff(chunk("fmt ", fmtBody(0x1234, 1, 8000, 2, 16)) + chunk("data", sound(800))),
         "Unknown WAVE format tag: 0x1234"},
        {"MPEG layer 3", riff(chunk("fmt ", fmtBody(0x55, 1, 8000, 1, 0)) + chunk("data", sound(800))),
         "MPEG formats not supported"},
        {"a rate beyond 2^31 - 1", riff(chunk("fmt ", fmtBody(1, 1, 0x80000000u, 2, 16)) + chunk("data", sound(800))),
         "Sample rate exceeds limit of 2147483647"},
        {"a rate above 1 MHz", riff(chunk("fmt ", fmtBody(1, 1, 1'000'001, 2, 16)) + chunk("data", sound(800))),
         "a sample rate above 1000000 Hz is not played"},
        {"more than 10,000 chunks", riff(pcm16 + manyChunks(10'000) + chunk("data", sound(800))),
         "Chunk count in WAVE file exceeds limit of 10000"},
        {"an empty data chunk", riff(pcm16 + chunk("data", {})), "the data chunk holds no whole sample frame"},
        {"MS ADPCM", riff(chunk("fmt ", fmtBody(2, 1, 8000, 256, 4)) + chunk("data", sound(800))),
         "ADPCM waves are not played: save the music as PCM"},
    };
    return waves;
}

// A row's stop time is frames * 1000 / rate, rounded up to a whole millisecond: 2400 frames at
// 48000 Hz give 50. Change frames or rate and stopsAtMs must follow.
const std::vector<WaveCase>& waveCases()
{
    // The last two numbers are the frame scaled to 16 bits, a mono sample going to both sides.
    // 8-bit samples are unsigned around 128, so 0xc0 gives (192 - 128) * 256 = 16384. Wider ones
    // are signed and little-endian: 00 20 is 0x2000 = 8192, and 24-bit 0x400000 loses its low byte
    // to give 16384. Float 0.5 becomes 0.5 * 32767 = 16383.5, cut to 16383.
    static const std::vector<WaveCase> cases = {
        {"8-bit mono 48 kHz", {WavePcm, 1, 48000, 8}, QByteArray("\xc0", 1), 4800, 100, 16384, 16384},
        {"16-bit stereo 48 kHz", {WavePcm, 2, 48000, 16}, QByteArray("\x00\x20\x00\xe0", 4), 4800, 100, 8192, -8192},
        {"24-bit mono 48 kHz", {WavePcm, 1, 48000, 24}, QByteArray("\x00\x00\x40", 3), 2400, 50, 16384, 16384},
        {"float stereo 48 kHz",
         {WaveFloat, 2, 48000, 32},
         QByteArray("\x00\x00\x00\x3f\x00\x00\x00\xbf", 8),
         2400,
         50,
         16383,
         -16383},
        {"A-law mono 48 kHz", {WaveALaw, 1, 48000, 8}, QByteArray("\xaa", 1), 2400, 50, 32256, 32256},
        {"mu-law mono 48 kHz", {WaveMuLaw, 1, 48000, 8}, QByteArray("\x80", 1), 2400, 50, 32124, 32124},
        {"16-bit mono 96 kHz", {WavePcm, 1, 96000, 16}, QByteArray("\x00\x10", 2), 9600, 100, 4096, 4096},
        {"16-bit stereo 44.1 kHz", {WavePcm, 2, 44100, 16}, QByteArray("\x00\x20\x00\xe0", 4), 4410, 100, 8192, -8192},
        // 1000 frames at 11025 Hz last 90.7 ms.
        {"8-bit mono 11025 Hz", {WavePcm, 1, 11025, 8}, QByteArray("\xa0", 1), 1000, 91, 8192, 8192},
    };
    return cases;
}

} // namespace dorokan::test
