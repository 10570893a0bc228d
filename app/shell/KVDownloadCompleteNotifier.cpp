/*
 * Turns the download-complete broadcast into a desktop notification whose click shows the file in
 * the file manager. The path goes from the event into m_notifiedPaths and, as the notification's
 * target, out to the desktop. The click brings it back through the application action to
 * revealDownload, which checks it against that set.
 */
#include "shell/KVDownloadCompleteNotifier.h"

#include "engine/page/KVNotificationIcon.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "shell/KVDesktopPlatform.h"

#include <giomm/application.h>
#include <giomm/notification.h>
#include <giomm/simpleaction.h>

KVDownloadCompleteNotifier::KVDownloadCompleteNotifier()
{
    m_observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::downloadComplete, [this](const KVDownloadEvent& event) {
        if (event.operation)
            notifyDownloadComplete(event.operation->fileName(), event.operation->path());
    });
}

KVDownloadCompleteNotifier::~KVDownloadCompleteNotifier()
{
    // The action calls back into this notifier; a click after it is gone finds no action.
    if (Glib::RefPtr<Gio::Application> application = Gio::Application::get_default())
        application->remove_action(revealActionName);
}

std::string KVDownloadCompleteNotifier::title(const std::string& fileName)
{
    return fileName + " \u2014 Download complete";
}

void KVDownloadCompleteNotifier::notifyDownloadComplete(const std::string& fileName, const std::string& path)
{
    Glib::RefPtr<Gio::Application> application = Gio::Application::get_default();
    // The null test comes first because the other two call into the application. Dropping out here
    // also leaves the path unrecorded.
    if (!application || !application->is_registered() || application->is_remote()) {
        g_message("download notification dropped: the application is not running on the session bus");
        return;
    }
    // Looked up on every post: the default application is whichever one runs now.
    if (!application->lookup_action(revealActionName)) {
        // Created only when the lookup finds none, so one handler serves every later notification.
        // It captures this notifier, which is why the destructor removes the action.
        auto action = Gio::SimpleAction::create(revealActionName, Glib::VARIANT_TYPE_STRING);
        action->signal_activate().connect([this](const Glib::VariantBase& parameter) {
            if (parameter.is_of_type(Glib::VARIANT_TYPE_STRING))
                revealDownload(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
        });
        application->add_action(action);
    }
    // Recorded before the notification goes out, since revealDownload refuses a path that is not
    // in the set.
    m_notifiedPaths.insert(path);
    auto content = Gio::Notification::create(title(fileName));
    if (auto icon = KVNotificationIcon::shared().applicationIcon())
        content->set_icon(icon);
    // The action is registered under its bare name; "app." is the prefix GTK gives the
    // application's actions. The ustring becomes a string variant, the type the action was created
    // with.
    content->set_default_action(std::string("app.") + revealActionName, Glib::ustring(path));
    // One notification per file: a second download of the same path replaces the first.
    application->send_notification("download:" + path, content);
}

void KVDownloadCompleteNotifier::revealDownload(const std::string& path) const
{
    // The comparison is by exact text, so the target must come back just as it was sent.
    if (!m_notifiedPaths.contains(path)) {
        g_message("a request to show a file that was no download of this session was refused");
        return;
    }
    KVDesktopPlatform::revealFile(path);
}
