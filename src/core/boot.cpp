#include "core/boot.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "ui/sound_manager.h"
#include "ui/xml_localization.h"
#include "view/input_manager.h"

namespace skyputt {

namespace {

// The first scene: creates every process-wide manager and data table. Managers survive scene
// loads, so loading it again leaves them (and their state) as they are.
void buildIntroScene(host::Engine&) {
  GameManager* gm = GameManager::Instance();
  if (gm->_numSprite.empty())
    for (int d = 0; d < 10; ++d)
      gm->_numSprite.push_back(
          std::make_shared<Sprite>(Sprite{std::to_string(d), "ui/num/" + std::to_string(d)}));
  if (!XmlLocalization::Instance())
    host::GameObject::create("XmlLocalization")->addComponent<XmlLocalization>();
  Adapter::Instance();
  InputManager::Instance();
  SoundManager::Instance();
}

}  // namespace

void registerGame(host::Engine& engine) {
  Def::loadServiceConfig(engine.resources());
  engine.scenes().registerScene(kIntroScene, buildIntroScene);
  // Writing GameManager's language selects the text table's column (same numbering).
  GameManager::setLanguageListener([](int language) {
    if (XmlLocalization* x = XmlLocalization::Instance())
      x->m_GameLanguage = static_cast<XmlLocalization::Language>(language);
  });

  host::Automation& a = engine.automation();
  a.addDumpSection("game", [] {
    GameManager* gm = GameManager::InstanceIfExists();
    return gm ? gm->dumpJson() : host::Automation::Json::object();
  });
  a.addDumpSection("bridge", [] {
    Adapter* ad = Adapter::InstanceIfExists();
    return ad ? ad->dumpJson() : host::Automation::Json::object();
  });
}

void boot(host::Engine& engine) {
  registerGame(engine);
  engine.scenes().loadNow(kIntroScene);
}

}  // namespace skyputt
