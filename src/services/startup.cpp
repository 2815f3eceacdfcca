#include "services/startup.h"

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/components.h"
#include "host/render/picture.h"
#include "host/ui/event_system.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "profile/player_info.h"
#include "services/admob_manager.h"
#include "services/gdpr_manager.h"
#include "services/more_manager.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec4;

namespace {

void changeTo(const std::string& scene) {
  if (UIManager* ui = UIManager::Instance()) ui->changeScene(scene);
}

std::string consentOrNext() {
  GdprManager* g = GdprManager::Instance();
  if (g->isGdprIpChecking || g->isGdprPopOn) return Def::SCENE_GDPR;
  return nextSceneAfterConsent();
}

host::ui::Button* textButton(const std::string& name, GameObject* parent, Vec2 pos, const std::string& text,
                             std::function<void()> onClick) {
  host::ui::Button* b = popupkit::button(name, parent, Vec2(300, 90), pos,
                                         popupkit::sprite("ui/button/plain", Vec2(300, 90)), std::move(onClick));
  popupkit::label("Label", &b->gameObject(), Vec2(300, 90), Vec2(0), 32)->setText(text);
  return b;
}

}  // namespace

std::string nextSceneAfterConsent() {
  const bool ok = MoreManager::Instance()->isMoreViewOk();
  PlayerInfo* p = PlayerInfo::Instance();
  return ok && p && !p->isFirstTime() ? Def::SCENE_MORE : Def::SCENE_MAIN;
}

// ---- Initialize ----

void Initialize::start() {
  host::Engine::current().screen().setSleepTimeout(-1);
  AdmobManager::Instance()->initAdmob();
  if (PlayerInfo* p = PlayerInfo::Instance(); p && !p->sound()) SoundManager::SetMute(true);
  GdprManager::Instance()->checkGdprOn();
  GameManager::Instance()->myLanguage();
  Adapter::Instance()->send(MESSAGE::ANALYTICS_SCREEN, "INTRO");
  startSequence(choose());
}

host::Sequence Initialize::choose() {
  co_await host::seconds(kWait);
  PlayerInfo* p = PlayerInfo::Instance();
  if (p && !p->isAgreeInfo() && GameManager::Instance()->isKorLan()) chosen = Def::SCENE_AGREE;
  else chosen = consentOrNext();
  changeTo(chosen);
}

void addInitialize() {
  GameObject::create("Initialize")->addComponent<Initialize>();
}

// ---- AgreeScene ----

void AgreeScene::onClickUse() {
  _agreeUse = !_agreeUse;
  popupkit::show(_checkUse, _agreeUse);
  restartCheck();
}

void AgreeScene::onClickInfo() {
  _agreeInfo = !_agreeInfo;
  popupkit::show(_checkInfo, _agreeInfo);
  restartCheck();
}

void AgreeScene::restartCheck() {
  if (checkSeq_) stopSequence(checkSeq_);
  checkSeq_ = startSequence(check());
}

host::Sequence AgreeScene::check() {
  co_await host::seconds(1);
  if (!(_agreeUse && _agreeInfo)) co_return;
  if (PlayerInfo* p = PlayerInfo::Instance()) p->isAgreeInfo(true);
  changeTo(consentOrNext());
}

bool AgreeScene::backkey() {
  if (!(_agreeUse && _agreeInfo)) host::Engine::current().quit();
  return true;
}

// ---- GdprScene ----

void GdprScene::onEnable() {
  if (!_loadingPanel) return;  // not built yet
  GdprManager* g = GdprManager::Instance();
  if (g->isNoCountryCode && g->isGdprIpChecking) {
    popupkit::show(_loadingPanel, true);
    if (watchSeq_) stopSequence(watchSeq_);
    watchSeq_ = startSequence(watch());
  } else {
    popupkit::show(_loadingPanel, false);
  }
}

