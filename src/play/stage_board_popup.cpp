/*
 * Fills a popup with the rows of one stage's board and lets a row be pressed to watch that play.
 * Enabling it notes the current stage, shows the loading text and asks for the rows, after a
 * sign-in if there is none yet; the answer ends in either the board or a single message. Choosing
 * a row fetches its replay text, checks it against the stage and its course, then clears the UI
 * and starts the replay. Every request carries the value of asked_ at its start, and its answer
 * touches the popup only while that value still stands.
 */
#include "play/stage_board_popup.h"

#include <cstdio>

#include "core/game_manager.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/resources.h"
#include "platform/server_client_module.h"
#include "play/replay.h"
#include "play/replay_driver.h"
#include "profile/gpgs_manager.h"
#include "profile/player_info.h"
#include "ui/kit.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec4;
using platform::ServiceStatus;
using TA = host::ui::TextAnchor;

namespace {
// Row tints: another player's row, and the player's own.
const Vec4 kRowColour(1, 1, 1, 1), kOwnRowColour(1, 0.86f, 0.45f, 1);
// Row i is centred at 250 - 54 * i, so the tenth sits at -236. Buttons are 6 shorter than this
// pitch, which leaves the gap between rows, and the hint's place at -292 follows from the same two
// numbers.
constexpr float kRowHeight = 54, kRowsTop = 250;
}  // namespace

std::string StageBoardPopup::clockText(std::int64_t frames) {
  // Rounds to the nearest tenth before splitting into minutes and seconds, so a carry reaches
  // every field: 439 frames give 73 tenths, "0:07.3", and 3597 frames give 600 tenths, "1:00.0"
  // rather than "0:60.0". Negative counts read as zero.
  const std::int64_t tenths = (std::max<std::int64_t>(frames, 0) + 3) / 6;  // 60 frames a second
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

void StageBoardPopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  kit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
  GameObject* w = kit::element("Window", &root, Vec2(620, 900));
  kit::image(w, kit::sprite("ui/popup/window", Vec2(620, 900)), true);
  host::ui::Text* title = kit::label("Title", w, Vec2(540, 70), Vec2(0, 380), 40);
  title->setColor(kit::kInk);
  title->setBestFit(true, 20);
  kit::localize(title, kTextTitle);
  // The putts column's heading, over the rows.
  header_ = kit::label("PuttsHeader", w, Vec2(140, 36), Vec2(95, kRowsTop + kRowHeight * 0.9f), 22);
  header_->setColor(kit::kInk);
  header_->setBestFit(true, 12);
  kit::localize(header_, kTextPutts);
  for (int i = 0; i < kRows; ++i) {
    Row& r = rows_[i];
    r.button = kit::button("Row" + std::to_string(i + 1), w, Vec2(560, kRowHeight - 6),
                           Vec2(0, kRowsTop - kRowHeight * i),
                           kit::sprite("ui/board/row", Vec2(560, kRowHeight - 6)),
                           [this, i] { choose(i); });
    GameObject& b = r.button->gameObject();
    r.name = kit::label("Name", &b, Vec2(300, 44), Vec2(0, 0.5f), Vec2(170, 0), 24, TA::MiddleLeft);
    r.putts = kit::label("Putts", &b, Vec2(80, 44), Vec2(95, 0), 26);
    r.time =
        kit::label("Time", &b, Vec2(110, 44), Vec2(1, 0.5f), Vec2(-75, 0), 24, TA::MiddleRight);
    for (host::ui::Text* t : {r.name, r.putts, r.time}) {
      t->setColor(kit::kInk);
      t->setBestFit(true, 12);
    }
  }
  // Lies over the area of the rows, so the show functions keep either this text or the rows
  // visible, not both.
  status_ = kit::label("Status", w, Vec2(520, 200), Vec2(0, 60), 30);
  status_->setColor(kit::kInk);
  kit::localize(status_, kTextLoading);
  hint_ = kit::label("Hint", w, Vec2(540, 40), Vec2(0, kRowsTop - kRowHeight * kRows - 2), 22);
  hint_->setColor(kit::kInk);
  hint_->setBestFit(true, 12);
  kit::localize(hint_, kTextHint);
  host::ui::Button* close =
      kit::button("CloseButton", w, Vec2(300, 90), Vec2(0, -375),
                  kit::sprite("ui/button/plain", Vec2(300, 90)), [this] { this->close(); });
  host::ui::Text* word = kit::caption(&close->gameObject(), kTextClose, 32);
  word->setBestFit(true, 14);
}

