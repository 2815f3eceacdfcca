/*
 * Takes the player from launch to the first real screen and builds the screens that may come
 * between. Initialize shows a picture while choose() waits, then goes to the agreement, consent,
 * more-games or main scene. Agreeing on the agreement or consent screen calls consentOrNext() or
 * nextSceneAfterConsent(), so the player is passed on to what is still due.
 * registerStartupScenes() ties the scene names to their builders and so has to run before one of
 * those scenes is asked for. A builder creates the objects, hooks the buttons to the screen's
 * handlers and registers the screen with UIManager.
 */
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
#include "ui/home_pictures.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec4;

namespace {

// Rows of the localization table shown by these screens.
constexpr int kTextAgreeTitle = 200, kTextAgreeHint = 201, kTextAgreeUse = 202,
              kTextAgreeInfo = 203;
constexpr int kTextConsentTitle = 204, kTextConsentBody = 205, kTextAgree = 206,
              kTextDisagree = 207;
constexpr int kTextGameName = 100, kTextLoading = 212;
constexpr int kTextDetails = 208, kTextMore = 209, kTextClose = 210, kTextConsentMore = 211;

void changeTo(const std::string& scene) {
  // Without a UIManager the request is dropped.
  if (UIManager* ui = UIManager::Instance()) ui->changeScene(scene);
}

std::string consentOrNext() {
  GdprManager* g = GdprManager::Instance();
  // The consent scene is chosen while the lookup is still running as well as when the question is
  // due; GdprScene::watch() sorts out the first case. nextSceneAfterConsent() is left uncalled
  // here, since it would use up isMoreViewOk()'s one random draw.
  if (g->isGdprIpChecking || g->isGdprPopOn) return Def::SCENE_GDPR;
  return nextSceneAfterConsent();
}

host::ui::Button* textButton(const std::string& name, GameObject* parent, Vec2 pos, int textId,
                             std::function<void()> onClick) {
  host::ui::Button* b =
      kit::button(name, parent, Vec2(300, 90), pos, kit::sprite("ui/button/plain", Vec2(300, 90)),
                  std::move(onClick));
  host::ui::Text* t = kit::label("Label", &b->gameObject(), Vec2(280, 90), Vec2(0), 32);
  t->setBestFit(true, 20);
  kit::localize(t, textId);
  return b;
}

// A localized text block that wraps inside its rectangle.
host::ui::Text* textBlock(const std::string& name, GameObject* parent, Vec2 size, Vec2 pos,
                          int fontSize, int textId) {
  host::ui::Text* t = kit::label(name, parent, size, pos, fontSize);
  kit::localize(t, textId);
  return t;
}

// One agreement row: an empty box (its check mark shown once ticked) and the localized sentence,
// the whole row one button. Returns the check mark.
GameObject* agreementRow(const std::string& name, GameObject* parent, float y, int textId,
                         std::function<void()> onClick) {
  host::ui::Button* row =
      kit::button(name, parent, Vec2(640, 160), Vec2(0, y),
                  kit::sprite("ui/agree/row", Vec2(640, 160)), std::move(onClick));
  GameObject* box = kit::element("Box", &row->gameObject(), Vec2(60), Vec2(0, 0.5f), Vec2(55, 0));
  kit::image(box, kit::sprite("ui/checkbox", Vec2(60)), false);
  GameObject* check = kit::element("Check", box, Vec2(60), Vec2(0.5f), Vec2(0));
  kit::image(check, kit::sprite("ui/check", Vec2(60)), false);
  host::ui::Text* t = kit::label("Label", &row->gameObject(), Vec2(520, 150), Vec2(40, 0), 30);
  t->setAlignment(host::ui::TextAnchor::MiddleLeft);
  kit::localize(t, textId);
  // The mark starts hidden; onClickUse() and onClickInfo() show or hide it through the pointer
  // returned here.
  kit::show(check, false);
  return check;
}

}  // namespace

// isMoreViewOk() makes its random draw on the first call and not on later ones, so call this when
// the scene is really about to change, not to peek at the answer. First-time players, and a
// missing PlayerInfo, lead to the main scene whatever the draw says.
std::string nextSceneAfterConsent() {
  const bool ok = MoreManager::Instance()->isMoreViewOk();
  PlayerInfo* p = PlayerInfo::Instance();
  return ok && p && !p->isFirstTime() ? Def::SCENE_MORE : Def::SCENE_MAIN;
}

