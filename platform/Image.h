#pragma once
// Decoded pictures: premultiplied 32-bit ARGB pixels. A picture painted at twice the size has
// scale 2: its sizes and positions are the layout's pixels, each of them 2 x 2 of its own, and
// it draws that size wherever it is drawn. GUI thread.

#include <cstdint>
#include <memory>
#include <span>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Image {
public:
    // Decodes PNG bytes painted at `scale` (1 or more). Bytes that do not decode still give an
    // image, of size 0 x 0, whose status says so. Bytes handed to Prepare before come decoded.
    static std::unique_ptr<Image> FromBytes(std::span<const uint8_t> bytes, int scale = 1);
    // Begins decoding the PNG resource of `type` and `id` (as FindResource finds it on this
    // display) on a worker thread, while start-up goes on: the first Image made from the same
    // bytes takes the result, waiting for the rest of the decoding if need be.
    static void Prepare(const char* type, unsigned id);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool Ok() const { return m_surface != nullptr; }
    int GetWidth() const;
    int GetHeight() const;
    int Scale() const { return m_scale; }
    // The pixel at (x, y) as 0xAARRGGBB, premultiplied, of the top-left of its pixels at a scale
    // above 1; 0 outside the image.
    uint32_t PixelAt(int x, int y) const;

    cairo_surface_t* Surface() const { return m_surface; }

private:
    Image(cairo_surface_t* surface, int scale) : m_surface(surface), m_scale(scale) {}
    cairo_surface_t* m_surface;  // null when the bytes did not decode
    int m_scale;
};

}  // namespace platform
