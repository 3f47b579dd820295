// Walks a wave file's chunks the way SDL 2's loader walks them, and checks the format by its rules.
#include "music/wave_header.h"

#include "core/files.h"
#include "core/regular_file.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace dorokan {

namespace {

// Puts the value together byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters. Each char goes through uint8_t first, since a negative one would fill
// the upper bits with its sign: the bytes 0x44 0xac give 0xac44, which is 44100. The caller must
// have two bytes at p.
std::uint16_t le16(const char* p)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) | static_cast<std::uint8_t>(p[1]) << 8);
}

std::uint32_t le32(const char* p)
{
    // The upper half is widened before the shift: a uint16_t would be promoted to a signed int,
    // which a value from 0x8000 up would overflow when moved 16 bits.
    return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// Compares exactly four bytes, case included, so a three-letter name needs its trailing space, as
// in "fmt ". The caller must have four bytes at p.
bool isFourcc(const char* p, const char* name)
{
    return std::memcmp(p, name, 4) == 0;
}

enum FormatTag : std::uint16_t {
    TagPcm = 0x0001,
    TagMsAdpcm = 0x0002,
    TagFloat = 0x0003,
    TagALaw = 0x0006,
    TagMuLaw = 0x0007,
    TagImaAdpcm = 0x0011,
    TagMpeg = 0x0050,
    TagMpegLayer3 = 0x0055,
    TagExtensible = 0xfffe,
};

// The extensible header names its format by a GUID built from the short tag.
std::array<std::uint8_t, 16> guidOf(std::uint16_t tag)
{
    // The tag takes the first two bytes, low byte first, and the other fourteen are the same for
    // every tag. TagFloat gives 3, 0 and then the fixed part.
    return {static_cast<std::uint8_t>(tag & 0xff),
            static_cast<std::uint8_t>(tag >> 8),
            0,
            0,
            0,
            0,
            0x10,
            0,
            0x80,
            0,
            0,
            0xaa,
            0,
            0x38,
            0x9b,
            0x71};
}

// The length is what the file claims and may run past its end; readWaveHeader cuts it where that
// matters. A chunk may be empty, so found, not length, tells whether there was one.
struct Chunk {
    std::uint64_t position = 0; // of its body
    std::uint32_t length = 0;
    bool found = false;
};

// Reads up to n bytes at position; fewer at the end of the file.
QByteArray readAt(QIODevice& file, std::uint64_t position, qint64 n)
{
    // The range is checked before the cast, which could otherwise turn a huge position negative. A
    // failed seek gives an empty array, so callers need only look at the size they got.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
        || !file.seek(static_cast<qint64>(position)))
        return {};
    return file.read(n);
}