// ---- Initialize ----

void Initialize::showPicture() {
  // The start-up picture, shown from the first frame until the first screen replaces the scene:
  // the home screen's sky and title, and a turning indicator over the loading text.
  host::Engine& engine = host::Engine::current();
  generateHomePictures(engine);
  UiRoot root = createUiRoot();
  GameObject* o = host::ui::createElement("StartupPicture", root.screens);
  host::ui::rectOf(*o).stretchToParent();
  GameObject* sky = host::ui::createElement("Background", o);
  host::ui::rectOf(*sky).stretchToParent();
  kit::image(sky, kit::sprite("ui/home/background", Vec2(8, 64)), false);
  // The name carries the language set, so each set has its own title picture.
  const std::string title = "ui/home/title_" + kit::languageSet();
  GameObject* t = kit::element("Title", o, Vec2(480, 120), Vec2(0.5f), Vec2(0, 160));
  kit::picture(t, title);  // drawn as on the home screen
  kit::caption(t, kTextGameName, 64);
  _indicator = kit::element("Indicator", o, Vec2(96), Vec2(0.5f), Vec2(0, -120));
  kit::image(_indicator, kit::sprite("ui/loading", Vec2(96)), false)
      ->setColor(Vec4(0.2f, 0.35f, 0.6f, 1));
  host::ui::Text* loading = kit::label("Loading", o, Vec2(600, 60), Vec2(0, -220), 32);
  loading->setColor(kit::kInk);
  kit::localize(loading, kTextLoading);
}

void Initialize::start() {
  host::Engine::current().screen().setSleepTimeout(-1);
  AdmobManager::Instance()->initAdmob();
  if (PlayerInfo* p = PlayerInfo::Instance(); p && !p->sound()) SoundManager::SetMute(true);
  // Called before choose() starts: the flags that consentOrNext() reads after the wait come from
  // the GdprManager.
  GdprManager::Instance()->checkGdprOn();
  GameManager::Instance()->myLanguage();
  showPicture();
  Adapter::Instance()->send(MESSAGE::ANALYTICS_SCREEN, "INTRO");
  // Both sequences run side by side, so the indicator turns while choose() waits. showPicture()
  // has already set _indicator by now.
  startSequence(choose());
  startSequence(turnIndicator());
}

// Holds the start-up picture for kWait seconds, then picks the scene. The agreement screen comes
// first when it applies; AgreeScene::check() calls consentOrNext() itself afterwards, so the
// consent step is not lost. Without a PlayerInfo the agreement is passed over.
host::Sequence Initialize::choose() {
  co_await host::seconds(kWait);
  PlayerInfo* p = PlayerInfo::Instance();
  if (p && !p->isAgreeInfo() && GameManager::Instance()->isKorLan())
    chosen = Def::SCENE_AGREE;
  else
    chosen = consentOrNext();
  changeTo(chosen);
}

host::Sequence Initialize::turnIndicator() {
  for (;;) {
    if (_indicator) {
      host::Vec3 e = _indicator->transform().localEulerAngles();
      // Half a turn a second, or 3 degrees a frame at 60 frames a second. Unscaled time keeps it
      // turning if the game's time scale is changed.
      e.z -= 180.0f * host::Time::unscaledDeltaTime();
      _indicator->transform().setLocalEulerAngles(e);
    }
    co_await host::nextFrame();
  }
}

void addInitialize() {
  GameObject::create("Initialize")->addComponent<Initialize>();
}

// ---- AgreeScene ----

void AgreeScene::onClickUse() {
  // A tap toggles, so a row can be unticked again. Each change restarts the wait in check().
  _agreeUse = !_agreeUse;
  kit::show(_checkUse, _agreeUse);
  restartCheck();
}

void AgreeScene::onClickInfo() {
  _agreeInfo = !_agreeInfo;
  kit::show(_checkInfo, _agreeInfo);
  restartCheck();
}

void AgreeScene::restartCheck() {
  // The earlier wait is stopped so that two checks cannot both change the scene. The second counts
  // from the last tap: rows ticked at 0 s and 0.4 s move on at about 1.4 s.
  if (checkSeq_) stopSequence(checkSeq_);
  checkSeq_ = startSequence(check());
}

