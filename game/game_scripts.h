// The scripts the game opens of itself, by name: the opening, the story scripts of the guard's
// visits, the bad end and the three endings. Every other script is named by a ">ive" line.
#pragma once

#include "game/script_names.h"

#include <QString>

#include <vector>

namespace dorokan {

// The names themselves, kOpeningScript and the rest, and kLastStoryScript, are made from
// game/scripts.txt, which the bundled story is built from too.

// The hole dug through opens an ending by the guard's finds so far: the low one below the first
// number, the high one from the second on, the middle one between.
inline constexpr int kFewFindsBelow = 9;
inline constexpr int kManyFindsFrom = 18;

struct GameScript {
    QString name;
    // The moment the game opens it, as a story's author is told.
    QString when;
};

// Every script above, in the order a playthrough meets them.
std::vector<GameScript> gameScripts();

} // namespace dorokan
