// The keys' table looked up.
#include "toolkit/key.h"

namespace dorokan {

const KeyName* keyName(Key key)
{
    for (const KeyName& k : kKeyNames)
        if (k.key == key)
            return &k;
    return nullptr;
}

} // namespace dorokan
