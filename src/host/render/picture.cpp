/*
 * Turns picture bytes into RGBA8 textures and back into PNG or WebP, and also draws soft dots and
 * halves pixel arrays. Bytes are sorted by their header: WebP goes to libwebp, the rest to
 * stb_image, and both paths meet in decodePicture. Resource lookups try a path with several
 * extensions, then either decode at once or read just the size and leave a `remake` callback that
 * decodes later. The engine's MaterialRegistry ties this to names and handles: once
 * installPictureLoader has run, its texture() lookups can load through here, and pictureHandle
 * still works before that. Failures come back as null, false, 0 or an empty vector.
 */
#include "host/render/picture.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>

#include "host/files.h"
#include "host/log.h"
#include "host/resources.h"

namespace host {

// A WebP file is a RIFF container: the tag at bytes 0-3, a length at 4-7 that is not compared
// here, then the form name at 8-11. The size test comes first so that neither memcmp reads past a
// short buffer.
bool isWebp(const std::uint8_t* data, std::size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

namespace {

// Pictures larger than this on a side are refused rather than allocated.
constexpr int kMaxSide = 16384;

// The header is read first so that the side limits apply before any pixel memory is reserved.
TexturePtr fromWebp(const std::uint8_t* data, std::size_t size) {
  int w = 0, h = 0;
  if (!WebPGetInfo(data, size, &w, &h) || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    return nullptr;
  auto t = std::make_shared<Texture>();
  t->width = w;
  t->height = h;
  t->rgba.resize(static_cast<std::size_t>(w) * h * 4);
  // Decodes straight into the texture's own buffer, with a stride of w * 4 because rows are
  // packed. On failure the half-filled texture is dropped with `t`.
  if (!WebPDecodeRGBAInto(data, size, t->rgba.data(), t->rgba.size(), w * 4)) return nullptr;
  return t;
}

TexturePtr fromStb(const std::uint8_t* data, std::size_t size) {
  // stb_image takes the length as an int, so a larger buffer has to be turned away before the
  // casts below.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) || w <= 0 || h <= 0 ||
      w > kMaxSide || h > kMaxSide)
    return nullptr;
  // The final 4 asks for RGBA whatever the source holds; `n` still receives the source's own
  // channel count and is not used. This is why the copy below can count four bytes per pixel.
  unsigned char* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
  if (!pixels) return nullptr;
  auto t = std::make_shared<Texture>();
  t->width = w;
  t->height = h;
  t->rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  // The pixels were copied into the vector, so stb's buffer must be released here with stb's own
  // function.
  stbi_image_free(pixels);
  return t;
}

// Write callback for stb_image_write, which may deliver a file in several pieces; `context` is the
// output vector, and each piece goes on its end.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

TexturePtr decodePicture(const std::uint8_t* data, std::size_t size, std::string name) {
  if (!data || size == 0) return nullptr;
  TexturePtr t = isWebp(data, size) ? fromWebp(data, size) : fromStb(data, size);
  if (t) {
    t->name = std::move(name);
    // Moves the revision from 0 to 1, so a new picture counts as changed. Only successful decodes
    // reach this and the picture count.
    t->touch();
    countPictureMade();
  }
  return t;
}

// Reads the size from the header without decoding pixels. Both outputs are zeroed first and set
// only on success, so a caller can test the width instead of the result, as lazyPictureResource
// does.
bool pictureSize(const std::uint8_t* data, std::size_t size, int& width, int& height) {
  width = height = 0;
  if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return false;
  int w = 0, h = 0, n = 0;
  const bool ok = isWebp(data, size)
                      ? WebPGetInfo(data, size, &w, &h) != 0
                      : stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) != 0;
  if (!ok || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  width = w;
  height = h;
  return true;
}

TexturePtr decodePictureFile(const std::filesystem::path& path) {
  auto text = readWholeFile(path);
  if (!text) return nullptr;
  return decodePicture(reinterpret_cast<const std::uint8_t*>(text->data()), text->size(),
                       path.stem().string());
}

std::vector<std::uint8_t> encodePng(const Texture& texture) {
  std::vector<std::uint8_t> out;
  if (!texture.valid()) return out;
  stbi_write_png_to_func(appendBytes, &out, texture.width, texture.height, 4, texture.rgba.data(),
                         texture.width * 4);
  return out;
}

// `quality` matters only for the lossy encoder. An invalid texture or a failed encode gives an
// empty vector.
std::vector<std::uint8_t> encodeWebp(const Texture& texture, bool lossless, float quality) {
  std::vector<std::uint8_t> out;
  if (!texture.valid()) return out;
  std::uint8_t* buf = nullptr;
  std::size_t n = lossless ? WebPEncodeLosslessRGBA(texture.rgba.data(), texture.width,
                                                    texture.height, texture.width * 4, &buf)
                           : WebPEncodeRGBA(texture.rgba.data(), texture.width, texture.height,
                                            texture.width * 4, quality, &buf);
  if (buf && n > 0) out.assign(buf, buf + n);
  // libwebp allocated `buf`, so it is freed by libwebp; it is still null when nothing was
  // allocated, which WebPFree accepts.
  WebPFree(buf);
  return out;
}

std::string writePng(const std::filesystem::path& path, const Texture& texture) {
  auto bytes = encodePng(texture);
  // Stops before the file is touched, so an existing picture at `path` is not replaced by an empty
  // one.
  if (bytes.empty()) return "cannot encode an empty picture";
  return writeFileAtomic(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Averages 2x2 blocks channel by channel and updates width and height to the new size. Sides round
// down but stay at least 1: a 5x1 picture becomes 2x1, made from columns 0-1 and 2-3, with column
// 4 unused.
std::vector<std::uint8_t> halfSize(const std::vector<std::uint8_t>& pixels, int& width, int& height,
                                   int bytesPerPixel) {
  const int w = std::max(1, width / 2), h = std::max(1, height / 2);
  const auto at = [&](int x, int y, int c) {
    return static_cast<unsigned>(
        pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
                   static_cast<std::size_t>(bytesPerPixel) +
               static_cast<std::size_t>(c)]);
  };
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                static_cast<std::size_t>(bytesPerPixel));
  for (int y = 0; y < h; ++y) {
    // The clamp matters for a side of 1, where the second sample would lie outside; the same row
    // or column is then counted twice.
    const int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
      for (int c = 0; c < bytesPerPixel; ++c)
        out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
             static_cast<std::size_t>(x)) *
                static_cast<std::size_t>(bytesPerPixel) +
            static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(
                (at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) / 4);
    }
  }
  // Must wait until the loops are done: `at` captured width by reference and uses it as the source
  // row length.
  width = w;
  height = h;
  return out;
}

TexturePtr makeSoftDot(int size, float hardness, std::string name) {
  size = std::clamp(size, 2, 4096);
  // Staying below 1 keeps the divisor 1 - hardness above zero.
  hardness = std::clamp(hardness, 0.0f, 0.99f);
  auto t = std::make_shared<Texture>();
  t->name = std::move(name);
  t->width = t->height = size;
  t->repeat = false;
  t->rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  const float half = static_cast<float>(size) / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Pixel centres mapped to -1..1, so the dot is symmetric: at size 4 the columns fall at
      // -0.75, -0.25, 0.25 and 0.75. Corners lie beyond radius 1 and come out fully transparent.
      const float dx = (static_cast<float>(x) + 0.5f) / half - 1,
                  dy = (static_cast<float>(y) + 0.5f) / half - 1;
      const float r = std::sqrt(dx * dx + dy * dy);
      // 1 inside the hard core, easing to 0 at the rim.
      float a = r <= hardness ? 1.0f : std::clamp(1 - (r - hardness) / (1 - hardness), 0.0f, 1.0f);
      // Smoothstep, which flattens the slope at both ends of the fade. With hardness 0.5 and r
      // 0.875 the linear value is 0.25, eased to 0.15625 and stored as 40.
      a = a * a * (3 - 2 * a);
      t->rgba.insert(t->rgba.end(),
                     {255, 255, 255, static_cast<std::uint8_t>(std::lround(a * 255))});
    }
  t->touch();
  return t;
}

