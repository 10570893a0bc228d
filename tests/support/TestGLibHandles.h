/*
 * Each deleter gives back what its unique_ptr holds through GLib's matching release call, dropping
 * one reference for objects and byte blocks and freeing errors and strings outright; an empty
 * pointer never reaches it.
 */
#pragma once

#include <glib-object.h>
#include <memory>

// Owners for the plain GLib objects the test helpers handle.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GCharsFree {
    void operator()(char* text) const { g_free(text); }
};
using CharsPtr = std::unique_ptr<char, GCharsFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
