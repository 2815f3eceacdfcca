#include "app/boot.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "core/sound.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/ui/sprite.h"
#include "play/game_scene.h"
#include "play/ghost_ball.h"
#include "profile/player_info.h"
#include "profile/save_data.h"
#include "services/wiring.h"
#include "ui/home_pictures.h"
#include "ui/input_manager.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

namespace skyputt {

namespace {

// The first scene: creates every process-wide manager and data table. Managers survive scene
// loads, so loading it again leaves them (and their state) as they are.
void buildIntroScene(host::Engine& engine) {
  GameManager* gm = GameManager::Instance();
  gm->setProgressSource([]() -> ProgressAccess* { return PlayerInfo::InstanceIfExists(); });
  if (gm->_numSprite.empty()) {
    // The digit pictures are UI sprites "num_0" to "num_9"; art registered later under the same
    // names updates them in place.
    host::ui::SpriteRegistry& sprites = host::ui::SpriteRegistry::of(engine);
    for (int d = 0; d < 10; ++d) {
      const std::string name = "num_" + std::to_string(d);
      host::ui::SpritePtr s = sprites.find(name);
      if (!s) s = sprites.add(host::ui::Sprite{name});
      gm->_numSprite.push_back(s);
    }
  }
  if (!XmlLocalization::Instance())
    host::GameObject::create("XmlLocalization")->addComponent<XmlLocalization>();
  Adapter::Instance();
  PlayerInfo::Instance();
  UIManager::Instance();
  InputManager::Instance();
  SoundManager::Instance();
  buildServicesIntro(engine);
}

}  // namespace

void registerGame(host::Engine& engine) {
  // The platform adapter answers the game state, and what it receives reaches the profile and
  // the screens.
  Adapter::linkGameManager();
  Adapter::GameHooks bridge;
  bridge.addGold = [](int amount) {
    if (PlayerInfo* p = PlayerInfo::Instance()) p->gold(p->gold() + amount);
  };
  bridge.loadSavedGame = [](const std::string& text) {
    CSaveGame record = CSaveGame::FromString(text);
    if (PlayerInfo* p = PlayerInfo::Instance()) p->loadGameData(std::move(record));
  };
  bridge.showPopup = [](const char* name) {
    if (UIManager* ui = UIManager::Instance()) ui->showPopup(name, 0, true);
  };
  Adapter::setGameHooks(std::move(bridge));

  // The ball and the hole play their sounds through the sound manager.
  setSoundPlayer(SoundManager::PlaySound);
  // The shop draws its ball pictures from the game's ball skins.
  setBallSkinSource(ballSkinMaterials);

  Def::loadServiceConfig(engine.resources());
  engine.scenes().registerScene(kIntroScene, buildIntroScene);
  registerPlay(engine);
  // The ghost ball works its path out on a game engine of its own.
  GhostRacer::bootGame = [](host::Engine& e) { boot(e); };
  registerServices(engine);
  // Writing GameManager's language selects the text table's column (same numbering).
  GameManager::setLanguageListener([](int language) {
    if (XmlLocalization* x = XmlLocalization::Instance())
      x->m_GameLanguage = static_cast<XmlLocalization::Language>(language);
  });

  // The back key goes straight to the screen manager, whatever scene is loaded.
  InputManager::setBackKeyHandler([] { UIManager::Instance()->OnBackKey(); });

  host::Automation& a = engine.automation();
  a.addDumpSection("game", [] {
    GameManager* gm = GameManager::InstanceIfExists();
    return gm ? gm->dumpJson() : host::Automation::Json::object();
  });
  a.addDumpSection("profile", [] {
    PlayerInfo* p = PlayerInfo::InstanceIfExists();
    return p ? p->dumpJson() : host::Automation::Json::object();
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
