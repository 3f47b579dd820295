// What the window tests read of the game from outside it: its windows and their frames as the X
// server has them, the geometry the game must give them, the pixels of screenshots, the sound the
// disk driver wrote, and the game's process in /proc.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRegion>

// After Qt: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dorokan::test {

bool viewable(Display* d, Window w);
bool isDialog(Display* d, Window w);

// Viewable windows titled "Dorokan": message boxes when dialog, else the game's own window. Qt
// keeps an unmapped 1x1 group leader of the same name, which never counts.
std::vector<Window> dorokanWindows(Display* d, bool dialogs);

// Every window titled Dorokan as the X server has it, a line each, for a failure's message: a game
// that never mapped its window, a window the window manager never framed and a frame without
// extents look alike otherwise.
std::string windowsReport(Display* d);

struct Frame {
    QRect outer; // with the window manager's frame
    QRect client;
};

// A viewable window's place, with the frame its window manager announces (_NET_FRAME_EXTENTS). A
// window manager that announces no frame extents (i3) draws its frame on its own windows: with
// extentsOptional the frame then counts as none.
std::optional<Frame> frameOf(Display* d, Window w, bool extentsOptional = false);

bool maximizedOrFullscreen(Display* d, Window w);

// The outer height, in pixels of 15 twips, that a 2:1 window of this outer width must have; at a
// scale the device pixels are of 15 / scale twips.
int expectedHeight(int outerWidth, double scale = 1.0);

// 2:1 and centred on the monitor that area is, in device pixels. At a fractional scale Qt's
// pixels can leave the client a device pixel off its place, so a pixel either way is allowed.
bool twoToOneAndCentred(const Frame& f, QRect area, double scale = 1.0);

// A part of the X screen as it shows.
QImage grab(Display* d, QRect r);

// The part of a window that shows on the screen, in root coordinates: its rectangle cut by each
// window it lies in and less the windows stacked above it there. A window manager's frame holds
// the window beside its own parts (a handle, a title), and one that grows or shrinks the window
// before its frame leaves, for a moment, a window that shows less than its size, or one of the
// frame's parts laid over its edge before the window manager has painted that part.
QRegion shownPart(Display* d, Window w);

// The black pixels (every channel below 16) in what shows of a window's client area. The server
// is held while it is looked at, so that the window's size, its frame's and the pixels are of one
// moment, not of a window manager's steps one after another.
int blackShown(Display* d, Window w);

bool isRed(QRgb p);

// The story's painting: the white background, the blue text blended on it (blue stays full),
// and the red picture. Anything else was never painted: the black of the screen behind, or what
// an earlier size left there.
bool isPainted(QRgb p);

// How the picture area sits in a screenshot of the client area, in pixels.
struct Margins {
    int left = 0, top = 0, bottom = 0, rightEdge = 0;
    double across = 0, down = 0; // one window unit, each way
    int unpainted = 0;
    bool right() const;
    std::string text() const;
};

Margins measure(const QImage& shot);

// White everywhere in a part of the client area: nothing drawn there.
bool blank(const QImage& shot, QRect part);

// The client area around the red picture in a screenshot of a whole output: the white that the
// game paints, up to the frame.
QRect clientAround(const QImage& shot, QRect red);

// A button's grey line, as the game draws it.
bool isButtonLine(QRgb p);

// The mini-game's panel is drawn: its buttons' grey lines in the panel's first column. (Anything
// but white there is not enough: a compositor can show a passing picture of the window.)
bool panelDrawn(const QImage& shot);

// A button's face, inside its grey line, found by walking from a point on the face to the line
// each way.
QRect buttonFace(const QImage& shot, QPoint from);

// Pixels off the face's colour along the row just inside the face's top, clear of the caption.
int markedAtTop(const QImage& shot, QRect face);

// The guard's gauge as drawn: the right edge of its bar, in the panel's units (a full row is 100).
double guardGauge(const QImage& shot);

// The help is drawn over the picture area, which is blank here: black text, which nothing else
// in the game draws.
bool helpDrawn(const QImage& shot);

// How often the wave starts between two places in the disk driver's output, and the longest
// silence there, in frames.
struct Heard {
    int plays = 0;
    qsizetype longestSilence = 0;
};

Heard heardBetween(const QByteArray& out, const QByteArray& wave, qsizetype from, qsizetype to);

// The processor time the process has used, in clock ticks.
long cpuTicks(pid_t pid);

// Each thread's state and the kernel call it waits in, and with gdb on the machine the stack
// of every thread.
std::string threadsOf(pid_t pid);

} // namespace dorokan::test
