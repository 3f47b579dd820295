// Fields of the replay tool's state lines.
#include "tests/kit/json.h"

#include <QJsonArray>

namespace dorokan::test {

// Reads single fields of a JSON object through Qt's lenient conversions. A missing key or a value
// of another type yields an empty text, false, 0 or an empty container rather than an error, so a
// test can't tell these from real values.
QString str(const QJsonObject& s, const char* key)
{
    return s.value(QLatin1String(key)).toString();
}

bool flag(const QJsonObject& s, const char* key)
{
    return s.value(QLatin1String(key)).toBool();
}

// A number with a fraction, such as 2.5, also gives 0.
int number(const QJsonObject& s, const char* key)
{
    return s.value(QLatin1String(key)).toInt();
}

std::vector<int> numbers(const QJsonObject& s, const char* key)
{
    std::vector<int> v;
    for (const QJsonValue& x : s.value(QLatin1String(key)).toArray())
        v.push_back(x.toInt());
    return v;
}

QStringList strings(const QJsonObject& s, const char* key)
{
    QStringList out;
    // An element that isn't a text becomes an empty one, keeping the others' positions.
    for (const QJsonValue& x : s.value(QLatin1String(key)).toArray())
        out.append(x.toString());
    return out;
}

QJsonObject object(const QJsonObject& s, const char* key)
{
    return s.value(QLatin1String(key)).toObject();
}

QJsonObject timer(const QJsonObject& s, const char* name)
{
    return object(object(s, "timers"), name);
}

} // namespace dorokan::test
