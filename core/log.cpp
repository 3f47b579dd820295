// The game's logging categories. Their debug messages are off unless asked for.
#include "core/log.h"

namespace dorokan {

Q_LOGGING_CATEGORY(lcStory, "dorokan.story", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPicture, "dorokan.picture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMusic, "dorokan.music", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEvents, "dorokan.events", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInput, "dorokan.input", QtInfoMsg)

} // namespace dorokan