platform::ServicesClient& StageBoardPopup::client() {
  return engine().module<platform::GameServices>().client();
}

void StageBoardPopup::onEnable() {
  stage_ = GameManager::Instance()->stage;
  watching_ = false;
  entries_.clear();
  showLoading();
  // Must come before the requests below, since each callback captures the new number and compares
  // it when its answer arrives.
  ++asked_;
  platform::ServicesClient& c = client();
  if (c.signedIn()) return fetch();
  // Signed in as the account manager signs in (its display name, then its own follow-up).
  if (!engine().module<platform::GameServices>().nameFixed())
    if (PlayerInfo* p = PlayerInfo::Instance()) c.setPlayerName(p->UUID());
  host::Ref<StageBoardPopup> self(this);
  const std::uint64_t asked = asked_;
  // The account's own follow-up runs on success even if the popup was closed in the meantime; only
  // the popup's part depends on the opening still being current.
  c.signIn([self, asked](bool ok) {
    if (ok)
      if (GPGSManager* g = GPGSManager::InstanceIfExists()) g->signinSuccess(true);
    StageBoardPopup* p = self.get();
    if (!p || p->asked_ != asked) return;
    if (ok)
      p->fetch();
    else
      p->showMessage(kTextUnreachable);
  });
}

void StageBoardPopup::onDisable() {
  ++asked_;  // whatever is still on its way belongs to this opening
}

// Needs a signed-in client, so onEnable calls it directly or from the sign-in's success. The Ref
// and the captured number guard different things: the popup being gone, and the popup having been
// closed or reopened since.
void StageBoardPopup::fetch() {
  host::Ref<StageBoardPopup> self(this);
  const std::uint64_t asked = asked_;
  client().stageTop(stage_, kRows,
                    [self, asked](ServiceStatus st, std::vector<platform::StageEntry> list) {
                      StageBoardPopup* p = self.get();
                      if (!p || p->asked_ != asked) return;
                      if (!st.ok()) return p->failed(st);
                      p->showBoard(std::move(list));
                    });
}

// Serves both the board request and the replay request, so a play that fails to arrive also
// replaces the rows with a message.
void StageBoardPopup::failed(const ServiceStatus& st) {
  host::log::info("stage board: " + st.describe());
  showMessage(st.busy() ? kTextBusy : kTextUnreachable);
}

void StageBoardPopup::showLoading() {
  view_ = View::Loading;
  message_ = kTextLoading;
  for (Row& r : rows_) kit::show(r.button, false);
  kit::show(header_, false);
  kit::show(hint_, false);
  kit::show(status_, true);
  kit::setCaption(status_, kTextLoading);
}

void StageBoardPopup::showMessage(int textId) {
  // Borrows the loading layout to hide the rows, heading and hint, then overwrites the view,
  // message and caption it set.
  showLoading();
  view_ = View::Message;
  message_ = textId;
  kit::setCaption(status_, textId);
}