// Fills header as it goes, so after a failure it is only partly set. fmt must hold at least 14
// bytes, which readWaveHeader makes sure of; every field beyond that is read only after a check of
// the size.
Expected<WaveHeader> checkFormat(const QByteArray& fmt, WaveHeader& header)
{
    const char* f = fmt.constData();
    const std::uint16_t tag = le16(f);
    std::uint16_t encoding = tag;
    header.channels = le16(f + 2);
    header.sampleRate = le32(f + 4);
    header.blockAlign = le16(f + 12);
    // A short chunk leaves 0 here instead of failing at once, so that an MPEG or unknown tag in 14
    // bytes still gets its own message below.
    header.bitsPerSample = fmt.size() >= 16 ? le16(f + 14) : 0;
    if (fmt.size() < 16 && tag == TagPcm)
        return fail(QStringLiteral("Missing wBitsPerSample field in WAVE fmt chunk"));
    const std::uint16_t extensionSize = fmt.size() >= 18 ? le16(f + 16) : 0;
    std::array<std::uint8_t, 16> guid{};
    if (tag == TagExtensible) {
        // 40 bytes are the 18 up to and including the extension size plus the 22 of the extension;
        // the GUID fills the last 16 of them, from offset 24.
        if (fmt.size() < 40 || extensionSize < 22)
            return fail(QStringLiteral("Extensible WAVE header too small"));
        std::memcpy(guid.data(), f + 24, guid.size());
        // 0 matches no case below, so a GUID that is not in the list ends in the default branch.
        // The MPEG tags are not in the list: an extensible header naming one is reported as an
        // unknown GUID.
        encoding = 0;
        for (std::uint16_t known : {TagPcm, TagMsAdpcm, TagFloat, TagALaw, TagMuLaw, TagImaAdpcm})
            if (guid == guidOf(known))
                encoding = known;
    }

    if (header.channels == 0)
        return fail(QStringLiteral("Invalid number of channels"));
    if (header.channels > 255)
        return fail(QStringLiteral("Number of channels exceeds limit of 255"));
    if (header.sampleRate == 0)
        return fail(QStringLiteral("Invalid sample rate"));
    if (header.sampleRate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(QStringLiteral("Sample rate exceeds limit of %1").arg(std::numeric_limits<std::int32_t>::max()));
    // SDL's loader takes any rate up to 2^31 - 1, but its resampler gives up a little above 4 MHz,
    // at a point that moves with the device's own rate. No music is recorded that fast, so one
    // fixed ceiling of our own keeps the verdict the same on every device.
    if (header.sampleRate > maxWaveRate)
        return fail(QStringLiteral("a sample rate above %1 Hz is not played").arg(maxWaveRate));

    // What the playable formats and ADPCM share is checked first; other tags pass through to be
    // refused by name. The block alignment must not be 0 from here on, because it is a divisor
    // both below and in readWaveHeader.
    switch (encoding) {
    case TagPcm:
    case TagFloat:
    case TagALaw:
    case TagMuLaw:
    case TagMsAdpcm:
    case TagImaAdpcm:
        if (fmt.size() < 16)
            return fail(QStringLiteral("Missing wBitsPerSample field in WAVE fmt chunk"));
        if (header.bitsPerSample == 0)
            return fail(QStringLiteral("Invalid bits per sample"));
        if (header.blockAlign == 0)
            return fail(QStringLiteral("Invalid block alignment"));
        break;
    default:
        break;
    }

    const unsigned bits = header.bitsPerSample;
    switch (encoding) {
    case TagPcm:
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return fail(QStringLiteral("%1-bit PCM format not supported").arg(bits));
        header.encoding = WaveEncoding::Pcm;
        break;
    case TagFloat:
        if (bits != 32)
            return fail(QStringLiteral("%1-bit IEEE floating-point format not supported").arg(bits));
        header.encoding = WaveEncoding::Float;
        break;
    case TagALaw:
    case TagMuLaw:
        if (bits != 8)
            return fail(QStringLiteral("Invalid companded bits per sample of %1").arg(bits));
        // At 8 bits a sample, a frame is one byte for each channel.
        if (header.blockAlign != header.channels)
            return fail(QStringLiteral("Unsupported block alignment"));
        header.encoding = encoding == TagALaw ? WaveEncoding::ALaw : WaveEncoding::MuLaw;
        break;
    case TagMsAdpcm:
    case TagImaAdpcm:
        return fail(QStringLiteral("ADPCM waves are not played: save the music as PCM"));
    case TagMpeg:
    case TagMpegLayer3:
        return fail(QStringLiteral("MPEG formats not supported"));
    default:
        if (tag == TagExtensible) {
            // The 40 bytes checked above cover these reads. The first three fields are
            // little-endian numbers, the last eight bytes are shown in the order they are stored.
            return fail(QStringLiteral("Unknown WAVE format GUID: %1-%2-%3-%4")
                            .arg(le32(f + 24), 8, 16, QLatin1Char('0'))
                            .arg(le16(f + 28), 4, 16, QLatin1Char('0'))
                            .arg(le16(f + 30), 4, 16, QLatin1Char('0'))
                            .arg(QString::fromLatin1(QByteArray(f + 32, 8).toHex())));
        }
        return fail(QStringLiteral("Unknown WAVE format tag: 0x%1").arg(encoding, 4, 16, QLatin1Char('0')));
    }
    if (header.encoding == WaveEncoding::Pcm || header.encoding == WaveEncoding::Float) {
        // SDL asks only that a frame be a whole number of blocks, and then reads the sound in
        // frames of every channel's sample: so does the game.
        const std::uint32_t frameBits = std::uint32_t{header.channels} * bits;
        // For 16-bit stereo a frame is 32 bits: an alignment of 4, 2 or 1 divides it and passes, 3
        // or 8 does not.
        if (frameBits % (std::uint32_t{header.blockAlign} * 8) != 0)
            return fail(QStringLiteral("Unsupported block alignment"));
        // From here on blockAlign is the size of one whole frame, whatever the file said: 16-bit
        // stereo declared with 2 becomes 4. The data length, byteRate() and the stream's buffers
        // all count on that. The division is exact, as the accepted depths are whole bytes.
        header.blockAlign = static_cast<std::uint16_t>(frameBits / 8);
    }
    if (header.channels > maxWaveChannels)
        return fail(QStringLiteral("Invalid source channels"));
    return header;
}

} // namespace

