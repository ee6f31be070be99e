#pragma once
// The program's resources, compiled into its file and found by type and integer id, as
// ("PNG", 155), ("BITMAP", 177), ("GROUP_ICON", 128), ("DIALOG", 102). A picture may also come
// at twice the size (type "PNG@2x"), found in its place once the display is scaled. Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

typedef struct _GBytes GBytes;

namespace platform {

// The bytes of one resource, kept alive for as long as the object lives.
class ResourceData {
public:
    // Takes over the reference to `owner`, the bytes behind `data`.
    ResourceData(const void* data, size_t size, GBytes* owner, int scale = 1)
        : m_data(data), m_size(size), m_owner(owner), m_scale(scale) {}
    ~ResourceData();
    ResourceData(const ResourceData&) = delete;
    ResourceData& operator=(const ResourceData&) = delete;

    std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(m_data), m_size}; }
    // What holds the bytes, with a reference of its own for the caller, who unrefs it.
    GBytes* ShareBytes() const;
    // Device pixels to one of the layout's: 2 for a picture found at twice the size, else 1.
    int Scale() const { return m_scale; }

private:
    const void* m_data;
    size_t m_size;
    GBytes* m_owner;
    int m_scale;
};

// The resource of `type` and `id`, or null when there is none: the picture at twice the size
// when the display's scale (SetDisplayScale) is 2 or more and there is one.
std::unique_ptr<ResourceData> FindResource(const char* type, unsigned id);

// The scale of the display the program's windows are on, for FindResource's choice of pictures.
void SetDisplayScale(int scale);

}  // namespace platform