host::Sequence GdprScene::watch() {
  GdprManager* g = GdprManager::Instance();
  while (g->isNoCountryCode) {
    co_await host::endOfFrame();
    if (g->isGdprIpChecking) {
      if (_loadingIndicator) {
        host::Transform& t = _loadingIndicator->transform();
        host::Vec3 e = t.localEulerAngles();
        e.z -= 180.0f * host::Time::deltaTime();
        t.setLocalEulerAngles(e);
      }
    } else if (g->isGdprPopOn) {
      popupkit::show(_loadingPanel, false);
      co_return;
    } else {
      changeTo(nextSceneAfterConsent());
      co_return;
    }
  }
}

void GdprScene::onClickAgree() {
  GdprManager::Instance()->setAgree();
  changeTo(nextSceneAfterConsent());
}
void GdprScene::onClickDisagree() { host::Engine::current().quit(); }
void GdprScene::onClickDetail() { GdprManager::Instance()->goDetailView(); }
bool GdprScene::backkey() {
  host::Engine::current().quit();
  return true;
}

// ---- GdprPopup ----

void GdprPopup::onEnable() {
  popupkit::show(_page1, true);
  popupkit::show(_page2, false);
}
void GdprPopup::onClickAgree() {
  SoundManager::PlaySound(_soundButton, 1);
  GdprManager::Instance()->setAgree();
  changeTo(nextSceneAfterConsent());
}
void GdprPopup::onClickDisagree() {
  SoundManager::PlaySound(_soundButton, 1);
  GdprManager::Instance()->setDisAgree();
  host::Engine::current().quit();
}
void GdprPopup::onClickDetail() {
  SoundManager::PlaySound(_soundButton, 1);
  GdprManager::Instance()->goDetailView();
}
void GdprPopup::onClickSecondPage() {
  SoundManager::PlaySound(_soundButton, 1);
  popupkit::show(_page1, false);
  popupkit::show(_page2, true);
}
void GdprPopup::onClickClose() { close(); }

// ---- more-games page ----

bool loadCachedPicture(host::ui::Image& image, const std::string& path) {
  if (!isValidPicture(path)) return false;
  host::TexturePtr tex = host::decodePictureFile(path);
  if (!tex || !tex->valid()) return false;
  host::Engine& engine = image.engine();
  host::MaterialRegistry& materials = host::MaterialRegistry::of(engine);
  host::ui::SpriteRegistry& sprites = host::ui::SpriteRegistry::of(engine);
  if (host::ui::SpritePtr old = sprites.find(path); old && old->texture != 0)
    materials.releaseHandle(old->texture);
  host::ui::Sprite s;
  s.name = path;
  s.size = Vec2(static_cast<float>(tex->width), static_cast<float>(tex->height));
  s.texture = materials.handleOf(tex);
  image.setSprite(sprites.add(s));
  return true;
}

void MoreButton::onClick() {
  switch (type) {
    case MOREBUTTON_TYPE::GAME: Adapter::Instance()->send(MESSAGE::MOREGAMES_GAME, strPackage); break;
    case MOREBUTTON_TYPE::MORE: Adapter::Instance()->send(MESSAGE::MOREGAMES_DEV); break;
    case MOREBUTTON_TYPE::START: changeTo(Def::SCENE_MAIN); break;
  }
}

