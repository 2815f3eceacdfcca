// Picture decoding into textures (PNG, JPEG, BMP, TGA, GIF through stb_image; WebP through
// libwebp) and PNG / WebP encoding for screenshots and cached pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/components.h"

namespace host {

class Resources;

// Decodes a picture held in memory to RGBA8. Null when the bytes are no picture it knows.
TexturePtr decodePicture(const std::uint8_t* data, std::size_t size, std::string name = "");
inline TexturePtr decodePicture(const std::vector<std::uint8_t>& bytes, std::string name = "") {
  return decodePicture(bytes.data(), bytes.size(), std::move(name));
}
// Reads and decodes a picture file (for pictures cached in the app's private folder).
TexturePtr decodePictureFile(const std::filesystem::path& path);

// The pixel size of a picture held in memory, read from its header without decoding it; false
// (and zeros) when the bytes are no picture it knows.
bool pictureSize(const std::uint8_t* data, std::size_t size, int& width, int& height);

// True when the bytes start like a WebP file.
bool isWebp(const std::uint8_t* data, std::size_t size);

// PNG bytes of a texture; empty when the texture is invalid.
std::vector<std::uint8_t> encodePng(const Texture& texture);
// WebP bytes of a texture (lossless, or lossy at `quality` 0..100); empty when invalid.
std::vector<std::uint8_t> encodeWebp(const Texture& texture, bool lossless = true,
                                     float quality = 90);
// Writes a PNG file atomically. Returns an error text, empty on success.
std::string writePng(const std::filesystem::path& path, const Texture& texture);

// The next smaller copy of a picture of `width` x `height` pixels of `bytesPerPixel` bytes, as
// OpenGL sizes its mipmap levels: half as wide and as high, rounded down, at least 1. Each pixel
// is the mean of the 2 x 2 block it covers (at an odd edge the last row or column is left out;
// a side of 1 stays 1). `width` and `height` become the new size.
std::vector<std::uint8_t> halfSize(const std::vector<std::uint8_t>& pixels, int& width, int& height,
                                   int bytesPerPixel);

// A white disc whose alpha fades from the centre to nothing at the edge (blob shadows under a
// ball when drawn black, soft particles). `hardness` 0..1 keeps the middle solid for longer.
TexturePtr makeSoftDot(int size = 64, float hardness = 0, std::string name = "soft dot");

// Loads a picture resource by path ("flag/kr"), trying the path as given and then with
// ".png", ".jpg", ".jpeg", ".webp", ".bmp", ".tga". Null when missing or undecodable.
TexturePtr loadPictureResource(const Resources& resources, std::string_view path);

// The same picture, sized from its header but decoded only the first time its pixels are needed
// (Texture::remake). Null when missing or not a picture.
TexturePtr lazyPictureResource(const Resources& resources, std::string_view path);

// Makes the engine's material registry load unknown texture names as picture resources.
void installPictureLoader(Engine& engine);

// Handle (see MaterialRegistry::handleOf) of the picture resource at `path`, loaded once through
// the engine's registry; 0 when missing. `size` receives its pixel size when given. Meant for
// user-interface sprites, which refer to textures by handle.
unsigned pictureHandle(Engine& engine, std::string_view path, Vec2* size = nullptr);

}  // namespace host