// Gives the player a second to see the last mark, or to take it back, before leaving. The boxes
// are read after the wait, and with one of them empty the sequence ends and the next tap starts
// another.
host::Sequence AgreeScene::check() {
  co_await host::seconds(1);
  if (!(_agreeUse && _agreeInfo)) co_return;
  // choose() tests this same value, so it is set before the scene changes.
  if (PlayerInfo* p = PlayerInfo::Instance()) p->isAgreeInfo(true);
  changeTo(consentOrNext());
}

bool AgreeScene::backkey() {
  // With both boxes ticked the wait in check() is already leading to the next scene, so the key
  // does not quit.
  if (!(_agreeUse && _agreeInfo)) host::Engine::current().quit();
  return true;
}

// ---- GdprScene ----

void GdprScene::onEnable() {
  // Covers a call made while buildGdprScene() is still adding parts; the builder calls onEnable()
  // again at its end, when the panel exists.
  if (!_loadingPanel) return;  // not built yet
  GdprManager* g = GdprManager::Instance();
  // The panel covers the question while the lookup is running without a country code. Otherwise
  // the question is shown directly.
  if (g->isNoCountryCode && g->isGdprIpChecking) {
    kit::show(_loadingPanel, true);
    // Enabling the screen again must not leave two watchers, which could both change the scene.
    if (watchSeq_) stopSequence(watchSeq_);
    watchSeq_ = startSequence(watch());
  } else {
    kit::show(_loadingPanel, false);
  }
}

// Polls the GdprManager's flags at the end of each frame. While the lookup runs it turns the
// indicator; once it is over, either the question is due and the panel is taken away, or no
// consent is needed and the next scene follows.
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
      kit::show(_loadingPanel, false);
      co_return;
    } else {
      changeTo(nextSceneAfterConsent());
      co_return;
    }
  }
}

void GdprScene::onClickAgree() {
  // The answer is handed over before the scene changes.
  GdprManager::Instance()->setAgree();
  changeTo(nextSceneAfterConsent());
}
void GdprScene::onClickDisagree() {
  host::Engine::current().quit();
}
void GdprScene::onClickDetail() {
  GdprManager::Instance()->goDetailView();
}
bool GdprScene::backkey() {
  host::Engine::current().quit();
  return true;
}

// ---- GdprPopup ----

void GdprPopup::onEnable() {
  // Starts on the first page each time, even if the popup was last closed from the second.
  kit::show(_page1, true);
  kit::show(_page2, false);
}
void GdprPopup::onClickAgree() {
  SoundManager::PlaySound(_soundButton, 1);
  GdprManager::Instance()->setAgree();
  changeTo(nextSceneAfterConsent());
}
void GdprPopup::onClickDisagree() {
  SoundManager::PlaySound(_soundButton, 1);
  // The refusal is passed on before the engine is told to quit.
  GdprManager::Instance()->setDisAgree();
  host::Engine::current().quit();
}
void GdprPopup::onClickDetail() {
  SoundManager::PlaySound(_soundButton, 1);
  GdprManager::Instance()->goDetailView();
}
void GdprPopup::onClickSecondPage() {
  SoundManager::PlaySound(_soundButton, 1);
  kit::show(_page1, false);
  kit::show(_page2, true);
}
void GdprPopup::onClickClose() {
  close();
}

// ---- more-games page ----

bool loadCachedPicture(host::ui::Image& image, const std::string& path) {
  // Checked again although package_install_check() passed the file, since it may have changed on
  // disk since then. On failure the image keeps whatever it showed.
  if (!isValidPicture(path)) return false;
  host::TexturePtr tex = host::decodePictureFile(path);
  if (!tex || !tex->valid()) return false;
  host::Engine& engine = image.engine();
  host::MaterialRegistry& materials = host::MaterialRegistry::of(engine);
  host::ui::SpriteRegistry& sprites = host::ui::SpriteRegistry::of(engine);
  // The sprite is registered under the file's path, so opening the page again finds the earlier
  // one. Its texture handle is released before the new sprite replaces it; otherwise handles would
  // pile up with each visit.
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
    case MOREBUTTON_TYPE::GAME:
      Adapter::Instance()->send(MESSAGE::MOREGAMES_GAME, strPackage);
      break;
    case MOREBUTTON_TYPE::MORE:
      Adapter::Instance()->send(MESSAGE::MOREGAMES_DEV);
      break;
    // Shared by the start and close buttons, which both lead to the main scene.
    case MOREBUTTON_TYPE::START:
      changeTo(Def::SCENE_MAIN);
      break;
  }
}

