#include "host/render/band_draw.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace host {

void paintBands(const std::vector<RowBand>& bands) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < bands.size();)
      bands[i].paint(bands[i].y0, bands[i].y1);
  };
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), bands.size());
  std::vector<std::thread> pool;
  // Where threads cannot be started (the browser build has none) the calling thread paints all.
  try {
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace host
