// The scripts the game opens of itself, each with the moment it does.
#include "game/game_scripts.h"

namespace dorokan {

namespace {

QString ordinal(int n)
{
    const int lastTwo = n % 100;
    const char* suffix = "th";
    // The teens keep "th" whatever their last digit: 11 and 112 give 11th and 112th, while 21 and
    // 102 go on to the last digit and give 21st and 102nd.
    if (lastTwo < 11 || lastTwo > 13) {
        if (n % 10 == 1)
            suffix = "st";
        else if (n % 10 == 2)
            suffix = "nd";
        else if (n % 10 == 3)
            suffix = "rd";
    }
    return QString::number(n) + QLatin1String(suffix);
}

} // namespace

std::vector<GameScript> gameScripts()
{
    std::vector<GameScript> scripts;
    scripts.push_back({kOpeningScript, QStringLiteral("every new game opens it")});
    // The name is the find count before the visit raises it, as GaugeAdd opens the script first
    // and counts afterwards. So script 0 belongs to the 1st find, and the bound is inclusive.
    for (int find = 0; find <= kLastStoryScript; ++find)
        scripts.push_back(
            {QString::number(find), QStringLiteral("the guard's %1 find opens it").arg(ordinal(find + 1))});
    scripts.push_back({kBadEndScript, QStringLiteral("a full fatigue gauge opens it")});
    scripts.push_back({kLowEndingScript,
                       QStringLiteral("a hole dug through after fewer than %1 finds opens it").arg(kFewFindsBelow)});
    scripts.push_back(
        {kHighEndingScript, QStringLiteral("a hole dug through after %1 or more finds opens it").arg(kManyFindsFrom)});
    // Both ends are inclusive and fill the gap the other two endings leave: with 9 and 18 this
    // reads "9 to 17", matching GaugeAdd's comparisons.
    scripts.push_back({kMiddleEndingScript, QStringLiteral("a hole dug through after %1 to %2 finds opens it")
                                                .arg(kFewFindsBelow)
                                                .arg(kManyFindsFrom - 1)});
    return scripts;
}

} // namespace dorokan