void UIMoregames::onEnable() {
  // buildMoreScene() calls this again once the grid and the three buttons are in place.
  if (!_grid) return;  // not built yet
  std::vector<MoreManager::IconInfo> icons;
  std::vector<std::string> images;
  // Until the pictures are validated there is nothing to show, and the page is left as it is.
  if (!MoreManager::Instance()->getIconlist(icons, images)) return;
  // The indexes into `images` follow the `keys` order in MoreManager::setMoreJson().
  if (_bg) loadCachedPicture(*_bg, images[0]);
  const bool row = MoreManager::Instance()->m_cScreen == MoreManager::QORV_SCREEN::_row;
  // Both layouts have twelve cells, matching MoreManager::kIconCount; a change to one needs a
  // change to the other.
  const int cols = row ? 2 : 4;
  const int rows = row ? 6 : 3;
  // The icons come in a new random order on each call, so the old cells are removed before the
  // grid is filled.
  for (MoreButton* b : _buttons) host::destroy(&b->gameObject());
  _buttons.clear();
  for (size_t k = 0; k < icons.size() && static_cast<int>(k) < cols * rows; ++k) {
    const int c = static_cast<int>(k) % cols, r = static_cast<int>(k) / cols;
    // Centres the cells on the grid, 160 apart across and 170 down, with y growing upward. With 4
    // columns and 3 rows, k = 5 is column 1, row 1, at (-80, 0); with 2 columns and 6 rows, k = 0
    // is at (-80, 425).
    const Vec2 pos((c - (cols - 1) / 2.0f) * 160.0f, ((rows - 1) / 2.0f - r) * 170.0f);
    GameObject* o = kit::element("Icon" + std::to_string(k), _grid, Vec2(140), Vec2(0.5f), pos);
    auto* back = o->addComponent<host::ui::Image>();
    loadCachedPicture(*back, images[2]);
    GameObject* iconObj = kit::element("Picture", o, Vec2(120), Vec2(0.5f), Vec2(0));
    auto* icon = iconObj->addComponent<host::ui::Image>();
    loadCachedPicture(*icon, icons[k].strImgfile);
    auto* mb = o->addComponent<MoreButton>();
    mb->type = MoreButton::MOREBUTTON_TYPE::GAME;
    mb->strPackage = icons[k].strPackage;
    auto* button = o->addComponent<host::ui::Button>();
    // The raw pointer is usable because the button and `mb` sit on the same object and go away
    // together.
    button->onClick.addListener([mb] { mb->onClick(); });
    // After validation nExist tells whether the game is installed, not whether its picture is
    // cached. An installed game is dimmed and gets the badge.
    const bool installed = icons[k].nExist == MoreManager::QORV_EXIST::_exist;
    icon->setColor(installed ? Vec4(1, 1, 1, 0.2941f) : Vec4(1));
    if (installed) {
      GameObject* badge = kit::element("GotIt", o, Vec2(80), Vec2(0.5f), Vec2(30, -30));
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
  kit::backdrop(o, Vec4(0.1f, 0.2f, 0.35f, 1));
  textBlock("Title", o, Vec2(640, 140), Vec2(0, 400), 44, kTextAgreeTitle);
  textBlock("Hint", o, Vec2(640, 100), Vec2(0, 270), 30, kTextAgreeHint);
  // The rows return their check marks, which the click handlers need; `s` is on the parent object
  // of both rows.
  s->_checkUse = agreementRow("UseButton", o, 110, kTextAgreeUse, [s] { s->onClickUse(); });
  s->_checkInfo = agreementRow("InfoButton", o, -80, kTextAgreeInfo, [s] { s->onClickInfo(); });
  UIManager::Instance()->registScreen(Def::SCENE_AGREE, s);
}

// The consent question: a title, what the data is used for, and the answers.
void consentPage(GameObject* page, float top, std::function<void()> agree,
                 std::function<void()> disagree, std::function<void()> detail) {
  // Positions count down from `top`: with 380 the title is at 380, the text at 220 and the buttons
  // at 40, -70 and -180. The buttons are 90 high and 110 apart, leaving gaps of 20.
  textBlock("Title", page, Vec2(600, 90), Vec2(0, top), 44, kTextConsentTitle);
  textBlock("Text", page, Vec2(580, 220), Vec2(0, top - 160), 30, kTextConsentBody);
  textButton("AgreeButton", page, Vec2(0, top - 340), kTextAgree, std::move(agree));
  textButton("DisagreeButton", page, Vec2(0, top - 450), kTextDisagree, std::move(disagree));
  textButton("DetailButton", page, Vec2(0, top - 560), kTextDetails, std::move(detail));
}

void buildGdprScene(host::Engine&) {
  UiRoot root = createUiRoot();
  GameObject* o = host::ui::createElement("GdprScene", root.screens);
  host::ui::rectOf(*o).stretchToParent();
  auto* s = o->addComponent<GdprScene>();
  kit::backdrop(o, Vec4(0.1f, 0.2f, 0.35f, 1));
  consentPage(
      o, 380, [s] { s->onClickAgree(); }, [s] { s->onClickDisagree(); },
      [s] { s->onClickDetail(); });
  s->_loadingPanel = host::ui::createElement("Loading", o);
  host::ui::rectOf(*s->_loadingPanel).stretchToParent();
  kit::backdrop(s->_loadingPanel, Vec4(0, 0, 0, 0.8f));
  s->_loadingIndicator = kit::element("Indicator", s->_loadingPanel, Vec2(96), Vec2(0.5f), Vec2(0));
  kit::image(s->_loadingIndicator, kit::sprite("ui/loading", Vec2(96)), false);
  kit::show(s->_loadingPanel, false);
  UIManager::Instance()->registScreen(Def::SCENE_GDPR, s);
  // Called by hand because an earlier call would have found no panel and returned. It has to come
  // last, as it may show the panel and start watch().
  s->onEnable();
}

void buildMoreScene(host::Engine&) {
  UiRoot root = createUiRoot();
  GameObject* o = host::ui::createElement("UIMoregames", root.screens);
  host::ui::rectOf(*o).stretchToParent();
  auto* s = o->addComponent<UIMoregames>();
  // The background image sits on the screen's own object, behind the grid and the buttons.
  s->_bg = o->addComponent<host::ui::Image>();
  s->_grid = kit::element("Grid", o, Vec2(680, 1040), Vec2(0.5f), Vec2(0, 20));
  // Returns the still empty image so that UIMoregames::onEnable() can put the cached picture on it
  // later.
  auto addButton = [&](const char* name, Vec2 pos, MoreButton::MOREBUTTON_TYPE type) {
    GameObject* b = kit::element(name, o, Vec2(200, 90), Vec2(0.5f), pos);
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
  // Last, so that the grid, the background and all three button images exist when the pictures are
  // loaded.
  s->onEnable();
}

}  // namespace

void registerStartupScenes(host::Engine& engine) {
  engine.scenes().registerScene(Def::SCENE_AGREE, buildAgreeScene);
  engine.scenes().registerScene(Def::SCENE_GDPR, buildGdprScene);
  engine.scenes().registerScene(Def::SCENE_MORE, buildMoreScene);
  UIManager::registerTemplate<GdprPopup>(
      engine.resources(), Def::POPUP_GDPR, true, [](GameObject& root, UIScreen& screen) {
        // The cast relies on this template being registered for GdprPopup; the type given to
        // registerTemplate and the one here have to change together.
        auto& p = static_cast<GdprPopup&>(screen);
        kit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
        GameObject* window = kit::element("Window", &root, Vec2(640, 860), Vec2(0.5f), Vec2(0));
        kit::image(window, kit::sprite("ui/setting/panel", Vec2(640, 860)), true);
        p._page1 = kit::element("Page1", window, Vec2(620, 840), Vec2(0.5f), Vec2(0));
        consentPage(
            p._page1, 340, [&p] { p.onClickAgree(); }, [&p] { p.onClickDisagree(); },
            [&p] { p.onClickDetail(); });
        // One more 110 step below the last button of consentPage(), which is at -220 when `top` is
        // 340.
        textButton("Next", p._page1, Vec2(0, -330), kTextMore, [&p] { p.onClickSecondPage(); });
        p._page2 = kit::element("Page2", window, Vec2(620, 840), Vec2(0.5f), Vec2(0));
        textBlock("Title", p._page2, Vec2(600, 90), Vec2(0, 340), 44, kTextConsentTitle);
        textBlock("Text", p._page2, Vec2(560, 400), Vec2(0, 60), 30, kTextConsentMore);
        textButton("Close", p._page2, Vec2(0, -330), kTextClose, [&p] { p.onClickClose(); });
      });
}

}  // namespace skyputt
