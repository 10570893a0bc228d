/*
 * Takes the engine's snapshot of a view's visible page asynchronously and cuts one region out of
 * it as a scaled pixbuf. The region, the view's size at the time of asking and the completion
 * travel together in one heap object, which the engine's callback takes over and frees. The
 * callback passes the snapshot through the cropping helper and runs the completion once, with null
 * on failure.
 */
#include "engine/browsing/KVPageRegionSnapshot.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/shell/KVDockMonitorCapture.h"

#include <gdk/gdk.h>
#include <memory>

namespace {

using KVCairoSurface = KVOwned<cairo_surface_t, cairo_surface_destroy>;
using KVCairo = KVOwned<cairo_t, cairo_destroy>;

struct Request {
    KVDockMonitorSelection::Rect region;
    // The view's size when asked: the snapshot is of the view as it was then.
    int viewWidth = 0, viewHeight = 0;
    KVPageRegionSnapshot::Completion completion;
};

// Only an image surface has a pixel width and height to measure the region against, so a snapshot
// of another type counts as failed, as does a missing or broken one.
Glib::RefPtr<Gdk::Pixbuf> cropped(cairo_surface_t* snapshot, const Request& request)
{
    if (!snapshot || cairo_surface_status(snapshot) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(snapshot) != CAIRO_SURFACE_TYPE_IMAGE)
        return {};
    auto crop = KVDockMonitorCapture::crop(request.region, request.viewWidth, request.viewHeight, cairo_image_surface_get_width(snapshot),
                                           cairo_image_surface_get_height(snapshot));
    if (!crop)
        return {};
    KVCairoSurface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, crop->imageWidth, crop->imageHeight));
    KVCairo context(cairo_create(target.get()));
    // The scale is set before the source because cairo ties a source to the coordinates in force
    // when it is set. With a crop at x 100, 400 wide, and an image 200 wide, the scale is 0.5 and
    // the snapshot's column 100 lands on column 0.
    cairo_scale(context.get(), crop->imageWidth / crop->width, crop->imageHeight / crop->height);
    cairo_set_source_surface(context.get(), snapshot, -crop->x, -crop->y);
    cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
    // Past the snapshot's edges the picture stays transparent.
    cairo_pattern_set_extend(cairo_get_source(context.get()), CAIRO_EXTEND_NONE);
    cairo_paint(context.get());
    cairo_surface_flush(target.get());
    GdkPixbuf* pixels = gdk_pixbuf_get_from_surface(target.get(), 0, 0, crop->imageWidth, crop->imageHeight);
    return pixels ? Glib::wrap(pixels) : Glib::RefPtr<Gdk::Pixbuf>();
}

} // namespace

void KVPageRegionSnapshot::capture(WebKitWebView* view, const KVDockMonitorSelection::Rect& region, Completion completion)
{
    auto* request = new Request { region, gtk_widget_get_allocated_width(GTK_WIDGET(view)), gtk_widget_get_allocated_height(GTK_WIDGET(view)),
                                  std::move(completion) };
    // The engine keeps the view alive until it answers.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the request back from the raw pointer, so it is freed on every way out, after
            // the completion has returned.
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            KVGError error;
            KVCairoSurface snapshot(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            if (error)
                g_warning("The page snapshot for the dock monitor failed: %s", error->message);
            request->completion(cropped(snapshot.get(), *request));
        },
        request);
}
