// CGame: the opening look of a course (the camera shows the hole, then glides to the ball) on
// its first start on this engine, and the HUD's ball markers hidden meanwhile.

#include "course/map_tools.h"
#include "host/camera.h"
#include "host/engine.h"
#include "physics/hole_control.h"
#include "play/cgame.h"
#include "view/ccamera_control.h"
#include "view/opening_look.h"
#include "view/ui_ingame.h"

namespace skyputt {

using Mode = GameManager::GameModeType;

namespace {
// The course last started on an engine: a retry of it opens without the look.
struct LastCourse {
  int type = -1;
  int level = 0;
};
}  // namespace

void CGame::startOpeningLook() {
  const Mode mode = gm().gameMode;
  if (mode == Mode::MULTI || !_mapTools || !_hole || !_mainCamControl) return;
  LastCourse& last = engine().local<LastCourse>();
  const bool again = last.type == _mapTools->_gametype && last.level == _mapTools->_level;
  last = {_mapTools->_gametype, _mapTools->_level};
  if (again) return;
  host::Camera* main = host::Camera::main();
  if (!main) return;
  if (!_openingLook)
    _openingLook = host::GameObject::create("Opening Look")->addComponent<OpeningLook>();
  _openingLook->begin(*main, *_mainCamControl, _hole->transform().position());
}

bool CGame::openingLookRunning() const {
  return _openingLook && _openingLook->running();
}

void CGame::lateUpdate() {
  const bool hide = openingLookRunning();
  if (hide || markersHidden_)
    if (UIIngame* hud = ingameUI()) hud->setBallMarkersHidden(hide);
  markersHidden_ = hide;
}

}  // namespace skyputt
