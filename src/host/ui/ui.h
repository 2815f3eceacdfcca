// The host's 2D user interface in one include.
//
// A screen is a root Canvas (with an optional CanvasScaler) holding RectTransform elements;
// Image, RawImage and Text draw them, Button and other Selectables react to the pointer
// through the EventSystem (EventSystem::ensure() makes one that survives scene loads), and
// buildDrawList() hands everything to a renderer. Sprites are registered by name in
// SpriteRegistry::of(engine); text is measured by whatever setTextMeasurer() installed.
#pragma once

#include "host/ui/draw_list.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/inspect.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