// The bare path is tried first, then each extension in order. The first one that exists decides:
// if it cannot be decoded the result is null, and later extensions are not tried. The texture is
// named after the path as given, without the added extension.
TexturePtr loadPictureResource(const Resources& resources, std::string_view path) {
  static const char* const kExtensions[] = {"", ".png", ".jpg", ".jpeg", ".webp", ".bmp", ".tga"};
  for (const char* ext : kExtensions) {
    std::string p = std::string(path) + ext;
    if (auto bytes = resources.bytes(p)) {
      if (auto t = decodePicture(*bytes, std::string(path))) return t;
      log::warn("cannot decode picture " + p);
      return nullptr;
    }
  }
  return nullptr;
}

// Gives a texture with its size known but `rgba` empty, so valid() is false until ensurePixels()
// runs `remake`. The lookup order is that of loadPictureResource.
TexturePtr lazyPictureResource(const Resources& resources, std::string_view path) {
  static const char* const kExtensions[] = {"", ".png", ".jpg", ".jpeg", ".webp", ".bmp", ".tga"};
  for (const char* ext : kExtensions) {
    const std::string p = std::string(path) + ext;
    // Pictures held in memory are kept as they are; files are read again when drawn, and only
    // their first bytes now (enough for the size in every format's header, else the whole file).
    std::shared_ptr<const Resources::Bytes> held;
    std::filesystem::path file;
    Resources::Bytes head;
    if (auto it = resources.memoryFiles().find(p); it != resources.memoryFiles().end()) {
      // A private copy shared by the callback, so the pixels can be made again whatever later
      // happens to the memory file.
      held = std::make_shared<const Resources::Bytes>(it->second);
      head = *held;
    } else {
      file = resources.resolve(p);
      if (file.empty()) continue;
      std::ifstream in(file, std::ios::binary);
      head.resize(4096);
      in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
      // Shrinks to what was really read, so a short file leaves no zero padding for the header
      // parser.
      head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    }
    int w = 0, h = 0;
    // Held bytes are already complete, so only a file is worth a second try with its full
    // contents.
    if (!pictureSize(head.data(), head.size(), w, h) && !held) {
      if (auto all = resources.bytes(p)) pictureSize(all->data(), all->size(), w, h);
    }
    if (w <= 0) {
      log::warn("cannot decode picture " + p);
      return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->name = std::string(path);
    t->width = w;
    t->height = h;
    t->remake = [held, file](Texture& tex) {
      // Engines on other threads may share the texture: one of them decodes it.
      static std::mutex mutex;
      std::lock_guard<std::mutex> lock(mutex);
      // Checked again under the lock, because another thread may have filled the pixels while this
      // one waited.
      if (tex.valid()) return;
      TexturePtr decoded;
      if (held) {
        decoded = decodePicture(*held, tex.name);
      } else if (auto text = readWholeFile(file)) {
        decoded = decodePicture(reinterpret_cast<const std::uint8_t*>(text->data()), text->size(),
                                tex.name);
      }
      // The size was promised when the texture was made, so a file since replaced by one of other
      // dimensions is refused rather than leaving `rgba` at odds with width and height.
      if (decoded && decoded->width == tex.width && decoded->height == tex.height)
        tex.rgba = std::move(decoded->rgba);
      else
        log::warn("cannot decode picture " + tex.name);
    };
    return t;
  }
  return nullptr;
}

// Returns 0 and leaves `size` untouched when the picture cannot be found or decoded.
unsigned pictureHandle(Engine& engine, std::string_view path, Vec2* size) {
  auto& reg = MaterialRegistry::of(engine);
  TexturePtr t = reg.texture(path);
  if (!t) t = loadPictureResource(engine.resources(), path);  // no loader installed yet
  if (!t) return 0;
  reg.addTexture(t);
  if (size) *size = Vec2(static_cast<float>(t->width), static_cast<float>(t->height));
  return reg.handleOf(t);
}

// The loader keeps a plain pointer to the engine's resources, so they must outlive its use.
// Setting it also clears the registry's remembered failures, so names missed earlier are looked
// for again.
void installPictureLoader(Engine& engine) {
  Resources* res = &engine.resources();
  MaterialRegistry::of(engine).setTextureLoader(
      [res](std::string_view name) { return loadPictureResource(*res, name); });
}

}  // namespace host
