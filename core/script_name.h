// A script's name: a text, or a number written in decimal.
#pragma once

#include <QString>

#include <variant>

namespace dorokan {

using ScriptName = std::variant<QString, int>;

} // namespace dorokan
