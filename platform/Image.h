#pragma once
// Decoded pictures: premultiplied 32-bit ARGB pixels. A picture painted at twice the size has
// scale 2: its sizes and positions are the layout's pixels, each of them 2 x 2 of its own, and
// it draws that size wherever it is drawn. GUI thread.

#include <cstdint>
#include <memory>
#include <span>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class ResourceData;

class Image {
public:
    // Decodes PNG bytes painted at `scale` (1 or more). Bytes that do not decode still give an
    // image, of size 0 x 0, whose status says so. Bytes handed to Prepare before come decoded.
    static std::unique_ptr<Image> FromBytes(std::span<const uint8_t> bytes, int scale = 1);
    // Decodes a PNG resource, and keeps the resource's bytes: its pixels can then be let go
    // (ReleasePixels) and are decoded again when next wanted.
    static std::unique_ptr<Image> FromResource(const ResourceData& resource);
    // Begins decoding the PNG resource of `type` and `id` (as FindResource finds it on this
    // display) on a worker thread, while start-up goes on: the first Image made from the same
    // bytes takes the result, waiting for the rest of the decoding if need be.
    static void Prepare(const char* type, unsigned id);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool Ok() const { return m_ok; }
    int GetWidth() const;
    int GetHeight() const;
    int Scale() const { return m_scale; }
    // The pixel at (x, y) as 0xAARRGGBB, premultiplied, of the top-left of its pixels at a scale
    // above 1; 0 outside the image.
    uint32_t PixelAt(int x, int y) const;

    // The pixels (decoded again if they were let go); null when the bytes did not decode.
    cairo_surface_t* Surface() const;
    // Lets the decoded pixels go, when the image can decode them again (FromResource): a
    // picture handed to a window that keeps its own copy need not hold them for the rest of
    // the session (the art, at twice the size, is 15 MiB of them).
    void ReleasePixels() const;
    // A second image of the same picture: the same pixels while both hold them, and the same
    // bytes to decode them again from.
    std::unique_ptr<Image> Share() const;

private:
    struct Source;  // the bytes kept to decode again
    Image(cairo_surface_t* surface, int scale, std::shared_ptr<const Source> source);
    mutable cairo_surface_t* m_surface;  // null when not decoded, or let go
    int m_scale;
    bool m_ok;
    int m_deviceWidth = 0, m_deviceHeight = 0;  // of the decoded pixels
    std::shared_ptr<const Source> m_source;     // null: the pixels are never let go
};

}  // namespace platform
