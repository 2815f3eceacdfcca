// Fault injection: a child process saving the profile in a loop is killed at random moments;
// afterwards the store always holds a readable record equal to one that was saved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "app/boot.h"
#include "host/engine.h"
#include "host/store.h"
#include "profile/player_info.h"

namespace {

using namespace skyputt;
namespace fs = std::filesystem;

// Every saved record follows from its gold value, so a torn or mixed record shows.
void fillFrom(PlayerInfo& p, int n) {
  p.gold(n);
  p.clearLevel(n % 600 + 1);
  p.itemUndo(n * 7 % 1000);
  p.setClearGrade(n % 600, n % 4);
}
bool consistent(const SaveData& d) {
  const int n = d.Gold;
  return d.clearLevel == n % 600 + 1 && d._itemUndo == n * 7 % 1000 &&
         d._clearGrade.size() == 600 && d._clearGrade[n % 600] == n % 4;
}

[[noreturn]] void saveForever(const fs::path& dir) {
  host::EngineConfig c;
  c.dataDir = dir;
  host::Engine engine(c);
  boot(engine);
  PlayerInfo* p = PlayerInfo::Instance();
  int n = p->_isDirty || p->mProgress.loadedFrom == "new" ? 1000 : p->gold() + 1;
  ::kill(::getppid(), SIGUSR1);  // started: the parent may now pick its moment
  for (;; ++n) {
    fillFrom(*p, n);
    p->SaveProgress();
  }
}

TEST(SaveKillTest, KilledMidSaveTheStoreHoldsAWholeSavedRecord) {
  const fs::path dir = fs::temp_directory_path() / ("skyputt-kill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayUs(0, 30000);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigprocmask(SIG_BLOCK, &set, nullptr);

  int last = 0;
  int advanced = 0;
  const int kRuns = 40;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) saveForever(dir);
    int sig = 0;
    sigwait(&set, &sig);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    host::SettingsStore store(dir / "settings.json");
    ASSERT_TRUE(store.keptAside().empty()) << "the store file was torn";
    const std::string text = store.getString("gamestate");
    if (text.empty()) continue;  // killed before the first save of the first run
    std::string why;
    auto d = SaveData::fromJsonText(text, &why);
    ASSERT_TRUE(d) << why;
    EXPECT_TRUE(consistent(*d)) << "gold " << d->Gold;
    EXPECT_GE(d->Gold, last);  // never an older record than one already seen
    if (d->Gold > last) ++advanced;
    last = d->Gold;
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  EXPECT_GT(advanced, kRuns / 2);  // the kills did land during saving
  fs::remove_all(dir);
}

}  // namespace
