#pragma once
// Small RAII holders for GLib values: GObjectPtr refs/unrefs a GObject, GCharPtr g_frees a
// string, GErrorPtr frees a GError. Used on the GTK thread only.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace vt::shell {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over one reference (the one a *_new function returns).
    explicit GObjectPtr(T* adopted) : p_(adopted) {}
    static GObjectPtr ref(T* p)
    {
        if (p)
            g_object_ref(p);
        return GObjectPtr(p);
    }
    GObjectPtr(const GObjectPtr& o) : p_(o.p_)
    {
        if (p_)
            g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr()
    {
        if (p_)
            g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

inline std::string error_text(const GError* e) { return e && e->message ? e->message : "unknown error"; }

}  // namespace vt::shell
