// The scripts the game opens of itself, by name: the opening, the story scripts of the guard's
// visits, the bad end and the three endings. Every other script is named by a ">ive" line.
#pragma once

#include <QLatin1String>
#include <QString>

#include <vector>

namespace dorokan {

// assets/CMakeLists.txt reads the names from these lines to bundle a script for each: keep one
// name a line, written as it is here.
inline constexpr QLatin1String kOpeningScript("opn");       // every new game
inline constexpr QLatin1String kBadEndScript("badend");     // a full fatigue gauge
inline constexpr QLatin1String kLowEndingScript("end0");    // the hole dug through after fewer than 9 finds
inline constexpr QLatin1String kHighEndingScript("end1");   // the hole dug through after 18 or more finds
inline constexpr QLatin1String kMiddleEndingScript("end2"); // the hole dug through after 9 to 17 finds
// The guard's visits open the story scripts named 0 up to this number, the first find's first.
inline constexpr int kLastStoryScript = 9;

struct GameScript {
    QString name;
    // The moment the game opens it, as a story's author is told.
    QString when;
};

// Every script above, in the order a playthrough meets them.
std::vector<GameScript> gameScripts();

} // namespace dorokan
