// User-interface elements described as JSON, for automation dumps and debugging.
#pragma once

#include <nlohmann/json.hpp>

#include "host/object.h"

namespace host {
class Engine;
}

namespace host::ui {

// One element: "path", "active", "anchoredPosition", "size", "rotation" (degrees about z),
// "scale", and when present "color", "sprite", "fill" (filled images), "text", "interactable".
nlohmann::ordered_json describeElement(GameObject& object);
// Every element at and below `root` (depth first, drawing order); with `visibleOnly`, only
// active ones whose graphic (if any) is enabled and not fully transparent.
nlohmann::ordered_json describeElements(GameObject& root, bool visibleOnly = true);

// The texts a player sees, in drawing order: [{"path": element path, "text": its text}, ...]
// for every drawn, non-empty text with some part on the screen and inside its clip.
nlohmann::ordered_json visibleTexts(Engine& engine);
// Adds "texts" (visibleTexts) to the engine's automation dump.
void installTextsDump(Engine& engine);

}  // namespace host::ui