void UIMoregames::onEnable() {
  if (!_grid) return;  // not built yet
  std::vector<MoreManager::IconInfo> icons;
  std::vector<std::string> images;
  if (!MoreManager::Instance()->getIconlist(icons, images)) return;
  if (_bg) loadCachedPicture(*_bg, images[0]);
  const bool row = MoreManager::Instance()->m_cScreen == MoreManager::QORV_SCREEN::_row;
  const int cols = row ? 2 : 4;
  const int rows = row ? 6 : 3;
  for (MoreButton* b : _buttons) host::destroy(&b->gameObject());
  _buttons.clear();
  for (size_t k = 0; k < icons.size() && static_cast<int>(k) < cols * rows; ++k) {
    const int c = static_cast<int>(k) % cols, r = static_cast<int>(k) / cols;
    const Vec2 pos((c - (cols - 1) / 2.0f) * 160.0f, ((rows - 1) / 2.0f - r) * 170.0f);
    GameObject* o = popupkit::element("Icon" + std::to_string(k), _grid, Vec2(140), Vec2(0.5f), pos);
    auto* back = o->addComponent<host::ui::Image>();
    loadCachedPicture(*back, images[2]);
    GameObject* iconObj = popupkit::element("Picture", o, Vec2(120), Vec2(0.5f), Vec2(0));
    auto* icon = iconObj->addComponent<host::ui::Image>();
    loadCachedPicture(*icon, icons[k].strImgfile);
    auto* mb = o->addComponent<MoreButton>();
    mb->type = MoreButton::MOREBUTTON_TYPE::GAME;
    mb->strPackage = icons[k].strPackage;
    auto* button = o->addComponent<host::ui::Button>();
    button->onClick.addListener([mb] { mb->onClick(); });
    const bool installed = icons[k].nExist == MoreManager::QORV_EXIST::_exist;
    icon->setColor(installed ? Vec4(1, 1, 1, 0.2941f) : Vec4(1));
    if (installed) {
      GameObject* badge = popupkit::element("GotIt", o, Vec2(80), Vec2(0.5f), Vec2(30, -30));
      loadCachedPicture(*badge->addComponent<host::ui::Image>(), images[1]);
    }
    _buttons.push_back(mb);
  }
  if (_close) loadCachedPicture(*_close, images[5]);
  if (_more) loadCachedPicture(*_more, images[3]);
  if (_start) loadCachedPicture(*_start, images[4]);
}

bool UIMoregames::backkey() {
  changeTo(Def::SCENE_MAIN);
  return true;
}

