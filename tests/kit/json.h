// Fields of the replay tool's state lines, read from their JSON objects.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace dorokan::test {

QString str(const QJsonObject& s, const char* key);
bool flag(const QJsonObject& s, const char* key);
int number(const QJsonObject& s, const char* key);
// An array of whole numbers ("gauges", "bars", "window").
std::vector<int> numbers(const QJsonObject& s, const char* key);
// An array of texts ("messages").
QStringList strings(const QJsonObject& s, const char* key);
// An object ("music", "timers").
QJsonObject object(const QJsonObject& s, const char* key);
// One timer of "timers": {"enabled", "interval"}.
QJsonObject timer(const QJsonObject& s, const char* name);

} // namespace dorokan::test
