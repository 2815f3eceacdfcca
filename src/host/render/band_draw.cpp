/*
 * Spreads row painting over threads and moves finished pixels to and from the shared recipe cache.
 * The painting threads take bands from one atomic counter, and the calling thread works alongside
 * them until the bands are gone.
 */
#include "host/render/band_draw.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "host/recipe_cache.h"

namespace host {

void paintBands(const std::vector<RowBand>& bands) {
  std::atomic<std::size_t> next{0};
  // fetch_add gives each index to one thread only, so bands must not overlap or depend on each
  // other's order.
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < bands.size();)
      bands[i].paint(bands[i].y0, bands[i].y1);
  };
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), bands.size());
  std::vector<std::thread> pool;
  // Where threads cannot be started (the browser build has none) the calling thread paints all.
  try {
    // Starts at 1 because the caller is the first worker. If a start fails, the threads already
    // running stay in the pool and are joined below.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& t : pool) t.join();
}

std::string pictureRecipe(std::string_view maker, std::string_view name, int width, int height) {
  return "picture\n" + std::string(maker) + "\n" + std::string(name) + "\n" +
         std::to_string(width) + "x" + std::to_string(height);
}

bool loadCachedPixels(std::string_view recipe, Texture& texture) {
  RecipeCache& cache = RecipeCache::shared();
  if (!cache.isOpen() || texture.width <= 0 || texture.height <= 0) return false;
  std::vector<std::uint8_t> pixels;
  // The renderer expects four bytes per pixel: 64 by 32 needs 8192.
  if (!cache.load(recipe, pixels) ||
      pixels.size() != static_cast<std::size_t>(texture.width) * texture.height * 4)
    return false;
  texture.rgba = std::move(pixels);
  countPictureMade();
  return true;
}

bool cacheOpen() {
  return RecipeCache::shared().isOpen();
}

void storeCachedPixels(std::string_view recipe, const Texture& texture) {
  if (texture.valid())
    RecipeCache::shared().store(recipe, texture.rgba.data(), texture.rgba.size());
}

}  // namespace host
