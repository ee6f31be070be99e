#include "platform/Image.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <system_error>

#include "platform/GLibHandles.h"
#include "platform/Resource.h"
#include "platform/WindowShape.h"

namespace platform {
namespace {

struct ByteReader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The PNG's pixels as premultiplied ARGB32 at `scale`, or null. Touches nothing but its own
// surfaces, so it runs on any thread.
CairoSurfacePtr DecodePng(std::span<const uint8_t> bytes, int scale) {
    ByteReader reader{bytes};
    CairoSurfacePtr surface(cairo_image_surface_create_from_png_stream(&ReadBytes, &reader));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // One pixel format for every image: 32-bit with alpha (opaque art gets alpha 255).
    if (cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_ARGB32) {
        CairoSurfacePtr converted(cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface.get()),
            cairo_image_surface_get_height(surface.get())));
        const CairoContextPtr cr(cairo_create(converted.get()));
        cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr.get());
        surface = std::move(converted);
    }
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    cairo_surface_flush(surface.get());
    return surface;
}

struct PreparedImage {
    std::unique_ptr<ResourceData> resource;  // keeps the bytes the worker reads
    std::future<CairoSurfacePtr> pixels;
};

// Decodings begun by Prepare, by the address of their bytes. GUI thread.
std::map<const uint8_t*, PreparedImage>& PreparedImages() {
    static std::map<const uint8_t*, PreparedImage> prepared;
    return prepared;
}

// The prepared decoding of exactly these bytes at this scale, if one was begun.
std::optional<CairoSurfacePtr> TakePrepared(std::span<const uint8_t> bytes, int scale) {
    auto& prepared = PreparedImages();
    const auto found = prepared.find(bytes.data());
    if (found == prepared.end() || found->second.resource->Bytes().size() != bytes.size() ||
        std::max(found->second.resource->Scale(), 1) != scale) {
        return std::nullopt;
    }
    std::future<CairoSurfacePtr> pixels = std::move(found->second.pixels);
    prepared.erase(found);
    try {
        return pixels.get();
    } catch (const std::exception&) {  // the worker failed (out of memory): decoded here instead
        return std::nullopt;
    }
}

}  // namespace

void Image::Prepare(const char* type, unsigned id) {
    std::unique_ptr<ResourceData> resource = FindResource(type, id);
    if (!resource || resource->Bytes().empty()) return;
    const std::span<const uint8_t> bytes = resource->Bytes();
    const int scale = std::max(resource->Scale(), 1);
    auto& prepared = PreparedImages();
    if (prepared.count(bytes.data())) return;  // already begun
    try {
        // With the pixels, their shape: a layered window takes it as it first shows.
        std::future<CairoSurfacePtr> pixels = std::async(std::launch::async, [bytes, scale] {
            CairoSurfacePtr surface = DecodePng(bytes, scale);
            if (surface) KeepOpaqueRegion(surface.get());
            return surface;
        });
        prepared[bytes.data()] = PreparedImage{std::move(resource), std::move(pixels)};
    } catch (const std::system_error&) {
        // No thread to spare: the picture is decoded when it is first used instead.
    }
}

struct Image::Source {
    Source(const ResourceData& resource)
        : owner(resource.ShareBytes()), bytes(resource.Bytes()), scale(resource.Scale()) {}
    ~Source() { g_bytes_unref(owner); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    GBytes* owner;  // keeps `bytes` alive
    std::span<const uint8_t> bytes;
    int scale;
};

Image::Image(cairo_surface_t* surface, int scale, std::shared_ptr<const Source> source)
    : m_surface(surface), m_scale(scale), m_ok(surface != nullptr), m_source(std::move(source)) {
    if (surface) {
        m_deviceWidth = cairo_image_surface_get_width(surface);
        m_deviceHeight = cairo_image_surface_get_height(surface);
    }
}

std::unique_ptr<Image> Image::FromBytes(std::span<const uint8_t> bytes, int scale) {
    scale = std::max(scale, 1);
    std::optional<CairoSurfacePtr> prepared = TakePrepared(bytes, scale);
    CairoSurfacePtr surface = prepared ? std::move(*prepared) : DecodePng(bytes, scale);
    if (!surface) return std::unique_ptr<Image>(new Image(nullptr, 1, nullptr));
    return std::unique_ptr<Image>(new Image(surface.release(), scale, nullptr));
}

std::unique_ptr<Image> Image::FromResource(const ResourceData& resource) {
    std::unique_ptr<Image> image = FromBytes(resource.Bytes(), resource.Scale());
    if (image->Ok()) image->m_source = std::make_shared<const Source>(resource);
    return image;
}

Image::~Image() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

cairo_surface_t* Image::Surface() const {
    if (!m_surface && m_ok && m_source) {
        m_surface = DecodePng(m_source->bytes, std::max(m_source->scale, 1)).release();
    }
    return m_surface;
}

void Image::ReleasePixels() const {
    if (!m_source || !m_surface) return;
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
}

std::unique_ptr<Image> Image::Share() const {
    cairo_surface_t* pixels = m_surface ? cairo_surface_reference(m_surface) : nullptr;
    auto shared = std::unique_ptr<Image>(new Image(pixels, m_scale, m_source));
    shared->m_ok = m_ok;
    shared->m_deviceWidth = m_deviceWidth;
    shared->m_deviceHeight = m_deviceHeight;
    return shared;
}

// In the layout's pixels, a part pixel counting whole.
int Image::GetWidth() const {
    return (m_deviceWidth + m_scale - 1) / m_scale;
}

int Image::GetHeight() const {
    return (m_deviceHeight + m_scale - 1) / m_scale;
}

uint32_t Image::PixelAt(int x, int y) const {
    cairo_surface_t* pixels = Surface();
    if (!pixels || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return 0;
    const unsigned char* row =
        cairo_image_surface_get_data(pixels) + y * m_scale * cairo_image_surface_get_stride(pixels);
    uint32_t pixel;
    std::memcpy(&pixel, row + x * m_scale * 4, 4);
    return pixel;
}

}  // namespace platform
