// Reading the window tree that automation's `list` answers with.
#pragma once

#include "platform/base/json.h"

namespace e2e {

// The control with `id` in `window` or among its children at any depth,
// null when there is none.
inline const platform::base::JsonValue* FindControl(const platform::base::JsonValue& window, int id)
{
    if (static_cast<int>(window.NumberOr("id", -1)) == id)
        return &window;
    if (const platform::base::JsonValue* children = window.Find("children"); children && children->IsArray())
        for (const platform::base::JsonValue& child : children->array)
            if (const platform::base::JsonValue* found = FindControl(child, id))
                return found;
    return nullptr;
}

} // namespace e2e