// Seeks to absolute positions, so it doesn't matter where the device stands on entry; on return it
// is left wherever the last read ended, and whoever reads the sound must seek to dataOffset first.
Expected<WaveHeader> readWaveHeader(QIODevice& file)
{
    const QByteArray riff = readAt(file, 0, 12);
    // Eight bytes are enough for the mark and the length; a missing form type has its own message
    // below.
    if (riff.size() < 8)
        return fail(QStringLiteral("Could not read RIFF header"));
    // The first chunk follows the form type; its length bounds the search for the others.
    std::uint64_t riffPosition = 8;
    std::uint32_t riffLength = le32(riff.constData() + 4);
    if (isFourcc(riff.constData(), "RIFF")) {
        if (riff.size() < 12)
            return fail(QStringLiteral("Could not read RIFF form type"));
        if (!isFourcc(riff.constData() + 8, "WAVE"))
            return fail(QStringLiteral("RIFF form type is not WAVE (not a Waveform file)"));
    } else if (isFourcc(riff.constData(), "WAVE")) {
        // The RIFF header is missing: its length is not known.
        riffPosition = 0;
        riffLength = 0;
    } else {
        return fail(QStringLiteral("Could not find RIFF or WAVE identifiers (not a Waveform file)"));
    }
    // A length of 0 counts as unknown and lets the search run as far as 32 bits reach. The sum is
    // made in 64 bits and can't wrap.
    const std::uint64_t riffEnd =
        riffPosition + (riffLength == 0 ? std::numeric_limits<std::uint32_t>::max() : riffLength);

    constexpr int chunkLimit = 10'000;
    Chunk chunk{riffPosition + 4, 0, false};
    Chunk fmt;
    Chunk data;
    int count = 0;
    // Each turn moves on by at least the eight bytes of a chunk head, so even empty chunks can't
    // hold the loop in place. A body at 20 with length 5 ends at 25 and is padded, so the next
    // head is at 26.
    while (riffEnd > chunk.position + chunk.length + (chunk.length & 1)) {
        if (count++ >= chunkLimit)
            return fail(QStringLiteral("Chunk count in WAVE file exceeds limit of %1").arg(chunkLimit));
        // Chunks are padded to an even length.
        const std::uint64_t next = chunk.position + chunk.length + (chunk.length & 1);
        const QByteArray head = readAt(file, next, 8);
        // The file ends here, which is no error in itself: the checks after the loop decide by
        // what was found.
        if (head.size() < 8)
            break;
        chunk = {next + 8, le32(head.constData() + 4), true};
        if (isFourcc(head.constData(), "fmt ")) {
            // The first chunk of each kind counts and later ones are passed over.
            if (!fmt.found) {
                if (data.found)
                    return fail(QStringLiteral("fmt chunk after data chunk in WAVE file"));
                fmt = chunk;
            }
        } else if (isFourcc(head.constData(), "data")) {
            if (!data.found)
                data = chunk;
        }
        // Stopping here means that a data chunk with a false length does no harm: nothing behind
        // it is looked for.
        if (fmt.found && data.found)
            break;
    }
    if (!fmt.found)
        return fail(QStringLiteral("Missing fmt chunk in WAVE file"));
    if (!data.found)
        return fail(QStringLiteral("Missing data chunk in WAVE file"));

    // No format needs more of the chunk than its first 1046 bytes.
    const QByteArray format = readAt(file, fmt.position, std::min<qint64>(fmt.length, 1046));
    // Tells a chunk that claims too little from one that the file cuts short, which the next check
    // catches.
    if (fmt.length < 14)
        return fail(QStringLiteral("Invalid WAVE fmt chunk length (too small)"));
    if (format.size() < 14)
        return fail(QStringLiteral("Could not read data of WAVE fmt chunk"));
    WaveHeader header;
    if (auto checked = checkFormat(format, header); !checked)
        return checked;

    const qint64 size = file.size();
    // Without the comparison, a data chunk starting at or past the end of the file would make the
    // unsigned subtraction wrap to a huge size.
    const std::uint64_t held = size > 0 && static_cast<std::uint64_t>(size) > data.position
                                   ? static_cast<std::uint64_t>(size) - data.position
                                   : 0;
    header.dataOffset = data.position;
    // Dividing and multiplying back drops a partial last frame: with 4-byte frames, 1000 bytes
    // claimed and 503 held, 500 remain.
    header.dataBytes = std::min<std::uint64_t>(data.length, held) / header.blockAlign * header.blockAlign;
    header.declaredBytes = data.length;
    // Later code relies on at least one frame: copiesPerRound divides by the number of frames, and
    // WaveStream takes remainders by dataBytes.
    if (header.dataBytes == 0)
        return fail(QStringLiteral("the data chunk holds no whole sample frame"));
    return header;
}