void StageBoardPopup::showBoard(std::vector<platform::StageEntry> list) {
  entries_ = std::move(list);
  // Keeps entries_ no longer than the rows, so an index into one is valid for the other; choose()
  // and the dump rely on entry i being what row i shows.
  if (entries_.size() > rows_.size()) entries_.resize(rows_.size());
  if (entries_.empty()) return showMessage(kTextEmpty);
  view_ = View::Board;
  message_ = 0;
  kit::show(status_, false);
  kit::show(header_, true);
  kit::show(hint_, true);
  const std::int64_t me = client().accountId();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& r = rows_[i];
    const bool used = i < entries_.size();
    kit::show(r.button, used);
    if (!used) continue;
    const platform::StageEntry& e = entries_[i];
    const bool mine = e.accountId == me;
    r.button->colors.normal = mine ? kOwnRowColour : kRowColour;
    // Undoes the disabling that choose() does to every row, which would otherwise carry over to
    // the next board shown.
    r.button->setInteractable(true);
    r.name->setText(std::to_string(e.rank) + ". " + e.name +
                    (mine ? " (" + XmlLocalization::GetValue(kTextYou) + ")" : ""));
    r.putts->setText(std::to_string(e.putts));
    r.time->setText(clockText(e.frames));
  }
}

void StageBoardPopup::choose(int i) {
  if (view_ != View::Board || watching_ || i < 0 || i >= static_cast<int>(entries_.size())) return;
  // Holds off further choices until the answer clears it or the popup is enabled again, so one
  // replay at most is being fetched for an opening.
  watching_ = true;
  for (Row& r : rows_)
    if (r.button) r.button->setInteractable(false);
  host::Ref<StageBoardPopup> self(this);
  const std::uint64_t asked = asked_;
  const int stage = stage_;
  client().stageReplay(stage, entries_[i].accountId,
                       [self, asked, stage](ServiceStatus st, std::string text) {
                         StageBoardPopup* p = self.get();
                         if (!p || p->asked_ != asked) return;
                         p->watching_ = false;
                         if (!st.ok()) return p->failed(st);
                         // Doubles as the failure flag: each later check runs only while it is
                         // empty, so the first reason found is the one logged. A missing course
                         // sets it too, which is what keeps *course from being dereferenced when
                         // empty.
                         std::string why;
                         auto r = replay::parse(text, &why);
                         const auto course = replay::courseFile(p->engine(), "stage", stage);
                         if (r && (r->mode != "stage" || r->course != stage))
                           why = "not a play of this stage";
                         if (r && why.empty() && !course) why = "the stage's course is missing";
                         if (r && why.empty() && !replay::sameCourse(*r, *course, &why)) r.reset();
                         if (!r || !why.empty()) {
                           host::log::info("stage board: the play cannot be watched: " + why);
                           // Parse errors, a play of another stage, a missing course file and a
                           // differing course all end in this one text; the log line tells them
                           // apart.
                           return p->showMessage(kTextChanged);
                         }
                         UIManager::Instance()->clear();
                         watchReplay(p->engine(), *r);
                       });
}

nlohmann::ordered_json StageBoardPopup::dumpJson() const {
  nlohmann::ordered_json j;
  j["stage"] = stage_;
  j["view"] = view_ == View::Loading ? "loading" : view_ == View::Board ? "board" : "message";
  // Zero while the board is shown, so the key appears only with the loading text or a message.
  if (message_) j["message"] = message_;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const auto* services = engine().findModule<platform::GameServices>();
  const std::int64_t me =
      services && services->clientIfAny() ? services->clientIfAny()->accountId() : 0;
  for (const auto& e : entries_)
    rows.push_back({{"rank", e.rank},
                    {"name", e.name},
                    {"putts", e.putts},
                    {"frames", e.frames},
                    {"mine", e.accountId == me}});
  j["rows"] = std::move(rows);
  return j;
}

void registerStageBoardPopup(host::Engine& engine) {
  kit::registerBuilt<StageBoardPopup>(engine.resources(), StageBoardPopup::kName);
  engine.automation().addDumpSection("stageBoard", [] {
    UIManager* m = UIManager::InstanceIfExists();
    auto* pop = m ? dynamic_cast<StageBoardPopup*>(m->find(StageBoardPopup::kName)) : nullptr;
    // Gives an empty object unless the popup exists and is active, so a closed board's old entries
    // stay out of the dump.
    return pop && pop->isActiveAndEnabled() ? pop->dumpJson() : host::Automation::Json::object();
  });
}

}  // namespace skyputt
