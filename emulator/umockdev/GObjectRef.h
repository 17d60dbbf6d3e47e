#pragma once
// Ownership of one GObject reference held beyond a single scope (members,
// containers); g_autoptr covers the ones that live in a block.
#include <glib-object.h>

#include <memory>

namespace vantrel::emulator::umockdev {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `object`.
template <class T>
GObjectRef<T> RefObject(T* object)
{
    return GObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace vantrel::emulator::umockdev