namespace {

void buildAgreeScene(host::Engine&) {
  UiRoot root = createUiRoot();
  GameObject* o = host::ui::createElement("AgreeScene", root.screens);
  host::ui::rectOf(*o).stretchToParent();
  auto* s = o->addComponent<AgreeScene>();
  popupkit::backdrop(o, Vec4(0.1f, 0.2f, 0.35f, 1));
  popupkit::label("Title", o, Vec2(640, 100), Vec2(0, 420), 40)->setText("Terms of use and personal information");
  textButton("UseButton", o, Vec2(0, 120), "Terms of use", [s] { s->onClickUse(); });
  s->_checkUse = popupkit::element("UseCheck", o, Vec2(60), Vec2(0.5f), Vec2(200, 120));
  popupkit::image(s->_checkUse, popupkit::sprite("ui/check", Vec2(60)), false);
  textButton("InfoButton", o, Vec2(0, -40), "Personal information", [s] { s->onClickInfo(); });
  s->_checkInfo = popupkit::element("InfoCheck", o, Vec2(60), Vec2(0.5f), Vec2(200, -40));
  popupkit::image(s->_checkInfo, popupkit::sprite("ui/check", Vec2(60)), false);
  popupkit::show(s->_checkUse, false);
  popupkit::show(s->_checkInfo, false);
  UIManager::Instance()->registScreen(Def::SCENE_AGREE, s);
}

void buildGdprScene(host::Engine&) {
  UiRoot root = createUiRoot();
  GameObject* o = host::ui::createElement("GdprScene", root.screens);
  host::ui::rectOf(*o).stretchToParent();
  auto* s = o->addComponent<GdprScene>();
  popupkit::backdrop(o, Vec4(0.1f, 0.2f, 0.35f, 1));
  popupkit::label("Title", o, Vec2(640, 200), Vec2(0, 380), 34)
      ->setText("We and our partners use your data to show ads and improve the game.");
  textButton("AgreeButton", o, Vec2(0, 0), "Agree", [s] { s->onClickAgree(); });
  textButton("DisagreeButton", o, Vec2(0, -120), "Disagree", [s] { s->onClickDisagree(); });
  textButton("DetailButton", o, Vec2(0, -240), "Details", [s] { s->onClickDetail(); });
  s->_loadingPanel = host::ui::createElement("Loading", o);
  host::ui::rectOf(*s->_loadingPanel).stretchToParent();
  popupkit::backdrop(s->_loadingPanel, Vec4(0, 0, 0, 0.8f));
  s->_loadingIndicator = popupkit::element("Indicator", s->_loadingPanel, Vec2(96), Vec2(0.5f), Vec2(0));
  popupkit::image(s->_loadingIndicator, popupkit::sprite("ui/loading", Vec2(96)), false);
  popupkit::show(s->_loadingPanel, false);
  UIManager::Instance()->registScreen(Def::SCENE_GDPR, s);
  s->onEnable();
}

void buildMoreScene(host::Engine&) {
  UiRoot root = createUiRoot();
  GameObject* o = host::ui::createElement("UIMoregames", root.screens);
  host::ui::rectOf(*o).stretchToParent();
  auto* s = o->addComponent<UIMoregames>();
  s->_bg = o->addComponent<host::ui::Image>();
  s->_grid = popupkit::element("Grid", o, Vec2(680, 1040), Vec2(0.5f), Vec2(0, 20));
  auto addButton = [&](const char* name, Vec2 pos, MoreButton::MOREBUTTON_TYPE type) {
    GameObject* b = popupkit::element(name, o, Vec2(200, 90), Vec2(0.5f), pos);
    auto* img = b->addComponent<host::ui::Image>();
    auto* mb = b->addComponent<MoreButton>();
    mb->type = type;
    b->addComponent<host::ui::Button>()->onClick.addListener([mb] { mb->onClick(); });
    return img;
  };
  s->_more = addButton("MoreButton", Vec2(-220, -560), MoreButton::MOREBUTTON_TYPE::MORE);
  s->_start = addButton("StartButton", Vec2(220, -560), MoreButton::MOREBUTTON_TYPE::START);
  s->_close = addButton("CloseButton", Vec2(300, 580), MoreButton::MOREBUTTON_TYPE::START);
  UIManager::Instance()->registScreen(Def::SCENE_MORE, s);
  s->onEnable();
}

}  // namespace

void registerStartupScenes(host::Engine& engine) {
  engine.scenes().registerScene(Def::SCENE_AGREE, buildAgreeScene);
  engine.scenes().registerScene(Def::SCENE_GDPR, buildGdprScene);
  engine.scenes().registerScene(Def::SCENE_MORE, buildMoreScene);
  UIManager::registerTemplate<GdprPopup>(
      engine.resources(), Def::POPUP_GDPR, true, [](GameObject& root, UIScreen& screen) {
        auto& p = static_cast<GdprPopup&>(screen);
        popupkit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
        p._page1 = popupkit::element("Page1", &root, Vec2(620, 800), Vec2(0.5f), Vec2(0));
        popupkit::label("Text", p._page1, Vec2(560, 200), Vec2(0, 250), 30)
            ->setText("We and our partners use your data to show ads and improve the game.");
        textButton("Agree", p._page1, Vec2(0, 0), "Agree", [&p] { p.onClickAgree(); });
        textButton("Disagree", p._page1, Vec2(0, -110), "Disagree", [&p] { p.onClickDisagree(); });
        textButton("Detail", p._page1, Vec2(0, -220), "Details", [&p] { p.onClickDetail(); });
        textButton("Next", p._page1, Vec2(0, -330), "More", [&p] { p.onClickSecondPage(); });
        p._page2 = popupkit::element("Page2", &root, Vec2(620, 800), Vec2(0.5f), Vec2(0));
        textButton("Close", p._page2, Vec2(0, -330), "Close", [&p] { p.onClickClose(); });
      });
}

}  // namespace skyputt