Expected<WaveHeader> readWaveFile(const std::string& utf8Path, int* keep)
{
    // bgm.wav as a Windows folder finds it: "BGM.WAV" will do when no file is spelt so exactly.
    const QString asked = QString::fromStdString(utf8Path);
    // The folder part keeps its slash. With no slash in the path, lastIndexOf gives -1 and the
    // folder is empty.
    const NameLookup found = lookUpName(asked.left(asked.lastIndexOf(QLatin1Char('/')) + 1), asked);
    // Only a match that differs in case replaces the path; otherwise the caller's own bytes are
    // used, with no trip through QString.
    const QByteArray opened = found.match == NameLookup::Match::IgnoringCase ? QFile::encodeName(found.path)
                                                                             : QByteArray::fromStdString(utf8Path);
    const RegularFile regular = openRegularFile(opened.constData());
    if (regular.fd < 0)
        return fail(QString::fromUtf8(regular.problem));
    QFile file;
    // Once open succeeds the QFile owns the descriptor and closes it on every return; if it fails,
    // the descriptor is closed by hand.
    if (!file.open(regular.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(regular.fd);
        return fail(file.errorString());
    }
    Expected<WaveHeader> header = readWaveHeader(file);
    // Duplicated while file is still open, as its end closes the original. Both share one file
    // offset, which the header reads have moved, so the new owner must seek before reading. A
    // refused header leaves *keep untouched.
    if (header && keep != nullptr)
        *keep = ::dup(regular.fd);
    return header;
}

std::uint32_t commonRateFor(std::uint32_t waveRate)
{
    // 22050 shares 22050 with 44100 but only 150 with 48000, so it gets 44100. A tie goes to
    // 48000: 44101 shares just 1 with either.
    return std::gcd(waveRate, 44100u) > std::gcd(waveRate, 48000u) ? 44100 : 48000;
}

std::uint32_t outputRateFor(std::uint32_t waveRate)
{
    constexpr std::uint32_t serverCeiling = 384'000;
    // The server's resampler goes in steps of its rate over the greatest common divisor: 160
    // from 44.1 to 48 kHz; below 1000 steps its tables stay small.
    constexpr std::uint32_t cheapDivisor = 48;
    // 11025 divides 44100 and is kept; 44101 shares too little with both and becomes 48000; 705600
    // is above the ceiling and becomes 44100.
    if (waveRate <= serverCeiling
        && (std::gcd(waveRate, 48000u) >= cheapDivisor || std::gcd(waveRate, 44100u) >= cheapDivisor))
        return waveRate;
    return commonRateFor(waveRate);
}

int commonChannelsFor(int channels)
{
    // Rounds up, so no channel of an accepted wave is lost: 3 becomes 4, 5 becomes 6 and 7 becomes
    // 8.
    return channels <= 2 ? channels : channels <= 4 ? 4 : channels <= 6 ? 6 : 8;
}

// Works in place; count is of single samples over all channels, not of frames.
void keepFloatsInRange(float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        // Written so that NaN, which fails every comparison, comes out as silence; the loop stays
        // branch-free, and a period of floats costs a few microseconds.
        samples[i] = s >= -1.0f ? (s <= 1.0f ? s : 1.0f) : (s < -1.0f ? -1.0f : 0.0f);
    }
}

std::optional<OutOfRangeSample> firstOutOfRangeSample(QIODevice& file, const WaveHeader& header)
{
    // The test for 0 channels guards the divisions below, for a header that didn't come from
    // readWaveHeader.
    if (header.encoding != WaveEncoding::Float || header.channels == 0
        || !file.seek(static_cast<qint64>(header.dataOffset)))
        return std::nullopt;
    // A whole number of frames, so each full piece starts at channel 0 and the index alone gives
    // the channel.
    std::vector<float> piece(std::size_t{16384} * header.channels);
    std::uint64_t frame = 0;
    std::uint64_t left = header.dataBytes;
    const std::size_t frameBytes = std::size_t{header.channels} * 4;
    while (left > 0) {
        const auto want = static_cast<qint64>(std::min<std::uint64_t>(left, piece.size() * 4));
        const qint64 got = file.read(reinterpret_cast<char*>(piece.data()), want);
        if (got <= 0)
            break;
        const auto samples = static_cast<std::size_t>(got) / 4;
        for (std::size_t i = 0; i < samples; ++i) {
            const float s = piece[i];
            // Written as a negation so that NaN, which fails both comparisons, is caught too. In
            // the second piece of a stereo wave, index 5 is frame 16384 + 2, channel 1.
            if (!(s >= -1.0f && s <= 1.0f))
                return OutOfRangeSample{frame + i / header.channels, static_cast<std::uint16_t>(i % header.channels),
                                        s};
        }
        frame += static_cast<std::uint64_t>(got) / frameBytes;
        left -= static_cast<std::uint64_t>(got);
        // A short read is taken as the end of the sound; a partial sample at its end was left out
        // of the count above.
        if (got < want)
            break;
    }
    return std::nullopt;
}

} // namespace dorokan
