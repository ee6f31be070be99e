/*
 * Looks up resources in the program's compiled-in GResource bundle under "/qarvelle/<type>/<id>"
 * and wraps each found GBytes in a ResourceData that keeps the reference until it is destroyed.
 * Once SetDisplayScale reports 2 or more, the "@2x" form of a type is tried first.
 */
#include "platform/Resource.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/Diagnostics.h"

// The program's resource bundle, compiled from res/resources.gresource.xml.
extern "C" void qarvelle_register_resource(void);

namespace platform {

GBytes* ResourceData::ShareBytes() const {
    return g_bytes_ref(m_owner);
}

ResourceData::~ResourceData() {
    g_bytes_unref(m_owner);
}

namespace {

// Atomic because FindResource may run on any thread while the scale is set elsewhere; it starts at
// 1, so no "@2x" lookups happen until a larger scale is set.
std::atomic<int> g_displayScale{1};

GBytes* LookUp(const char* type, unsigned id) {
    static std::once_flag registered;
    // call_once registers the bundle on the first lookup, whichever thread makes it; ("PNG", 155)
    // becomes "/qarvelle/PNG/155".
    std::call_once(registered, qarvelle_register_resource);
    const std::string path = std::string("/qarvelle/") + type + "/" + std::to_string(id);
    return g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace

void SetDisplayScale(int scale) {
    g_displayScale = scale;
}

std::unique_ptr<ResourceData> FindResource(const char* type, unsigned id) {
    int scale = 1;
    g_autoptr(GBytes) bytes = nullptr;
    // Scale 2 is recorded only when the "@2x" lookup found something; otherwise the plain type is
    // looked up and the scale stays 1.
    if (g_displayScale >= 2) {
        bytes = LookUp((std::string(type) + "@2x").c_str(), id);
        if (bytes) scale = 2;
    }
    if (!bytes) bytes = LookUp(type, id);
    if (!bytes) {
        ReportDiagnostic(DiagnosticLevel::Warning, "missing resource",
                         std::string(type) + " " + std::to_string(id));
        return nullptr;
    }
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    auto resource = std::make_unique<ResourceData>(data, size, bytes, scale);
    static_cast<void>(g_steal_pointer(&bytes));  // the resource owns it now
    return resource;
}

}  // namespace platform
