#pragma once
// Owners for the GLib, GObject and cairo resources the layer holds, so that each is released
// exactly once whatever path a function takes. Internal to platform/: included by its .cpp
// files only. Any thread; an owner belongs to the thread that uses it.

#include <cairo.h>
#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform {

// A reference to a GObject. Adopt takes over a reference the caller holds (from a _new call);
// Ref adds one of its own.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr Adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr Ref(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(Ref(other.m_object)) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object) g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset() { GObjectPtr().swap(*this); }
    void swap(GObjectPtr& other) noexcept { std::swap(m_object, other.m_object); }

private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoContextRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct CairoRegionRelease {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
struct GFreeRelease {
    void operator()(void* memory) const { g_free(memory); }
};

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoContextPtr = std::unique_ptr<cairo_t, CairoContextRelease>;
using CairoRegionPtr = std::unique_ptr<cairo_region_t, CairoRegionRelease>;
template <typename T = char>
using GFreePtr = std::unique_ptr<T, GFreeRelease>;

}  // namespace platform
