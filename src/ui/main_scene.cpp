/*
 * Sets up the home scene in two stages. registerMainScene() hands the engine a builder, the shop
 * popup's template and two state dumps; buildMainScene() runs later, when the scene is loaded, and
 * fills it. The build goes from pictures to the digit template to the interface root, because the
 * stage select screen is created under that root.
 */
#include "ui/main_scene.h"

#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/resources.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "profile/player_info.h"
#include "ui/cnumber.h"
#include "ui/home_pictures.h"
#include "ui/kit.h"
#include "ui/shop_popup.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"
#include "ui/ui_stage_select.h"
#include "ui/xml_localization.h"

namespace skyputt {

namespace {

using host::Vec2;
using host::Vec4;

// Pictures whose native size matters before any art is registered: the stage buttons.
void registerHomePictures(host::Engine& engine) {
  // kit::sprite() keeps a picture that is already registered, so these sizes apply only to names
  // still absent after generateHomePictures().
  kit::sprite(engine, "ui/home/stage_lock", Vec2(130));
  kit::sprite(engine, "ui/home/stage_open_0", Vec2(160));
  for (int i = 1; i < 4; ++i)
    kit::sprite(engine, "ui/home/stage_open_" + std::to_string(i), Vec2(140));
}

}  // namespace

void buildMainScene(host::Engine& engine) {
  generateHomePictures(engine);
  registerHomePictures(engine);
  // The check keeps a repeated build of the scene from registering the template again.
  if (!engine.resources().hasTemplate(CNumber::kDigitTemplate))
    CNumber::registerDigitTemplate(engine.resources());
  UiRoot root = createUiRoot();
  UIStageSelect::build(root.screens);
}

void registerMainScene(host::Engine& engine) {
  engine.scenes().registerScene(Def::SCENE_MAIN, [](host::Engine& e) { buildMainScene(e); });
  ShopPopup::registerTemplate(engine.resources());
  host::Automation& a = engine.automation();
  // Both dumps look the manager up with InstanceIfExists(), so asking for state does not create
  // one. A missing manager or screen gives an empty object.
  a.addDumpSection("stageSelect", [] {
    UIManager* m = UIManager::InstanceIfExists();
    auto* s = m ? dynamic_cast<UIStageSelect*>(m->find(Def::UI_STAGESELECT)) : nullptr;
    return s ? s->dumpJson() : host::Automation::Json::object();
  });
  a.addDumpSection("shop", [] {
    UIManager* m = UIManager::InstanceIfExists();
    auto* s = m ? dynamic_cast<ShopPopup*>(m->find(Def::POPUP_SHOP)) : nullptr;
    return s ? s->dumpJson() : host::Automation::Json::object();
  });
}

}  // namespace skyputt
